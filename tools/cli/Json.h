// The little JSON the command writes.
#pragma once

#include <string>

namespace morvane::cli {

// A JSON string literal, quotes included: every control character escaped,
// each byte that is no part of UTF-8 given as U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace morvane::cli
