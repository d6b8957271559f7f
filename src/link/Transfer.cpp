/*
 * Moves bytes through the host's port table: SendBytes repeats partial writes until everything is
 * accepted, and ReceiveReply gathers one reply in the engine's buffer. Both look for the PortReady
 * entry before each read or write and convert a failing port status with ConvertPortStatus. The
 * engine owns the reply buffer, and the next ReceiveReply releases it, so pointers into it must
 * not be kept.
 */
#include "link/Transfer.h"

#include <cstring>

#include "engine/ResultCodes.h"
#include "platform/Memory.h"
#include "platform/Pause.h"

namespace morvane {
namespace {

bool PortReady(const PortFunctionTable* table) { return table->PortReady != nullptr; }

void EmptyReplyBuffer(CBaseEngine& engine) {
    ReleaseBytes(engine.replyBuffer);
    engine.replyBuffer = nullptr;
    engine.replyLength = 0;
}

// Appends to the reply buffer; false when memory for the larger block is
// missing (the buffer is then emptied).
bool AppendReply(CBaseEngine& engine, const uint8_t* bytes, uint32_t count) {
    // The old block stays until both copies are done. With 128 bytes held and 40 new ones, 168 are
    // allocated and the new bytes start at offset 128.
    auto* grown = static_cast<uint8_t*>(AllocateBytes(static_cast<std::size_t>(engine.replyLength) + count));
    if (grown == nullptr) {
        EmptyReplyBuffer(engine);
        return false;
    }
    // The first append finds a null buffer, which memcpy must not be given even for zero bytes.
    if (engine.replyLength != 0) std::memcpy(grown, engine.replyBuffer, engine.replyLength);
    std::memcpy(grown + engine.replyLength, bytes, count);
    ReleaseBytes(engine.replyBuffer);
    engine.replyBuffer = grown;
    engine.replyLength += count;
    return true;
}

}  // namespace

int32_t SendBytes(CBaseEngine& engine, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    const PortFunctionTable* table = engine.portTable;
    if (bytes == nullptr || count == 0 || written == nullptr || table == nullptr) return MORVANE_RESULT_NULL_ARGUMENT;
    if (!PortReady(table)) return ConvertPortStatus(MORVANE_PORT_UNUSABLE);

    const uint32_t checked = table->CheckPort();
    if (checked != MORVANE_PORT_OK) return ConvertPortStatus(checked);

    uint32_t sent = 0;
    uint32_t busyRun = 0;
    uint32_t stalledRun = 0;
    for (;;) {
        if (!PortReady(table)) return ConvertPortStatus(MORVANE_PORT_UNUSABLE);
        const uint32_t left = count - sent;
        uint32_t accepted = 0;
        // Each write offers only the rest: if 60 of 100 bytes were accepted, the next one starts
        // at offset 60 with 40 left.
        const uint32_t status = table->WritePort(bytes + sent, left, &accepted, kPortTimeoutArgument);
        if (status == MORVANE_PORT_OK) {
            if (accepted >= left) {
                *written = sent + accepted;
                return MORVANE_RESULT_SUCCESS;
            }
            busyRun = 0;
            if (accepted == 0) {
                // The tenth empty write gives up, after nine pauses of 100 ms. A busy answer that
                // accepts nothing does not restart this count.
                if (++stalledRun >= kStalledWriteLimit) return ConvertPortStatus(MORVANE_PORT_BUSY);
                PauseMilliseconds(kStalledPauseMilliseconds);
            } else {
                stalledRun = 0;
            }
            sent += accepted;
        } else if (status == MORVANE_PORT_BUSY) {
            ++busyRun;
            // Tested before the retry limit, so a busy answer that took the last bytes still
            // counts as success.
            if (accepted >= left) {
                *written = sent + accepted;
                return MORVANE_RESULT_SUCCESS;
            }
            // The sixth busy answer in a row ends the transfer, after five pauses of 500 ms.
            // Accepting some bytes does not reset this run; only an answer of MORVANE_PORT_OK
            // does.
            if (busyRun > kBusyRetries) return ConvertPortStatus(MORVANE_PORT_BUSY);
            if (accepted != 0) stalledRun = 0;
            PauseMilliseconds(kBusyPauseMilliseconds);
            sent += accepted;
        } else {
            return ConvertPortStatus(status);
        }
    }
}

int32_t ReceiveReply(CBaseEngine& engine) {
    // Emptied before any check, so an early return cannot leave the previous reply to be taken for
    // a new one.
    EmptyReplyBuffer(engine);
    const PortFunctionTable* table = engine.portTable;
    if (table == nullptr) return MORVANE_RESULT_NULL_ARGUMENT;

    auto* area = static_cast<uint8_t*>(AllocateBytes(kReadCapacity));
    if (area == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;

    uint32_t reads = 0;
    for (;;) {
        if (!PortReady(table)) {
            ReleaseBytes(area);
            return ConvertPortStatus(MORVANE_PORT_UNUSABLE);
        }
        uint32_t got = 0;
        const uint32_t status = table->ReadPort(area, kReadCapacity, &got, kPortTimeoutArgument);
        if (status != MORVANE_PORT_OK && status != MORVANE_PORT_NO_DATA) {
            ReleaseBytes(area);
            return ConvertPortStatus(status);
        }
        ++reads;
        // A port that claims more than the area holds gets no read beyond it.
        if (got > kReadCapacity) got = kReadCapacity;
        if (got > 0) {
            if (!AppendReply(engine, area, got)) {
                ReleaseBytes(area);
                return MORVANE_RESULT_OUT_OF_MEMORY;
            }
            // A zero as the last byte of a successful read ends the reply. A read of 128 bytes
            // ending in another value is followed by a further read.
            if (area[got - 1] == 0 && status == MORVANE_PORT_OK) break;
        }
        if (got == 0 && status == MORVANE_PORT_OK) break;
        // Bounds the loop at 16 reads, thus at most 2048 bytes; what has arrived by then is still
        // returned as a success.
        if (reads >= kMaxReads) break;
        if (status == MORVANE_PORT_OK) continue;
        // Without data, the reply is over if something has arrived already; otherwise the port is
        // asked again.
        if (engine.replyLength != 0) break;
    }
    ReleaseBytes(area);
    return engine.replyLength > 0 ? MORVANE_RESULT_SUCCESS : MORVANE_RESULT_NO_REPLY;
}

}  // namespace morvane
