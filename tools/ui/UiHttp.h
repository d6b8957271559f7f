// A request and its answer as the window's handlers see them, apart from
// the HTTP library: the handlers and their rules are tested on these
// directly, and CUiServer carries them to and from the wire.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::ui {

struct UiRequest {
    std::string method;                          // GET, POST, ...
    std::string path;                            // without the query
    std::map<std::string, std::string> query;    // the first value of each name
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string Header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
    std::string Query(const std::string& name) const {
        const auto found = query.find(name);
        return found == query.end() ? std::string() : found->second;
    }
};

// Writes part of a stream; false once the reader is gone.
using StreamWriter = std::function<bool(std::string_view text)>;

struct UiResponse {
    int status = 200;
    std::string type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // For an event stream or a long export: called again and again on the
    // connection's thread until it returns false (the end, or the reader gone).
    std::function<bool(const StreamWriter& write)> stream;

    std::string HeaderValue(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) return value;
        }
        return {};
    }
};

}  // namespace morvane::ui
