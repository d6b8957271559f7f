/*
 * Turns text into code points one byte at a time, returning 0 while a character still needs more
 * bytes. Decode reads single-byte pages and UTF-8, DecodeKanji the two-byte code systems, and each
 * drops the unfinished sequence the other left behind. The upper half of a page is looked up in a
 * table that PageTable builds once and keeps, while multi-byte characters go through Convert,
 * whose iconv converters stay open between calls. Unfinished bytes are held in the object, so a
 * text's bytes must arrive in order.
 */
#include "virtualprinter/render/CharacterDecoder.h"

#include <iconv.h>

#include <cstring>

#include "virtualprinter/interpreter/CharacterSets.h"
#include "virtualprinter/interpreter/CodePageTables.h"

namespace morvane::vp {
bool CCharacterDecoder::HasPage(int codePage) {
    // Building the table is what records a page as missing, so this call has to come before the
    // lookup.
    PageTable(codePage);
    return !missing[codePage];
}

const CCharacterDecoder::Page& CCharacterDecoder::PageTable(int codePage) {
    if (const auto found = pages.find(codePage); found != pages.end()) return found->second;
    if (const CodePageTable* own = PrinterCodePage(codePage)) return pages.emplace(codePage, *own).first->second;
    Page table{};
    const char* iconvName = CodePageIconvName(codePage);
    iconv_t converter = iconvName != nullptr ? iconv_open("UTF-32LE", iconvName) : iconv_t(-1);
    if (converter == iconv_t(-1)) {
        missing[codePage] = true;
        // The PC437 copy is stored under the missing page's own number, so the next lookup ends at
        // the cache. Page 0 never gets here, which ends the recursion.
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
        // The pages with combining marks hold a letter back for a mark that
        // may follow, until the input is said to end.
        if (converter != iconv_t(-1) && iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != size_t(-1) &&
            iconv(converter, nullptr, nullptr, &outAt, &outLeft) != size_t(-1) && sizeof out - outLeft == 4) {
            // UTF-32LE puts the low byte first: E9 00 00 00 becomes U+00E9.
            table[i] = char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
        }
        // A C1 control (ISO-8859 pages at 80-9F) is no character on paper.
        if (table[i] >= 0x80 && table[i] <= 0x9F) table[i] = kReplacement;
        // Back to the initial state, so that a byte that failed or was held back cannot affect the
        // next one.
        if (converter != iconv_t(-1)) iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // Comes last so that the printer's own character wins over iconv's and over the C1 rule
        // above.
        if (const char32_t own = PrinterCodePageByte(codePage, uint8_t(0x80 + i)); own != 0) table[i] = own;
    }
    if (converter != iconv_t(-1)) iconv_close(converter);
    return pages.emplace(codePage, table).first->second;
}

// Owns one iconv handle. Copies of a decoder share it through the shared_ptr, and it is closed
// when the last of them lets go.
struct CCharacterDecoder::Converter {
    iconv_t handle = iconv_t(-1);
    ~Converter() {
        if (handle != iconv_t(-1)) iconv_close(handle);
    }
};

namespace {

// The kanjiCode cases must match those of SequenceLength and DecodeKanji: EUC-JP is right for code
// 0 only because DecodeKanji sets the top bits first.
const char* IconvNameOf(KanjiSystem system, int kanjiCode) {
    switch (system) {
    case KanjiSystem::Japanese: return kanjiCode == 0 ? "EUC-JP" : kanjiCode == 2 ? "SHIFT_JISX0213" : "SHIFT_JIS";
    case KanjiSystem::SimplifiedChinese: return "GB18030";
    case KanjiSystem::TraditionalChinese: return "BIG5";
    case KanjiSystem::Korean: return "CP949";
    }
    return "SHIFT_JIS";
}

// How many bytes the character that starts with these is; 1 for a byte on
// its own.
size_t SequenceLength(KanjiSystem system, int kanjiCode, const uint8_t* bytes, size_t have) {
    const uint8_t first = bytes[0];
    switch (system) {
    case KanjiSystem::Japanese:
        // JIS: every pair of bytes 21-7E is one character.
        if (kanjiCode == 0) return first >= 0x21 && first <= 0x7E ? 2 : 1;
        // The gap between the two lead ranges, A0-DF, holds the single-byte half-width katakana.
        return (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC) ? 2 : 1;
    case KanjiSystem::SimplifiedChinese:
        if (first < 0x81 || first == 0xFF) return 1;
        // A digit second makes one of GB18030's four-byte characters.
        return have >= 2 && bytes[1] >= 0x30 && bytes[1] <= 0x39 ? 4 : 2;
    case KanjiSystem::TraditionalChinese:
    case KanjiSystem::Korean: return first >= 0x81 && first <= 0xFE ? 2 : 1;
    }
    return 1;
}

}  // namespace

const char* CCharacterDecoder::KanjiSystemName(KanjiSystem system, int kanjiCode) {
    switch (system) {
    case KanjiSystem::Japanese: return kanjiCode == 0 ? "JIS" : kanjiCode == 2 ? "Shift JIS-2004" : "Shift JIS";
    case KanjiSystem::SimplifiedChinese: return "GB18030";
    case KanjiSystem::TraditionalChinese: return "Big5";
    case KanjiSystem::Korean: return "KS X 1001";
    }
    return "";
}

// Takes one whole character of at most four bytes, the size of `in`. Anything that does not come
// out as exactly one code point becomes kReplacement.
char32_t CCharacterDecoder::Convert(const char* from, const uint8_t* bytes, size_t count) {
    std::shared_ptr<Converter>& converter = converters[from];
    // A failed iconv_open is remembered too: the entry stays with an invalid handle and is not
    // opened again.
    if (converter == nullptr) {
        converter = std::make_shared<Converter>();
        converter->handle = iconv_open("UTF-32LE", from);
    }
    if (converter->handle == iconv_t(-1)) return kReplacement;
    char in[4];
    std::memcpy(in, bytes, count);
    uint8_t out[8] = {};
    char* inAt = in;
    char* outAt = reinterpret_cast<char*>(out);
    size_t inLeft = count;
    size_t outLeft = sizeof out;
    const bool converted = iconv(converter->handle, &inAt, &inLeft, &outAt, &outLeft) != size_t(-1) && inLeft == 0 &&
                           sizeof out - outLeft == 4;
    // The converter is reused, so its state is cleared after a failure as well as after a success.
    iconv(converter->handle, nullptr, nullptr, nullptr, nullptr);
    return converted ? char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24) : kReplacement;
}

