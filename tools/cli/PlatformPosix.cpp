#include "cli/Platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "port/StopRequest.h"

namespace morvane::cli::platform {
namespace {

std::string ProgramDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (length <= 0) return {};
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

const char* LibraryFileName() { return "libmorvane.so.1"; }

// Beside this program (a copy of both in one folder), the build tree next
// to it, the installed layout beside it, then the loader's search path.
std::vector<std::string> LibraryCandidates() {
    std::vector<std::string> candidates;
    const std::string here = ProgramDirectory();
    if (!here.empty()) {
        candidates.push_back(here + "/" + LibraryFileName());
        candidates.push_back(here + "/../../" + LibraryFileName());
        candidates.push_back(here + "/../lib/" + LibraryFileName());
    }
    candidates.push_back(LibraryFileName());
    return candidates;
}

const char* LibraryAdvice() {
    return "build it (cmake --build build --target morvane), install it, or name it with --library PATH";
}

void* OpenLibrary(const std::string& path, std::string* reason) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        *reason = text != nullptr ? text : "unknown reason";
    }
    return library;
}

void* FindFunction(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

bool IsFilePath(const std::string& path) {
    return path.find('/') != std::string::npos && access(path.c_str(), F_OK) == 0;
}

// The library exports no version call, so its version is read from the file
// the loader took: the real name behind the soname (libmorvane.so.1.0.0).
std::string LibraryVersion(const void* function, std::string* file) {
    Dl_info info{};
    if (dladdr(function, &info) == 0 || info.dli_fname == nullptr) return "unknown";
    char* real = realpath(info.dli_fname, nullptr);
    *file = real != nullptr ? real : info.dli_fname;
    free(real);
    const size_t so = file->rfind(".so.");
    return so == std::string::npos ? "unknown" : file->substr(so + 4);
}

void KeepRunningOnBrokenLinks() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void ShareAllocatorArenas() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

void StopOnInterrupt() { tool::CatchStopSignals(); }

bool ErrorsGoToTerminal() { return isatty(STDERR_FILENO) == 1; }

bool OutputGoesToTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// Linux's null device is character device 1:3, whatever its name.
bool IsNullDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) == 1 &&
           minor(info.st_rdev) == 3;
}

// The table only grows, so one descriptor at the highest number needed,
// closed again at once, leaves room for all below it. Without a standard
// descriptor to copy, or past the limit, the table grows as links open.
void ReserveDescriptors(size_t count) {
    rlimit limit{};
    if (count == 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) return;
    const rlim_t highest = std::min<rlim_t>({count, limit.rlim_cur - 1, static_cast<rlim_t>(INT_MAX)});
    for (int source = 0; source <= 2; ++source) {
        const int copy = fcntl(source, F_DUPFD_CLOEXEC, static_cast<int>(highest));
        if (copy < 0) continue;
        close(copy);
        return;
    }
}

}  // namespace morvane::cli::platform
