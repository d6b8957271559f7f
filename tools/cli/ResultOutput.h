// The one place a target's result becomes text or JSON.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/SurveyResult.h"
#include "cli/TargetResult.h"

namespace morvane::cli {

// The summary line and the target's own lines, each ending in a newline and
// starting with the label; empty for a target that did not open.
std::string ResultText(const TargetResult& result);

// One JSON object on one line, without the newline.
std::string ResultJson(const TargetResult& result);

// One cause of failure in a run: how many targets failed of it, and the
// first few of them.
struct FailureGroup {
    std::string cause;
    size_t count = 0;
    std::vector<std::string> examples;
};

// Why `result` failed, worded alike for every target that failed the same
// way (its own address stands as <target>); empty for a success.
std::string FailureCause(const TargetResult& result);

// The failures of a run of `total` targets, the most common cause first.
std::string FailureSummaryText(std::vector<FailureGroup> groups, size_t total);

// 1,234,567.
std::string GroupedNumber(size_t number);

// The messages of `result` to `errors`, then the result itself to `out`.
void WriteResult(const TargetResult& result, bool json, std::FILE* out, std::FILE* errors);

// A printer list found: the target to pass, then what it is, on one line;
// or one JSON object on one line, without the newline.
std::string FoundText(const FoundPrinter& printer);
std::string FoundJson(const FoundPrinter& printer);
void WriteFound(const FoundPrinter& printer, bool json, std::FILE* out);

// The doctor's checks of one target: the label, then a line a check.
std::string DoctorText(const DoctorReport& report);
std::string DoctorJson(const DoctorReport& report);
void WriteDoctor(const DoctorReport& report, bool json, std::FILE* out);

}  // namespace morvane::cli
