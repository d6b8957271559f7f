// What a command checks once all its arguments are in, and the defaults
// that depend on them.
#pragma once

#include <string>

#include "cli/CommandTable.h"

namespace morvane::cli {

// print and status; drawer also needs its number.
bool FinishTests(const Seen& seen, Invocation* out, std::string* error);
// status also takes --format and --output.
bool FinishStatus(const Seen& seen, Invocation* out, std::string* error);
bool FinishDrawer(const Seen& seen, Invocation* out, std::string* error);
bool FinishRender(const Seen& seen, Invocation* out, std::string* error);
bool FinishDecode(const Seen& seen, Invocation* out, std::string* error);
// The window takes a targets file's printers beside those it finds.
bool FinishUi(const Seen& seen, Invocation* out, std::string* error);

// Whether the page goes to standard output (--png - of print or render),
// where the command's own lines then give way to it.
bool PageGoesToStandardOutput(const Invocation& invocation);

}  // namespace morvane::cli
