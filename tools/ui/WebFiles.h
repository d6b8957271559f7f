// The page's files, built into the binary (EmbedWebFiles.cmake).
#pragma once

#include <span>
#include <string_view>

namespace morvane::ui {

struct WebFile {
    std::string_view path;  // "/app.js"
    std::string_view type;  // its Content-Type
    std::string_view body;
};

std::span<const WebFile> WebFiles();

}  // namespace morvane::ui
