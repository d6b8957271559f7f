// The safe files with the Windows calls: a new file is made with _O_EXCL, so
// nothing already at the name is written through, and a replacement is
// moved into place once whole. A symbolic link needs a privilege there that
// this command does not ask for, so links are not what the checks are about.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "common/SafeFileSystem.h"

namespace morvane::tool::safefile {
namespace {

int ErrnoOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

}  // namespace

const char* const kSeparators = "/\\";

// A device name (NUL, COM1) is neither a directory nor a file on disk.
Found What(const std::string& path, bool) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = ErrnoOf(GetLastError());
        return Found::kNothing;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Found::kDirectory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Found::kOther;
    return Found::kFile;
}

// The volume and the file's index on it, for directories too.
bool Identify(const std::string& path, bool followLinks, FileIdentity* out) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return false;
    *out = {information.dwVolumeSerialNumber, (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    return true;
}

int OpenNew(const std::string& name) {
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// In binary mode: a picture's bytes pass as they are.
int DuplicateStandardOutput() {
    const int fd = _dup(1);
    if (fd >= 0) _setmode(fd, _O_BINARY);
    return fd;
}

long WriteSome(int fd, const char* bytes, size_t count) {
    return _write(fd, bytes, static_cast<unsigned>(std::min<size_t>(count, INT_MAX)));
}

int CloseFile(int fd) { return _close(fd) != 0 ? errno : 0; }

int RemoveFile(const std::string& name) { return _unlink(name.c_str()) == 0 ? 0 : errno; }

long ProcessId() { return long(_getpid()); }

int PlaceFile(const std::string& made, const std::string& path, bool replace) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when a file is there.
    return MoveFileExA(made.c_str(), path.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) ? 0
                                                                                            : ErrnoOf(GetLastError());
}

}  // namespace morvane::tool::safefile
