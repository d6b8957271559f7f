// A port whose every status, count, reply and name comes from a fuzz input,
// and which ends the process when the engine breaks its side of the table:
// a call while PortReady is zero, a call after a status that ends the test,
// or arguments outside what the table promises.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "morvane/morvane.h"
#include "printer/CTablePort.h"

namespace morvane::fuzz {

// Each call takes a status selector first: below kStatusCount it picks
// kStatuses[selector], kPortReadyOff answers success and then turns PortReady
// zero, anything above answers success. When the input has run out, every
// call answers MORVANE_PORT_FAILED_1, so a run always ends.
//   WritePort: then an accept selector: 0x80 and above take all, 7F one more
//     than asked, 7E 0xFFFFFFFF, below that min(selector, count).
//   ReadPort: then a count selector c: up to 128 it reports c bytes and takes
//     them from the input; 129 to 254 report c and 255 reports 0xFFFFFFFF,
//     each with 128 bytes from the input.
//   GetPrinterName: then a mode (m % 3: 0 terminated, 1 all 260 units without
//     a 0, 2 nothing written) and a unit count L, then L units of two bytes.
inline constexpr uint32_t kStatuses[] = {
    MORVANE_PORT_OK,        MORVANE_PORT_UNUSABLE, MORVANE_PORT_FAILED_1, MORVANE_PORT_FAILED_2, MORVANE_PORT_NO_DATA,
    MORVANE_PORT_NO_MEMORY, MORVANE_PORT_ERROR_5,  MORVANE_PORT_ERROR_6,  MORVANE_PORT_BUSY,     MORVANE_PORT_ERROR_8,
    MORVANE_PORT_ERROR_9,   MORVANE_PORT_ERROR_A,  0x8000000Bu,           0x00000001u,           0xFFFFFFFFu,
};
inline constexpr uint8_t kStatusCount = sizeof kStatuses / sizeof kStatuses[0];
inline constexpr uint8_t kPortReadyOff = kStatusCount;
inline constexpr uint8_t kDeadPort = 2;
static_assert(kStatuses[kDeadPort] == MORVANE_PORT_FAILED_1);

// The engine result a port status stands for, kept apart from the engine's
// own table so that the two check each other.
int32_t ExpectedResult(uint32_t status);

// A call on a thread without a port ends the process in test::CTablePort.
class CFuzzPort : public test::CTablePort {
public:
    explicit CFuzzPort(CFuzzInput& input) : input(input) {}

    // The result the engine must give once a call answered a status that
    // ends the test; 0 while none has.
    int32_t EndingResult() const { return endingResult; }
    bool PortReadyTurnedOff() const { return !PortReady(); }
    // Lets a port that ended a test serve the next one.
    void Revive();

    // The bytes the reads delivered with a status that lets reading go on.
    const std::vector<uint8_t>& Delivered() const { return delivered; }
    uint32_t Reads() const { return reads; }
    uint64_t Calls() const { return calls; }
    void ForgetReads();

private:
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) override;
    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) override;
    uint32_t Check() override;
    uint32_t Name(uint16_t* name) override;

    // Checks that the engine may call the port at all, and counts the call.
    void Enter();
    // Reads the status selector; `continuing` is the one failure status after
    // which the engine may call this entry again.
    uint32_t Status(uint32_t continuing);

    CFuzzInput& input;
    int32_t endingResult = 0;
    bool turnOff = false;
    std::vector<uint8_t> delivered;
    uint32_t reads = 0;
    uint64_t calls = 0;
};

}  // namespace morvane::fuzz
