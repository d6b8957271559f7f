// printf-style formatting into a string, for the words and notes of the
// virtual printer; longer results are cut at 199 characters.
#pragma once

#include <cstdio>
#include <string>

namespace morvane::vp {

template <typename... Values>
std::string Format(const char* format, Values... values) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

}  // namespace morvane::vp
