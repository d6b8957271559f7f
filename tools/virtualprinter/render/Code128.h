// CODE128 as bars: the symbol values of its parts, in the code sets the
// printer's data names or in sets chosen for the shortest symbol, and the
// element widths in dots with the check character and the stop.
#pragma once

#include <vector>

#include "virtualprinter/interpreter/BarcodeSystems.h"

namespace morvane::vp {

// The values from the start character on, each code set change and shift
// where the parts have it; empty when a part does not fit its set.
std::vector<int> Code128Values(const std::vector<Code128Part>& parts);
// The values of characters and function characters without code sets, in
// sets chosen as printers do: C for runs of four digits or more, else B, or
// A for control characters.
std::vector<int> Code128AutoValues(const std::vector<Code128Part>& parts);
// Bar, space, bar, ... widths in dots of the values with their check
// character and the stop.
std::vector<int> Code128Elements(const std::vector<int>& values, int moduleDots);

}  // namespace morvane::vp
