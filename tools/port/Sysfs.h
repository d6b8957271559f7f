// Reading what the kernel tells of its devices under /sys, and the
// directories of /dev and /proc, the way umockdev's test beds can stand in
// for them.
#pragma once

#include <string>
#include <vector>

namespace morvane::tool {

// The first line of a sysfs attribute, without its newline; empty when absent.
std::string SysfsLine(const std::string& path);
// The last part of the symbolic link at `path` (a bound driver, a subsystem);
// empty when there is none.
std::string LinkedName(const std::string& path);
// The names in `directory`, without . and .., sorted; empty when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& directory);

}  // namespace morvane::tool
