// The characters that bytes stand for: the code pages of ESC t through the C
// library's iconv, the international sets of ESC R, and UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace morvane::vp {

// Decodes the bytes of text, one code point for each character; keeps the
// part of a UTF-8 sequence that a text run ended in for the next run.
class CCharacterDecoder {
public:
    CCharacterDecoder() = default;
    CCharacterDecoder(const CCharacterDecoder&) = default;
    CCharacterDecoder& operator=(const CCharacterDecoder&) = default;

    // 0 while a UTF-8 sequence is still open.
    char32_t Decode(uint8_t byte, int codePage, int internationalSet, bool utf8);
    // False for a page iconv does not have (it then reads as PC437).
    bool HasPage(int codePage);

private:
    using Page = std::array<char32_t, 128>;
    const Page& PageTable(int codePage);

    std::map<int, Page> pages;  // filled on first use of a page
    std::map<int, bool> missing;
    char32_t pending = 0;
    int pendingBytes = 0;
};

}  // namespace morvane::vp
