// Where the runs are kept: the user's state directory, as the XDG base
// directories name it.
#pragma once

#include <string>

namespace morvane::history {

// $XDG_STATE_HOME/morvane/history.sqlite3, else ~/.local/state/morvane/...;
// the directories are made (only the user may read them). False with the
// reason when neither variable names an absolute directory or it cannot be
// made.
bool DefaultHistoryPath(std::string* path, std::string* error);

}  // namespace morvane::history
