// A directory of a test's own under TEST_TMPDIR (else /tmp), removed with
// everything in it when the test ends.
#pragma once

#include <string>

namespace morvane::test {

class CScratchDirectory {
public:
    CScratchDirectory();
    ~CScratchDirectory();
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

}  // namespace morvane::test
