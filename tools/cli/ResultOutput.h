// The one place a target's result becomes text or JSON.
#pragma once

#include <cstdio>
#include <string>

#include "cli/TargetResult.h"

namespace morvane::cli {

// The summary line and the target's own lines, each ending in a newline and
// starting with the label; empty for a target that did not open.
std::string ResultText(const TargetResult& result);

// One JSON object on one line, without the newline.
std::string ResultJson(const TargetResult& result);

// The messages of `result` to `errors`, then the result itself to `out`.
void WriteResult(const TargetResult& result, bool json, std::FILE* out, std::FILE* errors);

}  // namespace morvane::cli
