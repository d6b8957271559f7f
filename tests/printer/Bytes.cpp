/*
 * Converts byte vectors to hex text and back, and builds them from plain text or from joined
 * pieces.
 */
#include "printer/Bytes.h"

#include <cctype>

namespace morvane::test {

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text += ' ';
        // High nibble first: 0x1B gives digits[1] and then digits[11], "1B".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

Bytes FromHex(const std::string& text) {
    Bytes bytes;
    size_t i = 0;
    while (i < text.size()) {
        // The cast matters because isspace is undefined for a negative char, which a byte above
        // 0x7F can be.
        if (std::isspace(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) break;
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace morvane::test
