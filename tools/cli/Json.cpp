/*
 * Builds JSON values by appending them to a string the caller owns, so a line can be put together
 * piece by piece; the commas, colons and braces between values are left to the caller. String
 * literals are made in one pass that copies runs of plain bytes whole and escapes the rest one
 * character at a time. Integers and fractions are formatted in a buffer on the stack and then
 * appended.
 */
#include "cli/Json.h"

#include <charconv>

#include "common/Printable.h"

namespace morvane::cli {
namespace {

void AppendCodePoint(std::string* out, unsigned codePoint) {
    constexpr char kHex[] = "0123456789abcdef";
    const char escaped[] = {'\\',
                            'u',
                            kHex[(codePoint >> 12) & 0xF],
                            kHex[(codePoint >> 8) & 0xF],
                            kHex[(codePoint >> 4) & 0xF],
                            kHex[codePoint & 0xF]};
    out->append(escaped, sizeof escaped);
}

// Printable ASCII that stands for itself in a JSON string.
bool Plain(unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\'; }

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(&out, text);
    return out;
}

void AppendJsonString(std::string* out, std::string_view text) {
    out->push_back('"');
    // Start of the run not yet copied. For a"b the quote at 1 flushes the a, the run restarts at
    // 2, and the b is copied after the loop.
    size_t plain = 0;
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (Plain(byte)) {
            ++at;
            continue;
        }
        out->append(text.substr(plain, at - plain));
        const size_t length = tool::Utf8Length(text, at);
        if (length == 0) {
            // JSON is UTF-8 through and through: a byte that is no part of a
            // character is the replacement character.
            AppendCodePoint(out, 0xFFFD);
        } else if (byte == '"' || byte == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(byte));
        } else if (byte == '\n') {
            out->append("\\n");
        } else if (byte == '\t') {
            out->append("\\t");
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendCodePoint(out, byte);
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // The C1 controls are JSON's to pass, but a terminal's to obey.
            AppendCodePoint(out, static_cast<unsigned char>(text[at + 1]));
        } else {
            out->append(text.substr(at, length));
        }
        // A byte that is no character has length 0 and must still be stepped over, or the loop
        // would never end.
        at += length == 0 ? 1 : length;
        plain = at;
    }
    out->append(text.substr(plain));
    out->push_back('"');
}

void AppendDecimal(std::string* out, uint64_t number) {
    // Room enough: the longest value takes 20 characters, sign included. to_chars writes no
    // terminating zero, so the length comes from its end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out->append(digits, static_cast<size_t>(end - digits));
}

void AppendDecimal(std::string* out, int64_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out->append(digits, static_cast<size_t>(end - digits));
}

void AppendFixed(std::string* out, double number, int decimals) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed, decimals).ptr;
    out->append(digits, static_cast<size_t>(end - digits));
}

void AppendFlag(std::string* out, bool flag) { out->append(flag ? "true" : "false"); }

}  // namespace morvane::cli
