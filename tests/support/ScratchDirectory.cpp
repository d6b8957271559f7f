#include "support/ScratchDirectory.h"

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

namespace morvane::test {

CScratchDirectory::CScratchDirectory() {
    const char* root = std::getenv("TEST_TMPDIR");
    std::string pattern = std::string(root != nullptr && root[0] != '\0' ? root : "/tmp/");
    if (pattern.back() != '/') pattern += '/';
    pattern += "morvane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory: " + pattern);
    path = pattern;
}

CScratchDirectory::~CScratchDirectory() {
    nftw(path.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return std::remove(file); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

}  // namespace morvane::test
