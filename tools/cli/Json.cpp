#include "cli/Json.h"

#include <cstdio>

#include "common/Printable.h"

namespace morvane::cli {
namespace {

void AppendCodePoint(std::string* out, unsigned codePoint) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", codePoint);
    *out += escaped;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const size_t length = tool::Utf8Length(text, at);
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (length == 0) {
            // JSON is UTF-8 through and through: a byte that is no part of a
            // character is the replacement character.
            AppendCodePoint(&out, 0xFFFD);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendCodePoint(&out, byte);
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // The C1 controls are JSON's to pass, but a terminal's to obey.
            AppendCodePoint(&out, static_cast<unsigned char>(text[at + 1]));
        } else {
            out.append(text, at, length);
        }
        at += length == 0 ? 1 : length;
    }
    return out + "\"";
}

}  // namespace morvane::cli
