// The barcode systems of GS k and the 2D symbols of GS ( k as the printer's
// command set defines them: their names and the data each takes. The
// interpreter words and checks a barcode with them; the renderer encodes
// what they let through.
#pragma once

#include <string>
#include <string_view>

#include "virtualprinter/interpreter/PrintState.h"

namespace morvane::vp {

// The name of GS k system m ("EAN13", "CODE128").
const char* BarcodeSystemName(int m);
const char* SymbolName(SymbolKind kind);
// Whether data fits system m as the printer's command set defines it; a
// barcode that does not prints nothing.
bool BarcodeDataFits(int m, std::string_view data);

// The printer's CODE128 data: code set changes `{A` `{B` `{C`, `{{` a brace,
// the other `{` pairs function characters, and in code set C each byte a
// pair of digits (0 to 99). libzint chooses the code sets itself, so the
// data goes in as the characters it stands for, in `characters` when not
// null; the function characters are left out. False for data outside the
// form.
bool Code128Characters(std::string_view data, std::string* characters);

// The checks the data rules are made of.
bool AllDigits(std::string_view data);
bool LengthIn(std::string_view data, size_t low, size_t high);

}  // namespace morvane::vp
