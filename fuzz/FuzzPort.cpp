/*
 * Turns fuzz bytes into port behaviour while holding the engine to its side of each call. An entry
 * first passes Enter, then checks its arguments, then draws a status selector and whatever else it
 * needs from the shared input. That order of draws is the input format, so changing it changes
 * what existing inputs mean. A status that ends the test stays in endingResult and bars further
 * calls until Revive, which is why results must be checked before reviving.
 */
#include "fuzz/FuzzPort.h"

namespace morvane::fuzz {
namespace {

constexpr uint32_t kCapacity = 128;
constexpr uint32_t kNameUnits = MORVANE_PRINTER_NAME_UNITS;
constexpr uint16_t kFillUnit = 'Q';
constexpr int32_t kTimeoutArgument = -1;

}  // namespace

// A status without a case of its own, MORVANE_PORT_UNUSABLE included, counts as an unusable port.
int32_t ExpectedResult(uint32_t status) {
    switch (status) {
    case MORVANE_PORT_OK: return MORVANE_RESULT_SUCCESS;
    case MORVANE_PORT_FAILED_1:
    case MORVANE_PORT_FAILED_2: return MORVANE_RESULT_PORT_FAILED;
    case MORVANE_PORT_NO_DATA: return MORVANE_RESULT_NO_REPLY;
    case MORVANE_PORT_NO_MEMORY: return MORVANE_RESULT_OUT_OF_MEMORY;
    case MORVANE_PORT_ERROR_5:
    case MORVANE_PORT_ERROR_6:
    case MORVANE_PORT_BUSY:
    case MORVANE_PORT_ERROR_8:
    case MORVANE_PORT_ERROR_9:
    case MORVANE_PORT_ERROR_A: return MORVANE_RESULT_PORT_ERROR;
    default: return MORVANE_RESULT_PORT_UNUSABLE;
    }
}

// The input position, call count and delivered bytes stay as they are, so the next test reads on
// from where this one stopped.
void CFuzzPort::Revive() {
    SetPortReady(true);
    endingResult = 0;
}

void CFuzzPort::ForgetReads() {
    delivered.clear();
    reads = 0;
}

void CFuzzPort::Enter() {
    Require(PortReady(), "a port call while PortReady is zero");
    Require(endingResult == 0, "a port call after a status that ends the test");
    ++calls;
}

uint32_t CFuzzPort::Status(uint32_t continuing) {
    const uint8_t selector = input.Byte(kDeadPort);
    uint32_t status = MORVANE_PORT_OK;
    if (selector < kStatusCount) status = kStatuses[selector];
    // Only noted here: the entry clears PortReady as its last step, after filling its outputs.
    // Setting it on every call keeps an earlier choice from lingering.
    turnOff = selector == kPortReadyOff;
    if (status != MORVANE_PORT_OK && status != continuing) endingResult = ExpectedResult(status);
    return status;
}

uint32_t CFuzzPort::Check() {
    Enter();
    const uint32_t status = Status(MORVANE_PORT_OK);
    if (turnOff) SetPortReady(false);
    return status;
}

uint32_t CFuzzPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) {
    Enter();
    Require(bytes != nullptr && accepted != nullptr, "a write without its bytes or count");
    Require(count >= 1, "a write of no bytes");
    Require(*accepted == 0, "the accepted count is not 0 before the write");
    Require(timeout == kTimeoutArgument, "a write timeout other than -1");
    // Every byte the engine offers must be readable.
    volatile uint8_t sink = 0;
    // The volatile sink keeps the compiler from dropping these reads, so a memory checker can
    // catch a count that is too large.
    for (uint32_t i = 0; i < count; ++i) sink = static_cast<uint8_t>(sink ^ bytes[i]);

    const uint32_t status = Status(MORVANE_PORT_BUSY);
    const uint8_t selector = input.Byte(0);
    uint32_t taken = 0;
    if (selector >= 0x80) {
        taken = count;
    } else if (selector == 0x7F) {
        taken = count + 1;
    } else if (selector == 0x7E) {
        taken = 0xFFFFFFFFu;
    } else {
        // With a count of 10, selector 4 takes 4 and selector 0x20 takes all 10. Selector 0, which
        // an exhausted input also gives, takes none.
        taken = selector < count ? selector : count;
    }
    *accepted = taken;
    if (turnOff) SetPortReady(false);
    return status;
}

uint32_t CFuzzPort::Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) {
    Enter();
    Require(area != nullptr && received != nullptr, "a read without its area or count");
    Require(capacity == kCapacity, "a read capacity other than 128");
    Require(*received == 0, "the received count is not 0 before the read");
    Require(timeout == kTimeoutArgument, "a read timeout other than -1");
    ++reads;

    const uint32_t status = Status(MORVANE_PORT_NO_DATA);
    const uint8_t selector = input.Byte(0);
    uint32_t claimed = selector;
    if (selector == 0xFF) claimed = 0xFFFFFFFFu;
    const uint32_t filled = claimed < capacity ? claimed : capacity;
    input.Fill(area, filled, 0);
    *received = claimed;
    // Records the bytes really placed in the area, not the claimed count: a claim of 200 adds 128.
    if (status == MORVANE_PORT_OK || status == MORVANE_PORT_NO_DATA) {
        delivered.insert(delivered.end(), area, area + filled);
    }
    if (turnOff) SetPortReady(false);
    return status;
}

uint32_t CFuzzPort::Name(uint16_t* name) {
    Enter();
    Require(name != nullptr, "a name request without its area");
    const uint32_t status = Status(MORVANE_PORT_OK);
    const uint8_t mode = static_cast<uint8_t>(input.Byte(0) % 3);
    const uint32_t units = input.Byte(0);
    if (mode != 2) {
        const uint32_t written = mode == 1 ? kNameUnits : units;
        for (uint32_t i = 0; i < written; ++i) {
            uint16_t unit = kFillUnit;
            if (i < units) {
                // The low byte is drawn in its own statement because the operands of | have no
                // fixed order of evaluation.
                const uint8_t low = input.Byte(0);
                unit = static_cast<uint16_t>(low | (input.Byte(0) << 8));
            }
            // A 0 here would end the name early, and this mode has to fill the area without a
            // terminator.
            if (mode == 1 && unit == 0) unit = kFillUnit;
            name[i] = unit;
        }
        // A unit count is at most 255, so the terminator stays inside the 260 units.
        if (mode == 0) name[units] = 0;
    }
    if (turnOff) SetPortReady(false);
    return status;
}

}  // namespace morvane::fuzz
