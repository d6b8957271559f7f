// The safe files with the POSIX calls: O_EXCL | O_NOFOLLOW, so a planted
// file or link is never written through, and a rename that refuses to
// replace for a name that must stay new.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/SafeFileSystem.h"

namespace morvane::tool::safefile {

const char* const kSeparators = "/";

Found What(const std::string& path, bool followLinks) {
    struct stat there {};
    if ((followLinks ? stat(path.c_str(), &there) : lstat(path.c_str(), &there)) != 0) return Found::kNothing;
    if (S_ISDIR(there.st_mode)) return Found::kDirectory;
    if (S_ISREG(there.st_mode) || S_ISLNK(there.st_mode)) return Found::kFile;
    return Found::kOther;
}

bool Identify(const std::string& path, bool followLinks, FileIdentity* out) {
    struct stat there {};
    if ((followLinks ? stat(path.c_str(), &there) : lstat(path.c_str(), &there)) != 0) return false;
    *out = {static_cast<uint64_t>(there.st_dev), static_cast<uint64_t>(there.st_ino)};
    return true;
}

int OpenNew(const std::string& name) {
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int DuplicateStandardOutput() { return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); }

long WriteSome(int fd, const char* bytes, size_t count) { return long(write(fd, bytes, count)); }

int CloseFile(int fd) { return close(fd) != 0 && errno != EINTR ? errno : 0; }

int RemoveFile(const std::string& name) { return unlink(name.c_str()) == 0 ? 0 : errno; }

long ProcessId() { return long(getpid()); }

int PlaceFile(const std::string& made, const std::string& path, bool replace) {
    int placed = 0;
    if (replace) {
        placed = rename(made.c_str(), path.c_str());
    } else {
        placed = renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        // File systems without the flag still refuse to link over a name.
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            placed = link(made.c_str(), path.c_str());
            if (placed == 0) unlink(made.c_str());
        }
    }
    return placed == 0 ? 0 : errno;
}

}  // namespace morvane::tool::safefile
