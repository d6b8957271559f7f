#include "cli/TargetResult.h"

#include "cli/ResultTable.h"
#include "morvane/morvane.h"

namespace morvane::cli {

std::optional<bool> DrawerSensorReading::Changed() const {
    if (!before || !after) return std::nullopt;
    return *before != *after;
}

bool TargetResult::Succeeded() const {
    const bool libraryPassed = test == Command::kStatus || code == MORVANE_RESULT_SUCCESS;
    return opened && libraryPassed && facts.error.empty() && problems.empty() && interruptedBy.empty();
}

Verdict TargetResult::Judge() const {
    if (!interruptedBy.empty()) return Verdict::kInterrupted;
    if (!Succeeded()) return Verdict::kFail;
    return confirmed ? Verdict::kPass : Verdict::kUnconfirmed;
}

std::vector<std::string> TargetResult::AllProblems() const {
    std::vector<std::string> all;
    if (!openError.empty()) all.push_back(openError);
    // A stopped test's code tells of the stop, not of the printer.
    if (opened && !interruptedBy.empty()) all.push_back("interrupted: " + linkError);
    if (opened && test != Command::kStatus && code != MORVANE_RESULT_SUCCESS && interruptedBy.empty()) {
        const ResultInfo& info = DescribeResult(code);
        all.push_back(std::string(info.meaning) + (linkError.empty() ? "" : " (" + linkError + ")"));
    }
    if (!facts.error.empty()) all.push_back(facts.error);
    all.insert(all.end(), problems.begin(), problems.end());
    return all;
}

const std::string& TargetResult::Error() const {
    if (!openError.empty()) return openError;
    if (!facts.error.empty()) return facts.error;
    if (linkError.empty() && !problems.empty()) return problems.front();
    return linkError;
}

}  // namespace morvane::cli
