/*
 * Chooses the file for the run history and makes the directories above it. DefaultHistoryPath
 * takes a base directory from the environment, adds the program's own and has MakeDirectories
 * create what is missing; `path` is written only on success.
 */
#include "history/HistoryPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace morvane::history {
namespace {

// Each missing directory of `path` made, private to the user.
bool MakeDirectories(const std::string& path, std::string* error) {
    // The search starts at 1 to pass over the root slash: /a/b makes /a first, then, with no slash
    // left, the whole path, and stops.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat there {};
    // mkdir also reports EEXIST for a plain file of that name, so the end of the path is checked
    // to be a directory.
    if (stat(path.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) {
        *error = path + " is not a directory";
        return false;
    }
    return true;
}

}  // namespace

bool DefaultHistoryPath(std::string* path, std::string* error) {
    // The desktop base directory rules ignore a relative value, as if it were not set.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string directory;
    if (state != nullptr && state[0] == '/') {
        directory = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            *error = "no place for the history: neither XDG_STATE_HOME nor HOME names a directory";
            return false;
        }
        directory = std::string(home) + "/.local/state";
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    directory += "/morvane";
    if (!MakeDirectories(directory, error)) return false;
    *path = directory + "/history.sqlite3";
    return true;
}

}  // namespace morvane::history
