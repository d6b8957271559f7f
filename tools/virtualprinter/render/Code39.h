// CODE39 as bars: the element widths in dots, bar first, with the start and
// stop character and a narrow gap between characters.
#pragma once

#include <string_view>
#include <vector>

namespace morvane::vp {

// Empty when a character is outside the CODE39 set.
std::vector<int> Code39Elements(std::string_view data, int narrow);
int Code39Wide(int narrow);

}  // namespace morvane::vp
