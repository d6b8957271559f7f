// The test page as the printer must receive it, write by write, put together
// from the command bytes and layout figures the page is made of. It shares no
// code with the engine on purpose, so a test can hold the engine's writes
// against it.
#pragma once

#include <optional>

#include "platform/LocalTime.h"
#include "support/FakePort.h"

namespace morvane::test {

struct ExpectedLayout {
    uint32_t fontAColumns;
    uint32_t fontBColumns;
    int32_t dotsPerLine;
    // Box glyph width per font (12 or 9), or 0 for no glyph.
    uint32_t glyphWidthA;
    uint32_t glyphWidthB;
};

// Empty for a paper width code the page does not know.
std::optional<ExpectedLayout> ExpectLayout(const FakeProfile& profile);

// Every write of a whole page (the four settings queries first).
std::vector<Bytes> ExpectedPageWrites(const FakeProfile& profile, const LocalDateTime& moment);

// One write per line, in hex.
std::vector<Bytes> ReadWritesFile(const std::string& path);
void WriteWritesFile(const std::string& path, const std::vector<Bytes>& writes);

}  // namespace morvane::test
