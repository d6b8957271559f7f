// A strict JSON reader, enough to check what --json prints.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvane::clitest {

struct JsonValue {
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    const JsonValue* Find(const std::string& key) const;
};

// False for anything that is not exactly one JSON value (whitespace around it allowed).
bool ParseJson(const std::string& text, JsonValue* out);

}  // namespace morvane::clitest
