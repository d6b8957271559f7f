// The barcode systems of GS k and the 2D symbols of GS ( k as the printer's
// command set defines them: their names and the data each takes. The
// interpreter words and checks a barcode with them; the renderer encodes
// what they let through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "virtualprinter/interpreter/PrintState.h"

namespace morvane::vp {

// The name of GS k system m ("EAN13", "CODE128").
const char* BarcodeSystemName(int m);
const char* SymbolName(SymbolKind kind);
// Whether data fits system m as the printer's command set defines it; a
// barcode that does not prints nothing.
bool BarcodeDataFits(int m, std::string_view data);

// A piece of CODE128 data: a character (in code set C a pair of digits,
// 0 to 99), a function character (FNC1 to FNC4), a change of code set
// ('A', 'B' or 'C') or a shift of the next character to the other of A and B.
struct Code128Part {
    enum class Kind : uint8_t { Character, Function, CodeSet, Shift };
    Kind kind;
    uint8_t value;
};

// The printer's CODE128 data: it starts with its code set (`{A`, `{B` or
// `{C`); inside, `{A` `{B` `{C` change the set, `{S` shifts one character,
// `{1` to `{4` are FNC1 to FNC4 and `{{` is a brace. Set A takes bytes 00 to
// 5F, set B 20 to 7F, set C bytes 0 to 99, each a pair of digits. False for
// data outside that form.
bool Code128Parts(std::string_view data, std::vector<Code128Part>* parts);
// What the printer prints under the bars of CODE128 data: its characters,
// a pair of digits for each of set C, a space for a control character.
std::string Code128Text(const std::vector<Code128Part>& parts);

// The printer's GS1-128 data: application identifiers with or without
// parentheses round them (the parentheses are printed, not encoded), `{1`
// for FNC1 after a field of variable length, and `*` where the printer is to
// put the check digit of a GTIN, SSCC or GLN field. The parts are FNC1 and
// the characters, the code sets left to the encoder; `text` is the line
// printed under the bars. False with the reason for data outside the form.
bool Gs1Parts(std::string_view data, std::vector<Code128Part>* parts, std::string* text, std::string* error);

// The checks the data rules are made of.
bool AllDigits(std::string_view data);
bool LengthIn(std::string_view data, size_t low, size_t high);

}  // namespace morvane::vp
