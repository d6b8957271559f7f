/*
 * Forwards each transfer to the inner port first, then counts and traces the bytes it reports and
 * returns its status unchanged. Counting goes on without a trace, while NoteStatus adds a line
 * only when there is one and the status is not OK.
 */
#include "cli/CRecordingPort.h"

#include "cli/ResultTable.h"
#include "port/CFdPort.h"

namespace morvane::cli {

CRecordingPort::CRecordingPort(tool::CPortBackend& inner, std::string target, CTraceLog* trace, std::string name)
    : inner(inner), target(std::move(target)), trace(trace), name(std::move(name)) {}

void CRecordingPort::NoteStatus(const char* call, uint32_t status, uint32_t count) {
    if (trace == nullptr || status == MORVANE_PORT_OK) return;
    trace->Note(target, std::string(call) + " " + PortStatusName(status) + " (" + std::to_string(count) + " bytes)");
}

uint32_t CRecordingPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) {
    const uint32_t status = inner.Write(bytes, count, accepted);
    // Capped so that a port reporting more than it was given cannot lead the trace or the tap past
    // the buffer: 12 reported for a count of 10 is taken as 10. The caller still sees the reported
    // number.
    const uint32_t taken = *accepted < count ? *accepted : count;
    bytesSent += taken;
    if (trace != nullptr) trace->Bytes(target, '>', bytes, taken);
    // Depends on the bytes taken and not on the status, so a write that failed partway still
    // passes on its accepted part.
    if (tap && taken > 0) tap(bytes, taken);
    NoteStatus("write", status, taken);
    return status;
}

uint32_t CRecordingPort::Read(uint8_t* area, uint32_t capacity, uint32_t* received) {
    const uint32_t status = inner.Read(area, capacity, received);
    const uint32_t got = *received < capacity ? *received : capacity;
    bytesReceived += got;
    if (trace != nullptr) trace->Bytes(target, '<', area, got);
    NoteStatus("read", status, got);
    return status;
}

uint32_t CRecordingPort::ReadWaiting(uint8_t* area, uint32_t capacity, uint32_t* received) {
    const uint32_t status = inner.ReadWaiting(area, capacity, received);
    const uint32_t got = *received < capacity ? *received : capacity;
    // Only the bytes are recorded here; unlike in Read, a status other than OK leaves no note.
    Heard(area, got);
    return status;
}

void CRecordingPort::Heard(const uint8_t* bytes, size_t count) {
    bytesReceived += count;
    if (trace != nullptr) trace->Bytes(target, '<', bytes, count);
}

void CRecordingPort::Note(const std::string& text) {
    if (trace != nullptr) trace->Note(target, text);
}

uint32_t CRecordingPort::Check() {
    const uint32_t status = inner.Check();
    NoteStatus("check", status, 0);
    return status;
}

std::u16string CRecordingPort::PrinterName() { return name.empty() ? inner.PrinterName() : tool::WidenName(name); }

}  // namespace morvane::cli
