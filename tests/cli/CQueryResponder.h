// The test printer's brain: records every byte and answers the queries the
// test print sends, in any chunking.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "printer/PrinterQueries.h"

namespace morvane::clitest {

// The test printer's answers on a real link, told apart from the played
// port's by their maker and serial.
struct PrinterAnswers : test::PrinterAnswers {
    PrinterAnswers() {
        maker = "TEST MAKER";
        serial = "TP0001";
    }
    // The replies to the real-time status requests 1 to 4: all is well.
    std::array<uint8_t, 4> status{0x12, 0x12, 0x12, 0x12};
    // A drawer with a sensor: its level (status 1, bit 2) rises once a kick came.
    bool drawerOpensOnKick = false;
    // Bytes no request asked for: `stray` once `strayAt` bytes came (0:
    // never), and before or after the answer to status request 1 to 4, in
    // the same write as the answer.
    std::vector<uint8_t> stray;
    size_t strayAt = 0;
    std::array<std::vector<uint8_t>, 4> beforeStatus{};
    std::array<std::vector<uint8_t>, 4> afterStatus{};
};

class CQueryResponder {
public:
    explicit CQueryResponder(PrinterAnswers answers) : answers(std::move(answers)) {}

    // Takes the next bytes; returns what the printer sends back.
    std::vector<uint8_t> Feed(const uint8_t* bytes, size_t count);
    const std::vector<uint8_t>& Received() const { return received; }
    // How many queries came so far.
    size_t Queries() const { return queries; }

private:
    PrinterAnswers answers;
    std::vector<uint8_t> received;
    size_t scanned = 0;
    size_t queries = 0;
    bool straySent = false;
};

}  // namespace morvane::clitest
