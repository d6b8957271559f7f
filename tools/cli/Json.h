// The little JSON the command writes, appended to one line as it is made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::cli {

// A JSON string literal, quotes included: every control character escaped,
// each byte that is no part of UTF-8 given as U+FFFD.
std::string JsonString(std::string_view text);
// The same, appended to `out`.
void AppendJsonString(std::string* out, std::string_view text);
// A number in plain decimal digits.
void AppendDecimal(std::string* out, uint64_t number);
void AppendDecimal(std::string* out, int64_t number);
// `number` with `decimals` digits after the point, rounded to the nearest
// as printf's %f rounds it.
void AppendFixed(std::string* out, double number, int decimals);
// true or false.
void AppendFlag(std::string* out, bool flag);

}  // namespace morvane::cli
