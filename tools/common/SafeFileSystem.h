// The few system calls under the safe files, one file a system:
// SafeFilePosix.cpp and SafeFileWindows.cpp. The rules (what may be
// replaced, how a failure is told) are written once, in SafeFile.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace morvane::tool::safefile {

// What is at a path. A link counts as a file unless followed: it is
// replaced or removed, never written through.
enum class Found { kNothing, kDirectory, kFile, kOther };
Found What(const std::string& path, bool followLinks);

// The characters that end a directory's part of a path.
extern const char* const kSeparators;

// Creates the file new, never through anything already at the name: a
// descriptor, or -1 with errno.
int OpenNew(const std::string& name);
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
