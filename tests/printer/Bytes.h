// Bytes as the tests write, read and compare them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace morvane::test {

using Bytes = std::vector<uint8_t>;

// Upper-case hex pairs separated by blanks, as the golden pages hold them.
std::string Hex(const Bytes& bytes);
// Hex pairs, white space between them ignored.
Bytes FromHex(const std::string& text);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& text);

}  // namespace morvane::test
