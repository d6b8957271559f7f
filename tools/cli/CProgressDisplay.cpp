#include "cli/CProgressDisplay.h"

#include <algorithm>

namespace morvane::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr size_t kLineWidth = 100;

// Built by appending: GCC 12 at -O3 misreads chains of string + string as
// overlapping copies.
std::string Bar(int percent) {
    const auto filled = static_cast<size_t>(std::clamp(percent, 0, 100) * kBarWidth / 100);
    std::string bar;
    bar.reserve(kBarWidth + 2);
    bar.push_back('[');
    bar.append(filled, '#');
    bar.append(static_cast<size_t>(kBarWidth) - filled, '-');
    bar.push_back(']');
    return bar;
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
        const int percent = std::max(percents[0], 0);
        line = Bar(percent);
        line.append(" ").append(std::to_string(percent)).append("% ").append(labels[0]);
    } else {
        for (size_t i = 0; i < labels.size(); ++i) {
            if (!line.empty()) line += "  ";
            line.append(labels[i]).append(" ");
            if (percents[i] < 0) {
                line.append("--");
            } else {
                line.append(std::to_string(percents[i])).append("%");
            }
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
