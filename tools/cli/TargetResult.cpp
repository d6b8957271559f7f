#include "cli/TargetResult.h"

#include "morvane/morvane.h"

namespace morvane::cli {

bool TargetResult::Succeeded() const {
    return opened && code == MORVANE_RESULT_SUCCESS && facts.error.empty();
}

const std::string& TargetResult::Error() const {
    if (!openError.empty()) return openError;
    if (!facts.error.empty()) return facts.error;
    return linkError;
}

}  // namespace morvane::cli
