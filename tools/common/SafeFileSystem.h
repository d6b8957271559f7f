// The few system calls under the safe files, one file a system:
// SafeFilePosix.cpp and SafeFileWindows.cpp. The rules (what may be
// replaced, how a failure is told) are written once, in SafeFile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane::tool::safefile {

// What is at a path. A link counts as a file unless followed: it is
// replaced or removed, never written through.
enum class Found { kNothing, kDirectory, kFile, kOther };
Found What(const std::string& path, bool followLinks);

// A file as the system tells files apart, whatever name reaches it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
};
// Which file or directory is at `path` (at a link itself unless followed);
// false when nothing is there.
bool Identify(const std::string& path, bool followLinks, FileIdentity* out);

// The characters that end a directory's part of a path.
extern const char* const kSeparators;
// The directory of a path ("." for a bare name) and the name in it; in
// SafeFile.cpp, the same on every system.
std::string DirectoryOf(const std::string& path);
std::string BaseOf(const std::string& path);

// Creates the file new, never through anything already at the name: a
// descriptor, or -1 with errno.
int OpenNew(const std::string& name);
// A descriptor of this process's standard output, or -1 with errno.
int DuplicateStandardOutput();
// Part of the bytes: the count, 0 when nothing could be written, -1 with
// errno (EINTR to try again).
long WriteSome(int fd, const char* bytes, size_t count);
// 0, or the errno of a close that lost data.
int CloseFile(int fd);
// 0, or the errno of the failure.
int RemoveFile(const std::string& name);
long ProcessId();
// Moves the finished temporary file `made` to `path`, over a file there only
// when `replace`: 0, or the errno of the failure.
int PlaceFile(const std::string& made, const std::string& path, bool replace);

}  // namespace morvane::tool::safefile
