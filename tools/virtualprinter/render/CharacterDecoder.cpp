#include "virtualprinter/render/CharacterDecoder.h"

#include <iconv.h>

#include <cstring>

#include "virtualprinter/interpreter/CharacterSets.h"

namespace morvane::vp {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

}  // namespace

bool CCharacterDecoder::HasPage(int codePage) {
    PageTable(codePage);
    return !missing[codePage];
}

const CCharacterDecoder::Page& CCharacterDecoder::PageTable(int codePage) {
    if (const auto found = pages.find(codePage); found != pages.end()) return found->second;
    Page table{};
    const char* iconvName = CodePageIconvName(codePage);
    iconv_t converter = iconvName != nullptr ? iconv_open("UTF-32LE", iconvName) : iconv_t(-1);
    if (converter == iconv_t(-1)) {
        missing[codePage] = true;
        if (codePage != 0) return pages.emplace(codePage, PageTable(0)).first->second;
        converter = iconv_open("UTF-32LE", "CP437");
    }
    for (size_t i = 0; i < table.size(); ++i) {
        char in = char(0x80 + i);
        uint8_t out[8] = {};
        char* inAt = &in;
        char* outAt = reinterpret_cast<char*>(out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        table[i] = kReplacement;
        if (converter != iconv_t(-1) && iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != size_t(-1) &&
            sizeof out - outLeft == 4) {
            table[i] = char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
        }
        if (converter != iconv_t(-1)) iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    if (converter != iconv_t(-1)) iconv_close(converter);
    return pages.emplace(codePage, table).first->second;
}

char32_t CCharacterDecoder::Decode(uint8_t byte, int codePage, int internationalSet, bool utf8) {
    if (utf8) {
        if (pendingBytes > 0 && (byte & 0xC0) == 0x80) {
            pending = pending << 6 | (byte & 0x3F);
            return --pendingBytes == 0 ? pending : 0;
        }
        // A sequence broken off prints nothing; this byte starts anew.
        pendingBytes = 0;
        if (byte < 0x80) return byte;
        if ((byte & 0xE0) == 0xC0) pendingBytes = 1, pending = byte & 0x1F;
        else if ((byte & 0xF0) == 0xE0) pendingBytes = 2, pending = byte & 0x0F;
        else if ((byte & 0xF8) == 0xF0) pendingBytes = 3, pending = byte & 0x07;
        else return kReplacement;
        return 0;
    }
    if (byte >= 0x80) return PageTable(codePage)[byte - 0x80];
    return InternationalCharacter(internationalSet, byte);
}

}  // namespace morvane::vp
