/*
 * Redraws one terminal line in place from what the workers report. With a total of 1, Update sets
 * the percentage and draws; with more, Began and Ended keep a start time per slot and the counts,
 * and Tick redraws between endings. One mutex guards this state, and Draw and Erase expect their
 * caller to hold it.
 */
#include "cli/CProgressDisplay.h"

#include <algorithm>

#include "cli/ResultOutput.h"

namespace morvane::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr size_t kLineWidth = 100;
// A target running this long is counted as such on the line.
constexpr std::chrono::seconds kLongRun{10};
// Thousands of targets end each second; the terminal gets a few lines of them.
constexpr std::chrono::milliseconds kRedrawInterval{100};

// Built by appending: GCC 12 at -O3 misreads chains of string + string as
// overlapping copies.
std::string Bar(int percent) {
    // The clamp keeps the subtraction below from wrapping around. 50 percent gives 50 * 30 / 100 =
    // 15 marks and 15 dashes; 99 gives 29 marks, so the bar is full only at 100.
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

CProgressDisplay::CProgressDisplay(size_t total, size_t slots, std::string onlyLabel, bool enabled, std::FILE* stream)
    : total(total), onlyLabel(std::move(onlyLabel)), runningSince(slots), enabled(enabled), stream(stream) {}

void CProgressDisplay::Update(size_t target, int newPercent) {
    if (!enabled || total != 1 || target != 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    percent = std::clamp(newPercent, 0, 100);
    Draw(true);
}

void CProgressDisplay::Began(size_t slot) {
    if (!enabled) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (slot < runningSince.size()) runningSince[slot] = Clock::now();
}

void CProgressDisplay::Ended(size_t slot, bool targetFailed) {
    if (!enabled) return;
    std::lock_guard<std::mutex> lock(mutex);
    // A slot out of range, such as npos, has no start time to reset, but its target still counts
    // as done.
    if (slot < runningSince.size()) runningSince[slot].reset();
    ++done;
    if (targetFailed) ++failed;
    if (total > 1) Draw(false);
}

void CProgressDisplay::Tick() {
    if (!enabled) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (total > 1) Draw(true);
}

void CProgressDisplay::Draw(bool force) {
    const Clock::time_point now = Clock::now();
    // A draw skipped here loses nothing, since the counts are already updated and the next draw
    // shows them.
    if (!force && drawn && now - lastDraw < kRedrawInterval) return;
    lastDraw = now;
    std::string line;
    if (total == 1) {
        line = Bar(percent);
        line.append(" ").append(std::to_string(percent)).append("% ").append(onlyLabel);
    } else {
        const size_t longRunners =
            static_cast<size_t>(std::count_if(runningSince.begin(), runningSince.end(),
                                              [&](const auto& since) { return since && now - *since >= kLongRun; }));
        // The callers that reach this branch have checked that total is above 1, so the division
        // never meets zero.
        line = Bar(static_cast<int>(done * 100 / total));
        line.append(" ").append(GroupedNumber(done)).append(" of ").append(GroupedNumber(total)).append(" done, ");
        line.append(GroupedNumber(failed)).append(" failed");
        if (longRunners > 0)
            line.append(", ")
                .append(GroupedNumber(longRunners))
                .append(" running longer than ")
                .append(std::to_string(kLongRun.count()))
                .append(" s");
    }
    if (line.size() > kLineWidth) line.resize(kLineWidth);
    // Returns to the line's start and erases it, so a shorter text leaves no remains; without a
    // newline the next draw lands on the same line.
    std::fprintf(stream, "\r\033[K%s", line.c_str());
    std::fflush(stream);
    drawn = true;
}

void CProgressDisplay::Erase() {
    if (drawn) {
        std::fprintf(stream, "\r\033[K");
        std::fflush(stream);
    }
    drawn = false;
}

void CProgressDisplay::Clear() {
    if (!enabled) return;
    std::lock_guard<std::mutex> lock(mutex);
    Erase();
}

void CProgressDisplay::Close() {
    // Needs no check of enabled, because a disabled display never reaches Draw and drawn stays
    // false.
    std::lock_guard<std::mutex> lock(mutex);
    Erase();
}

}  // namespace morvane::cli
