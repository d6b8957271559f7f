// The build without the history (Windows): --history says so.
#include "cli/ResultHistory.h"

namespace morvane::cli {

struct CResultHistory::State {};

CResultHistory::CResultHistory() = default;

CResultHistory::~CResultHistory() = default;

bool CResultHistory::Open(size_t, std::string* error) {
    *error = "the history is not part of this build";
    return false;
}

void CResultHistory::Keep(const TargetResult&) {}

std::string CResultHistory::Failure() const { return {}; }

}  // namespace morvane::cli
