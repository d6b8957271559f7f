#include "cli/CProgressDisplay.h"

#include <algorithm>

namespace morvane::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr size_t kLineWidth = 100;

std::string Bar(int percent) {
    const int filled = percent * kBarWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '-') +
           "]";
}

}  // namespace

CProgressDisplay::CProgressDisplay(std::vector<std::string> labels, bool enabled, std::FILE* stream)
    : labels(std::move(labels)), percents(this->labels.size(), -1), enabled(enabled), stream(stream) {}

void CProgressDisplay::Update(size_t target, int percent) {
    if (!enabled || target >= percents.size()) return;
    std::lock_guard<std::mutex> lock(mutex);
    percents[target] = std::clamp(percent, 0, 100);
    Draw();
}

void CProgressDisplay::Draw() {
    std::string line;
    if (labels.size() == 1) {
        line = Bar(std::max(percents[0], 0)) + " " + std::to_string(std::max(percents[0], 0)) + "% " + labels[0];
    } else {
        for (size_t i = 0; i < labels.size(); ++i) {
            if (!line.empty()) line += "  ";
            line += labels[i] + " " + (percents[i] < 0 ? std::string("--") : std::to_string(percents[i]) + "%");
        }
    }
    if (line.size() > kLineWidth) line.resize(kLineWidth);
    std::fprintf(stream, "\r\033[K%s", line.c_str());
    std::fflush(stream);
    drawn = true;
}

void CProgressDisplay::Close() {
    std::lock_guard<std::mutex> lock(mutex);
    if (drawn) {
        std::fprintf(stream, "\r\033[K");
        std::fflush(stream);
    }
    drawn = false;
}

}  // namespace morvane::cli
