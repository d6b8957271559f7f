// The characters that bytes stand for: the code pages of ESC t through the
// printer's own tables or the C library's iconv, the international sets of
// ESC R, and UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "virtualprinter/model/Profile.h"

namespace morvane::vp {

// What a byte without a character decodes to.
constexpr char32_t kReplacement = U'\uFFFD';

// Decodes the bytes of text, one code point for each character; keeps the
// part of a UTF-8 sequence that a text run ended in for the next run.
class CCharacterDecoder {
public:
    CCharacterDecoder() = default;
    CCharacterDecoder(const CCharacterDecoder&) = default;
    CCharacterDecoder& operator=(const CCharacterDecoder&) = default;

    // 0 while a UTF-8 sequence is still open.
    char32_t Decode(uint8_t byte, int codePage, int internationalSet, bool utf8);
    // Text in two-byte mode: a character of the model's code system (for a
    // Japanese model the one of `kanjiCode`, FS C's n), ASCII between them;
    // 0 while a character is still open, kReplacement for bytes that are
    // none. `twoByte` tells a character of the two-byte font.
    char32_t DecodeKanji(uint8_t byte, KanjiSystem system, int kanjiCode, int internationalSet, bool* twoByte);
    // The name of the code system DecodeKanji reads ("Shift JIS", "GB18030").
    static const char* KanjiSystemName(KanjiSystem system, int kanjiCode);
    // False for a page with neither a table of its own nor iconv's (it then
    // reads as PC437).
    bool HasPage(int codePage);

private:
    using Page = std::array<char32_t, 128>;  // bytes 80-FF; U+FFFD: no character
    const Page& PageTable(int codePage);

    struct Converter;
    char32_t Convert(const char* from, const uint8_t* bytes, size_t count);

    std::map<int, Page> pages;  // filled on first use of a page
    std::map<int, bool> missing;
    char32_t pending = 0;
    int pendingBytes = 0;
    // The two-byte character begun, and the converters opened, shared by
    // copies of the decoder.
    std::array<uint8_t, 4> kanjiBytes{};
    size_t kanjiLength = 0;
    std::map<std::string, std::shared_ptr<Converter>> converters;
};

}  // namespace morvane::vp
