/*
 * Turns text into the dot widths of a CODE39 symbol. Every character of the text, and the start
 * and stop character around it, is looked up in a table of narrow and wide elements, and the
 * widths go into one list that begins and ends with a bar.
 */
#include "virtualprinter/render/Code39.h"

#include <array>

namespace morvane::vp {
namespace {

struct Code39Char {
    char character;
    const char* elements;  // bar, space, bar, ... : N narrow, W wide
};

// Nine elements to a character, five bars and four spaces, so a pattern begins and ends with a bar
// and needs a gap after it.
constexpr std::array<Code39Char, 44> kCode39{{
    {'0', "NNNWWNWNN"}, {'1', "WNNWNNNNW"}, {'2', "NNWWNNNNW"}, {'3', "WNWWNNNNN"}, {'4', "NNNWWNNNW"},
    {'5', "WNNWWNNNN"}, {'6', "NNWWWNNNN"}, {'7', "NNNWNNWNW"}, {'8', "WNNWNNWNN"}, {'9', "NNWWNNWNN"},
    {'A', "WNNNNWNNW"}, {'B', "NNWNNWNNW"}, {'C', "WNWNNWNNN"}, {'D', "NNNNWWNNW"}, {'E', "WNNNWWNNN"},
    {'F', "NNWNWWNNN"}, {'G', "NNNNNWWNW"}, {'H', "WNNNNWWNN"}, {'I', "NNWNNWWNN"}, {'J', "NNNNWWWNN"},
    {'K', "WNNNNNNWW"}, {'L', "NNWNNNNWW"}, {'M', "WNWNNNNWN"}, {'N', "NNNNWNNWW"}, {'O', "WNNNWNNWN"},
    {'P', "NNWNWNNWN"}, {'Q', "NNNNNNWWW"}, {'R', "WNNNNNWWN"}, {'S', "NNWNNNWWN"}, {'T', "NNNNWNWWN"},
    {'U', "WWNNNNNNW"}, {'V', "NWWNNNNNW"}, {'W', "WWWNNNNNN"}, {'X', "NWNNWNNNW"}, {'Y', "WWNNWNNNN"},
    {'Z', "NWWNWNNNN"}, {'-', "NWNNNNWNW"}, {'.', "WWNNNNWNN"}, {' ', "NWWNNNWNN"}, {'$', "NWNWNWNNN"},
    {'/', "NWNWNNNWN"}, {'+', "NWNNNWNWN"}, {'%', "NNNWNWNWN"}, {'*', "NWNNWNWNN"},
}};

const char* Lookup(char character) {
    for (const Code39Char& entry : kCode39) {
        if (entry.character == character) return entry.elements;
    }
    return nullptr;
}

}  // namespace

// Two and a half times narrow, rounded up to a whole dot: 2 gives 5, 3 gives 8.
int Code39Wide(int narrow) { return (5 * narrow + 1) / 2; }

std::vector<int> Code39Elements(std::string_view data, int narrow) {
    std::vector<int> elements;
    const int wide = Code39Wide(narrow);
    auto add = [&](char character) {
        const char* pattern = Lookup(character);
        if (pattern == nullptr) return false;
        if (!elements.empty()) elements.push_back(narrow);  // the gap between characters
        for (const char* p = pattern; *p != '\0'; ++p) elements.push_back(*p == 'W' ? wide : narrow);
        return true;
    };
    add('*');
    for (char character : data) {
        // The asterisk is in the table for start and stop; inside the text it would end the symbol
        // early.
        if (character == '*' || !add(character)) return {};
    }
    add('*');
    return elements;
}

}  // namespace morvane::vp
