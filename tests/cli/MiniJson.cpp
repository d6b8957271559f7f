/*
 * Parses JSON by recursive descent: one position moves forward through the text, and each reading
 * method either advances it past what it accepts or returns false, which ends the whole parse.
 * Value picks the kind from the next character and calls itself for array items and object
 * members. Document then demands that nothing but whitespace follows. After a failure the output
 * may hold the part read so far, so callers use it only when ParseJson returns true.
 */
#include "cli/MiniJson.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace morvane::clitest {
namespace {

// Holds a reference to the text, which must outlive the reader.
class CReader {
public:
    explicit CReader(const std::string& text) : text(text) {}

    bool Document(JsonValue* out) {
        if (!Value(out, 0)) return false;
        Space();
        return at == text.size();
    }

private:
    // The outermost value has depth 0, so 65 nested arrays are read and a 66th is refused. The
    // bound keeps deep input from exhausting the stack.
    static constexpr int kMaxDepth = 64;

    void Space() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
    }

    // Matches only the word itself: in "truex" the "true" is accepted, and the leftover x makes
    // the caller fail.
    bool Literal(const char* word) {
        const size_t length = std::strlen(word);
        if (text.compare(at, length, word) != 0) return false;
        at += length;
        return true;
    }

    bool String(std::string* out) {
        if (at >= text.size() || text[at] != '"') return false;
        ++at;
        while (at < text.size() && text[at] != '"') {
            const char c = text[at++];
            // JSON wants control characters escaped, so a raw newline or tab inside a string is
            // refused.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at >= text.size()) return false;
            const char escaped = text[at++];
            // strchr also finds the terminating NUL, which is why the branch using this pointer
            // rules out an escaped NUL first. The pointer's offset picks the decoded character: n
            // is at offset 5, where the second list has a newline.
            const char* simple = std::strchr("\"\\/bfnrt", escaped);
            if (escaped == 'u') {
                if (at + 4 > text.size()) return false;
                for (int i = 0; i < 4; ++i) {
                    if (std::strchr("0123456789abcdefABCDEF", text[at + i]) == nullptr) return false;
                }
                const long unit = std::strtol(text.substr(at, 4).c_str(), nullptr, 16);
                *out += unit < 0x80 ? static_cast<char>(unit) : '?';
                at += 4;
            } else if (simple != nullptr && escaped != '\0') {
                *out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            } else {
                return false;
            }
        }
        if (at >= text.size()) return false;
        ++at;
        return true;
    }

    bool Number(double* out) {
        const size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        // A leading zero stands alone. In "01" the number ends after the 0, and the remaining 1 is
        // refused by whoever called Value.
        if (text[at] == '0') {
            ++at;
        } else {
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        }
        *out = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        return true;
    }

    bool Value(JsonValue* out, int depth) {
        if (depth > kMaxDepth) return false;
        Space();
        if (at >= text.size()) return false;
        const char c = text[at];
        if (c == '{') {
            out->type = JsonValue::Type::kObject;
            ++at;
            Space();
            // An empty object is accepted only here. After a comma the loop demands another key,
            // so a trailing comma fails.
            if (at < text.size() && text[at] == '}') return ++at, true;
            for (;;) {
                Space();
                std::string key;
                if (!String(&key)) return false;
                Space();
                if (at >= text.size() || text[at++] != ':') return false;
                JsonValue member;
                // A repeated key is an error rather than a silent overwrite, so a test notices
                // output that names a member twice.
                if (!Value(&member, depth + 1) || out->members.count(key) != 0) return false;
                out->members.emplace(key, std::move(member));
                Space();
                if (at >= text.size()) return false;
                if (text[at] == '}') return ++at, true;
                if (text[at++] != ',') return false;
            }
        }
        if (c == '[') {
            out->type = JsonValue::Type::kArray;
            ++at;
            Space();
            if (at < text.size() && text[at] == ']') return ++at, true;
            for (;;) {
                JsonValue item;
                // In "[1,]" the bracket after the comma reaches Value, falls through to Number and
                // is refused for want of a digit.
                if (!Value(&item, depth + 1)) return false;
                out->items.push_back(std::move(item));
                Space();
                if (at >= text.size()) return false;
                if (text[at] == ']') return ++at, true;
                if (text[at++] != ',') return false;
            }
        }
        if (c == '"') {
            out->type = JsonValue::Type::kString;
            return String(&out->text);
        }
        if (Literal("true") || Literal("false")) {
            out->type = JsonValue::Type::kBool;
            // The position is now just past the word. Both words end in e, so the letter before it
            // decides: u for true, s for false.
            out->boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
            return true;
        }
        if (Literal("null")) {
            out->type = JsonValue::Type::kNull;
            return true;
        }
        // Whatever matched nothing above is tried as a number, so an unknown character fails
        // there.
        out->type = JsonValue::Type::kNumber;
        return Number(&out->number);
    }

    const std::string& text;
    size_t at = 0;
};

}  // namespace

// Gives nullptr for a missing key and also for a value that is not an object, since its members
// are empty. The pointer refers into this value and lives no longer than it.
const JsonValue* JsonValue::Find(const std::string& key) const {
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

bool ParseJson(const std::string& text, JsonValue* out) {
    *out = JsonValue{};
    return CReader(text).Document(out);
}

}  // namespace morvane::clitest
