#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

// A folder the test made unreadable or unwritable cannot be emptied: its
// owner's rights come back first, from the top down.
void GiveBackRights(const fs::path& directory) {
    std::error_code ignored;
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator entry(directory, ignored), end; entry != end; entry.increment(ignored)) {
        if (entry->symlink_status(ignored).type() == fs::file_type::directory) GiveBackRights(entry->path());
    }
}

}  // namespace

CScratchDirectory::CScratchDirectory(const std::string& label) {
    // TempDir() ends in a slash.
    std::string pattern = testing::TempDir() + "morvane-" + label + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory like " + pattern + ": " + std::strerror(errno));
    }
    path = pattern;
}

CScratchDirectory::~CScratchDirectory() {
    if (std::getenv("MORVANE_TEST_KEEP") != nullptr) {
        std::fprintf(stderr, "kept %s\n", path.c_str());
        return;
    }
    GiveBackRights(path);
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace morvane::test
