// The build without the window (Windows): the command says so.
#include <cstdio>

#include "cli/WindowCommand.h"

namespace morvane::cli {

int RunUi(const Invocation&) {
    std::fprintf(stderr, "morvane: ui is not part of this build\n");
    return 2;
}

}  // namespace morvane::cli
