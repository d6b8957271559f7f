// morvane doctor: the checks a support engineer would make on a printer
// that cannot be reached, each with a verdict and what to do.
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "cli/SurveyResult.h"

namespace morvane::cli {

// The checks of one target, then what the printer says to its status
// requests over `link` (a serial line at its rate, then at the usual ones);
// false with a usage error (a malformed ID, more than one USB printer that
// fits).
bool DoctorTarget(const TargetRequest& request, const LinkOptions& link, DoctorReport* report, std::string* error);

// Returns the exit status.
int RunDoctor(const Invocation& invocation);

}  // namespace morvane::cli
