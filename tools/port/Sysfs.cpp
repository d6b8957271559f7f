/*
 * Reads device attributes, links and directories, turning a failure to open or read into an empty
 * result, so callers cannot tell a missing path from an empty one.
 */
#include "port/Sysfs.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace morvane::tool {

std::string SysfsLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string LinkedName(const std::string& path) {
    char target[1024];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    // readlink writes no terminator, so the string is built from the returned length.
    const std::string link(target, static_cast<size_t>(length));
    const size_t slash = link.rfind('/');
    // A target of "../../drivers/usblp" gives "usblp".
    return slash == std::string::npos ? link : link.substr(slash + 1);
}

std::vector<std::string> DirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    // readdir promises no order; sorting compares characters, so "1-10" comes before "1-2".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace morvane::tool
