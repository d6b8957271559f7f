#include "cli/CTraceLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace morvane::cli {
namespace {

constexpr size_t kBytesPerLine = 16;

}  // namespace

CTraceLog::~CTraceLog() {
    if (file != nullptr) std::fclose(file);
}

bool CTraceLog::Open(const std::string& path, std::string* error) {
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        *error = "cannot write the trace file " + path + ": " + std::strerror(errno);
        return false;
    }
    start = std::chrono::steady_clock::now();
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char when[64] = "";
    if (gmtime_r(&now, &parts) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::fprintf(file, "# morvane trace started %s; seconds since then, target, > to / < from the printer\n", when);
    return true;
}

std::string CTraceLog::Stamp() const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%12.6f", seconds);
    return text;
}

void CTraceLog::Bytes(const std::string& target, char direction, const uint8_t* bytes, size_t count) {
    if (file == nullptr || count == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string stamp = Stamp();
    for (size_t line = 0; line < count; line += kBytesPerLine) {
        std::string hex;
        std::string text;
        for (size_t i = line; i < count && i < line + kBytesPerLine; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02x ", bytes[i]);
            hex += pair;
            text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        }
        std::fprintf(file, "%s %s %c %6zu  %-48s |%s|\n", stamp.c_str(), target.c_str(), direction, line, hex.c_str(),
                     text.c_str());
    }
    std::fflush(file);
}

void CTraceLog::Note(const std::string& target, const std::string& text) {
    if (file == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(file, "%s %s ! %s\n", Stamp().c_str(), target.c_str(), text.c_str());
    std::fflush(file);
}

}  // namespace morvane::cli