char32_t CCharacterDecoder::DecodeKanji(uint8_t byte, KanjiSystem system, int kanjiCode, int internationalSet,
                                        bool* twoByte) {
    pendingBytes = 0;
    *twoByte = false;
    kanjiBytes[kanjiLength++] = byte;
    // Asked again with each byte, since the answer can grow: GB18030 81 counts as 2, but 81 30 as
    // 4, so two more bytes are awaited. Lengths stop at 4 and a complete character resets
    // kanjiLength, so kanjiBytes cannot overflow.
    const size_t length = SequenceLength(system, kanjiCode, kanjiBytes.data(), kanjiLength);
    if (kanjiLength < length) return 0;
    const size_t count = kanjiLength;
    kanjiLength = 0;
    if (length == 1) {
        if (byte < 0x80) return InternationalCharacter(internationalSet, byte);
        // Shift JIS keeps the half-width katakana of JIS X 0201 at A1-DF.
        if (system == KanjiSystem::Japanese && kanjiCode != 0 && byte >= 0xA1 && byte <= 0xDF) {
            // Both ranges run in the same order: B1 gives FF61 + 10 = U+FF71.
            return char32_t(0xFF61 + (byte - 0xA1));
        }
        return kReplacement;
    }
    *twoByte = true;
    uint8_t sequence[4];
    std::memcpy(sequence, kanjiBytes.data(), count);
    // JIS rows and cells are EUC-JP's with the top bit clear.
    if (system == KanjiSystem::Japanese && kanjiCode == 0) {
        // JIS 30 21 becomes EUC-JP B0 A1.
        for (size_t i = 0; i < count; ++i) sequence[i] |= 0x80;
    }
    return Convert(IconvNameOf(system, kanjiCode), sequence, count);
}

char32_t CCharacterDecoder::Decode(uint8_t byte, int codePage, int internationalSet, bool utf8) {
    kanjiLength = 0;
    if (utf8) {
        if (pendingBytes > 0 && (byte & 0xC0) == 0x80) {
            // Each continuation byte adds six bits: E2 82 AC goes 2, 82, 20AC, returning 0 twice
            // and then U+20AC.
            pending = pending << 6 | (byte & 0x3F);
            return --pendingBytes == 0 ? pending : 0;
        }
        // A sequence broken off prints nothing; this byte starts anew.
        pendingBytes = 0;
        // ASCII stands for itself in UTF-8; the international set is not applied.
        if (byte < 0x80) return byte;
        if ((byte & 0xE0) == 0xC0)
            pendingBytes = 1, pending = byte & 0x1F;
        else if ((byte & 0xF0) == 0xE0)
            pendingBytes = 2, pending = byte & 0x0F;
        else if ((byte & 0xF8) == 0xF0)
            pendingBytes = 3, pending = byte & 0x07;
        else
            return kReplacement;
        return 0;
    }
    if (byte >= 0x80) return PageTable(codePage)[byte - 0x80];
    return InternationalCharacter(internationalSet, byte);
}

}  // namespace morvane::vp
