// A directory of a test's own for the files it makes. It is made new under
// the test's temporary place (TEST_TMPDIR when set), so neither two tests
// at once nor two suites on one machine ever share a name, and it goes with
// everything in it at the end of the scope, read-only folders a test made
// included. MORVANE_TEST_KEEP keeps it, to look at what a test drew.
#pragma once

#include <filesystem>
#include <string>

namespace morvane::test {

class CScratchDirectory {
public:
    // `label` (no slash) starts the directory's name; throws
    // std::runtime_error when no directory can be made.
    explicit CScratchDirectory(const std::string& label = "test");
    ~CScratchDirectory();
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    const std::string& Path() const { return path; }
    // The path of `name` inside it.
    std::filesystem::path operator/(const std::string& name) const { return std::filesystem::path(path) / name; }

private:
    std::string path;
};

}  // namespace morvane::test
