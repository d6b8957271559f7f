/*
 * Looks up code pages and international character sets in two constant tables. Pages are found by
 * searching for their number, since the numbers have gaps, while a set's number is its position in
 * the table. Names point to literals, so they stay valid for the life of the program. Unknown
 * numbers give a placeholder name, null or the byte unchanged rather than an error.
 */
#include "virtualprinter/interpreter/CharacterSets.h"

#include <iterator>

namespace morvane::vp {
namespace {

struct PageName {
    int page;
    const char* name;   // as the printer's command set calls it
    // Of the pages with none, 1, 12, 32, 42 and 43 have a whole table in CodePageTables; 41 and
    // 255 do not.
    const char* iconv;  // the C library's name; nullptr: it has none
};

// ESC t n. The printer's own tables (CodePageTables) stand in for pages
// iconv lacks; a page neither has reads as PC437, and the page says so.
// clang-format off
constexpr PageName kPages[] = {
    {0, "PC437", "CP437"},          {1, "Katakana", nullptr},   {2, "PC850", "CP850"},
    {3, "PC860", "CP860"},          {4, "PC863", "CP863"},          {5, "PC865", "CP865"},
    {11, "PC851", "CP851"},         {12, "PC853", nullptr},         {13, "PC857", "CP857"},
    {14, "PC737", "CP737"},         {15, "ISO-8859-7", "ISO-8859-7"}, {16, "WPC1252", "CP1252"},
    {17, "PC866", "CP866"},         {18, "PC852", "CP852"},         {19, "PC858", "CP858"},
    {32, "PC720", nullptr},         {33, "WPC775", "CP775"},        {34, "PC855", "CP855"},
    {35, "PC861", "CP861"},         {36, "PC862", "CP862"},         {37, "PC864", "CP864"},
    {38, "PC869", "CP869"},         {39, "ISO-8859-2", "ISO-8859-2"}, {40, "ISO-8859-15", "ISO-8859-15"},
    {41, "PC1098", nullptr},        {42, "PC1118", nullptr},        {43, "PC1119", nullptr},
    {44, "PC1125", "CP1125"},       {45, "WPC1250", "CP1250"},      {46, "WPC1251", "CP1251"},
    {47, "WPC1253", "CP1253"},      {48, "WPC1254", "CP1254"},      {49, "WPC1255", "CP1255"},
    {50, "WPC1256", "CP1256"},      {51, "WPC1257", "CP1257"},      {52, "WPC1258", "CP1258"},
    {53, "KZ-1048", "RK1048"},      {255, "user page", nullptr},
};
// clang-format on

const PageName* FindPage(int page) {
    for (const PageName& entry : kPages) {
        if (entry.page == page) return &entry;
    }
    return nullptr;
}

// ESC R n: the characters of the twelve ASCII places the sets change, in
// the order 23 24 40 5B 5C 5D 5E 60 7B 7C 7D 7E.
constexpr uint8_t kNationalPlaces[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct NationalSet {
    const char* name;
    // Matched to kNationalPlaces by index, so both must keep the same order.
    char32_t characters[12];
};
// The row number is the n of ESC R, 0 to 15, so a row added anywhere but at the end renumbers the
// sets after it.
constexpr NationalSet kNationalSets[] = {
    {"USA", {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"France", {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'}},
    {"Germany", {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'}},
    {"UK", {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Denmark I", {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'}},
    {"Sweden", {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}},
    {"Italy", {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'}},
    {"Spain I", {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'}},
    {"Japan", {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Norway", {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {"Denmark II", {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {"Spain II", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'}},
    {"Latin America", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'}},
    {"Korea", {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Slovenia/Croatia", {U'#', U'$', U'Ž', U'Š', U'Đ', U'Ć', U'Č', U'ž', U'š', U'đ', U'ć', U'č'}},
    {"China", {U'#', U'¥', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
};

}  // namespace

std::string_view CodePageName(int page) {
    const PageName* entry = FindPage(page);
    return entry != nullptr ? entry->name : "an undefined page";
}

std::string_view InternationalSetName(int set) {
    // The sign is tested before the cast, which would turn -1 into a huge number. Set 16 is the
    // first past the table.
    return set >= 0 && size_t(set) < std::size(kNationalSets) ? kNationalSets[set].name : "undefined";
}

const char* CodePageIconvName(int page) {
    const PageName* entry = FindPage(page);
    // Null covers both an undefined page and a defined one without an iconv name; CodePageName
    // tells them apart.
    return entry != nullptr ? entry->iconv : nullptr;
}

char32_t InternationalCharacter(int set, uint8_t byte) {
    // Set 0 skips the search, as its row holds the ASCII characters themselves.
    if (set > 0 && size_t(set) < std::size(kNationalSets)) {
        for (size_t i = 0; i < std::size(kNationalPlaces); ++i) {
            // Set 2 (Germany) with byte 0x5B matches index 3 and gives Ä; 0x41 matches no place
            // and comes back as A.
            if (kNationalPlaces[i] == byte) return kNationalSets[set].characters[i];
        }
    }
    // Bytes from 0x80 up also end here and come back as plain numbers, not decoded by any code
    // page.
    return byte;
}

}  // namespace morvane::vp
