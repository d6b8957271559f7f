// The help the command prints, made from its tables.
#pragma once

#include <string>
#include <string_view>

#include "cli/CommandLine.h"

namespace morvane::cli {

// The help of one command, or the overview for Command::kNone.
std::string HelpText(Command command);

// One item of a help list: the term from `indent`, its description from
// column 24, wrapped at word ends before column 96.
std::string HelpItem(std::string_view term, std::string_view description, size_t indent = 2);

}  // namespace morvane::cli
