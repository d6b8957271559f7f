// One progress line on a terminal for a whole run: the page's progress bar
// for a single target, counts for many.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvane::cli {

class CProgressDisplay {
public:
    // `total` targets on `slots` workers; draws only when `enabled`.
    // `onlyLabel` names the target of a run of one.
    CProgressDisplay(size_t total, size_t slots, std::string onlyLabel, bool enabled, std::FILE* stream);
    bool Enabled() const { return enabled; }
    // The page's progress of a run's only target.
    void Update(size_t target, int percent);
    void Began(size_t slot);
    // `slot` is npos for a target that never began.
    void Ended(size_t slot, bool failed);
    // Redraws, so the count of long runners moves while nothing ends.
    void Tick();
    // Takes the line away for other output; the next draw puts it back.
    void Clear();
    // Clears the line, so the summary starts on a clean one.
    void Close();

private:
    using Clock = std::chrono::steady_clock;
    void Draw(bool force);
    void Erase();

    std::mutex mutex;
    size_t total;
    std::string onlyLabel;
    int percent = 0;
    size_t done = 0;
    size_t failed = 0;
    std::vector<std::optional<Clock::time_point>> runningSince;  // one per worker
    Clock::time_point lastDraw{};
    bool enabled;
    bool drawn = false;
    std::FILE* stream;
};

}  // namespace morvane::cli
