// The little JSON the command writes.
#pragma once

#include <string>

namespace morvane::cli {

// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace morvane::cli
