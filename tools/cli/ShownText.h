// The facts of list and doctor as text output shows them (a target's
// result does the same as it is written): every text that came from
// outside (addresses and paths, what a device, a process or a spooler
// calls itself, the system's words about them) passed through
// tool::Printable, so that none of it can drive the terminal. JSON takes
// the facts as they are and escapes them by its own rules.
#pragma once

#include "cli/SurveyResult.h"

namespace morvane::cli {

FoundPrinter Shown(const FoundPrinter& printer);
DoctorReport Shown(const DoctorReport& report);

}  // namespace morvane::cli
