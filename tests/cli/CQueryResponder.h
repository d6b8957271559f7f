// The test printer's brain: records every byte and answers the queries the
// test print sends, in any chunking.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morvane::clitest {

struct PrinterAnswers {
    std::map<uint8_t, uint16_t> settings{{3, 6}, {11, 0}, {111, 0x30}, {112, 0x31}};
    std::string maker = "TEST MAKER";
    std::string serial = "TP0001";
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
};

}  // namespace morvane::clitest
