#include "cli/CTraceLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace morvane::cli {
namespace {

constexpr size_t kBytesPerLine = 16;

}  // namespace

bool CTraceLog::Open(const std::string& path, std::string* error) {
    // The trace is made new where it is read as it grows: an old one (a
    // file, or a link, which is removed and not followed) goes first, and a
    // name put back in between makes the creation fail, not write through.
    int cause = 0;
    if (!tool::RemoveOldFile(path, &cause)) {
        *error = "cannot replace the trace file " + path + ": " + std::strerror(cause);
        return false;
    }
    if (!file.Open(path, tool::CSafeFile::Mode::kCreateNew)) {
        *error = "cannot write the trace file: " + file.Error();
        return false;
    }
    open = true;
    start = std::chrono::steady_clock::now();
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char when[64] = "";
    if (gmtime_r(&now, &parts) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &parts);
    Append(std::string("# morvane trace started ") + when +
           "; seconds since then, target, > to / < from the printer\n");
    return true;
}

bool CTraceLog::Close(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!open) return true;
    open = false;
    if (file.Commit()) return true;
    *error = "the trace is incomplete: " + file.Error();
    return false;
}

std::string CTraceLog::Failure() {
    std::lock_guard<std::mutex> lock(mutex);
    return file.Ok() ? std::string() : "the trace is incomplete: " + file.Error();
}

// Each record goes out as it is made; the first failure is kept for Close to
// tell.
void CTraceLog::Append(const std::string& text) {
    if (file.Write(text.data(), text.size())) file.Flush();
}

std::string CTraceLog::Stamp() const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%12.6f", seconds);
    return text;
}

void CTraceLog::Bytes(const std::string& target, char direction, const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!open) return;
    const std::string stamp = Stamp();
    std::string record;
    for (size_t line = 0; line < count; line += kBytesPerLine) {
        std::string hex;
        std::string text;
        for (size_t i = line; i < count && i < line + kBytesPerLine; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02x ", bytes[i]);
            hex += pair;
            text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        }
        char offset[32];
        std::snprintf(offset, sizeof offset, " %c %6zu  ", direction, line);
        hex.resize(std::max<size_t>(hex.size(), 48), ' ');
        record += stamp + " " + target + offset + hex + " |" + text + "|\n";
    }
    Append(record);
}

void CTraceLog::Note(const std::string& target, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (open) Append(Stamp() + " " + target + " ! " + text + "\n");
}

}  // namespace morvane::cli
