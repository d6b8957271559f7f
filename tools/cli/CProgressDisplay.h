// One progress line on a terminal for all targets of a run.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace morvane::cli {

class CProgressDisplay {
public:
    // Draws only when `enabled`.
    CProgressDisplay(std::vector<std::string> labels, bool enabled, std::FILE* stream);
    void Update(size_t target, int percent);
    // Clears the line, so the summary starts on a clean one.
    void Close();

private:
    void Draw();

    std::mutex mutex;
    std::vector<std::string> labels;
    std::vector<int> percents;
    bool enabled;
    bool drawn = false;
    std::FILE* stream;
};

}  // namespace morvane::cli
