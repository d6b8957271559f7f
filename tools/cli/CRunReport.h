// A run's results as they come: each target's the moment it ends, the
// progress line on a terminal, and for a run of several the summary at
// the end.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "cli/CProgressDisplay.h"
#include "cli/CRunSummary.h"
#include "cli/ResultOutput.h"

namespace morvane::cli {

struct ReportOptions {
    bool json = false;
    TextStyle style;
    bool progress = false;  // the progress line: a terminal, not --quiet
};

class CRunReport {
public:
    // The results go to `out` (null: nowhere, and no summary), the progress
    // line and the summary of a JSON run to `errors`.
    CRunReport(size_t total, size_t slots, std::string onlyLabel, ReportOptions options, std::FILE* out,
               std::FILE* errors);

    CProgressDisplay& Display() { return display; }
    void Began(size_t slot) { display.Began(slot); }
    // Writes `result` at once; `slot` is npos for a target that never began.
    void Ended(size_t slot, const TargetResult& result);
    // Clears the line and, for several targets, writes the summary: after
    // the results as text, on the error stream beside JSON lines.
    void Finish();

    size_t Reported() const;
    size_t Failed() const;
    // The error of the first write of a result that failed; 0 while all went out.
    int Lost() const;

private:
    void Write(const std::string& text, std::FILE* stream);

    mutable std::mutex mutex;
    CProgressDisplay display;
    size_t total;
    ReportOptions options;
    std::FILE* out;
    std::FILE* errors;
    size_t reported = 0;
    size_t failed = 0;
    int lost = 0;
    CRunSummary summary;
};

}  // namespace morvane::cli
