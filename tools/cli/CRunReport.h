// A run's results as they come: each target's the moment it ends, the
// progress line on a terminal, and the failures by cause at the end.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "cli/CProgressDisplay.h"
#include "cli/ResultOutput.h"

namespace morvane::cli {

class CRunReport {
public:
    // `progress` draws the line and the summary (a terminal, not --quiet);
    // a null `out` writes no results.
    CRunReport(size_t total, size_t slots, std::string onlyLabel, bool json, bool progress, std::FILE* out,
               std::FILE* errors);

    CProgressDisplay& Display() { return display; }
    void Began(size_t slot) { display.Began(slot); }
    // Writes `result` at once; `slot` is npos for a target that never began.
    void Ended(size_t slot, const TargetResult& result);
    // Clears the line and writes the summary of the failures.
    void Finish();

    size_t Reported() const;
    size_t Failed() const;

private:
    static constexpr size_t kExamplesPerCause = 3;

    mutable std::mutex mutex;
    CProgressDisplay display;
    size_t total;
    bool json;
    bool progress;
    std::FILE* out;
    std::FILE* errors;
    size_t reported = 0;
    size_t failed = 0;
    std::map<std::string, FailureGroup> failures;  // by cause
};

}  // namespace morvane::cli
