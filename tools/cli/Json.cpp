#include "cli/Json.h"

#include <charconv>

namespace morvane::cli {
namespace {

bool NeedsEscape(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(&out, text);
    return out;
}

void AppendJsonString(std::string* out, std::string_view text) {
    out->push_back('"');
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!NeedsEscape(c)) continue;
        out->append(text.substr(plain, i - plain));
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(c);
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c == '\t') {
            out->append("\\t");
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            out->append(escaped, sizeof escaped);
        }
    }
    out->append(text.substr(plain));
    out->push_back('"');
}

void AppendDecimal(std::string* out, uint64_t number) {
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
