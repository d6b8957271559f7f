#include "cli/TargetResult.h"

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

const std::string& TargetResult::Error() const {
    if (!openError.empty()) return openError;
    if (!facts.error.empty()) return facts.error;
    if (linkError.empty() && !problems.empty()) return problems.front();
    return linkError;
}

}  // namespace morvane::cli
