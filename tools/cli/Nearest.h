// The word a mistyped one most likely meant, for "did you mean" hints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

// The candidate one or two edits (an insertion, a deletion, a change or two
// letters swapped) from `typed`, ignoring leading dashes, or the only one
// `typed` begins when it has three letters or more; empty when none is
// close enough to be worth saying. The first of equally near ones wins.
std::string Nearest(std::string_view typed, const std::vector<std::string_view>& candidates);

}  // namespace morvane::cli
