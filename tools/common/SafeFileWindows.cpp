// The safe files with the Windows calls: a new file is made with _O_EXCL, so
// nothing already at the name is written through, and a replacement is
// written under a temporary name and moved into place once whole. A
// symbolic link needs a privilege there that this command does not ask for,
// so links are not what the checks are about.
#include "common/SafeFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace morvane::tool {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr int kNewFileFlags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
constexpr int kTemporaryTries = 100;

std::atomic<unsigned> temporaryCounter{0};

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string DirectoryOf(const std::string& path) {
    const size_t slash = LastSeparator(path);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenNew(const std::string& name) { return _open(name.c_str(), kNewFileFlags, _S_IREAD | _S_IWRITE); }

// A name no one else uses, made with _O_EXCL so a planted one is stepped
// over.
int CreateTemporary(const std::string& directory, const std::string& base, std::string* name) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", long(_getpid()), temporaryCounter.fetch_add(1));
        *name = directory + "/." + base + suffix;
        const int fd = OpenNew(*name);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool CanCreateIn(const std::string& directory, std::string* why) {
    std::string probe;
    const int fd = CreateTemporary(directory, "morvane-probe", &probe);
    if (fd < 0) {
        *why = "cannot create files in " + directory + ": " + std::strerror(errno);
        return false;
    }
    _close(fd);
    _unlink(probe.c_str());
    return true;
}

// What is at `path`: none, a directory, or a file; a device name (NUL, COM1)
// is neither a directory nor a file on disk.
enum class Found { kNothing, kDirectory, kFile, kOther };

Found What(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Found::kNothing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Found::kDirectory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Found::kOther;
    return Found::kFile;
}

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

class CSafeFile::CBuffer : public std::streambuf {
public:
    explicit CBuffer(CSafeFile& owner) : owner(owner) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return owner.Write(&byte, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        return owner.Write(bytes, size_t(count)) ? count : 0;
    }

private:
    CSafeFile& owner;
    friend class CSafeFile;
    std::vector<char> pending;
};

CSafeFile::CSafeFile() : buffer(std::make_unique<CBuffer>(*this)), stream(std::make_unique<std::ostream>(buffer.get())) {}

CSafeFile::~CSafeFile() {
    if (fd < 0) return;
    if (temporary.empty()) {
        Drain();
        _close(fd);
    } else {
        _close(fd);
        _unlink(temporary.c_str());
    }
}

bool CSafeFile::Fail(const char* action, int code) {
    if (!error.empty()) return false;
    error = std::string(action) + " " + path + ": " + std::strerror(code);
    cause = code;
    return false;
}

bool CSafeFile::Open(const std::string& target, Mode how) {
    if (fd >= 0) Discard();
    path = target;
    mode = how;
    temporary.clear();
    error.clear();
    cause = 0;
    buffer->pending.clear();
    stream->clear();
    if (path.empty()) return Fail("creating", ENOENT);
    if (mode == Mode::kCreateNew) {
        fd = OpenNew(path);
        if (fd < 0) return Fail("creating", errno);
        return true;
    }
    fd = CreateTemporary(DirectoryOf(path), BaseOf(path), &temporary);
    if (fd < 0) {
        temporary.clear();
        return Fail("creating", errno);
    }
    return true;
}

bool CSafeFile::IsOpen() const { return fd >= 0; }

std::ostream& CSafeFile::Stream() { return *stream; }

bool CSafeFile::Write(const void* bytes, size_t count) {
    if (fd < 0 || !error.empty()) return false;
    std::vector<char>& pending = buffer->pending;
    const char* from = static_cast<const char*>(bytes);
    pending.insert(pending.end(), from, from + count);
    return pending.size() < kBufferBytes || Drain();
}

bool CSafeFile::Flush() { return fd >= 0 && error.empty() && Drain(); }

bool CSafeFile::Drain() {
    std::vector<char>& pending = buffer->pending;
    size_t done = 0;
    while (done < pending.size() && error.empty()) {
        const size_t left = std::min<size_t>(pending.size() - done, INT_MAX);
        const int n = _write(fd, pending.data() + done, static_cast<unsigned>(left));
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            Fail("writing", errno);
        } else if (n == 0) {
            Fail("writing", EIO);
        }
    }
    pending.clear();
    return error.empty();
}

bool CSafeFile::CloseChecked() {
    Drain();
    const int closed = _close(fd);
    fd = -1;
    if (closed != 0) Fail("writing", errno);
    return error.empty();
}

bool CSafeFile::Commit() {
    if (fd < 0) return error.empty() ? Fail("writing", EBADF) : false;
    if (!CloseChecked()) {
        if (!temporary.empty()) _unlink(temporary.c_str());
        temporary.clear();
        return false;
    }
    if (temporary.empty()) return true;
    const std::string made = std::exchange(temporary, {});
    const Found there = What(path);
    if (there != Found::kNothing && there != Found::kFile) {
        _unlink(made.c_str());
        error = "writing " + path + ": not a regular file";
        cause = EEXIST;
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when a file is there.
    const DWORD flags = mode == Mode::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExA(made.c_str(), path.c_str(), flags)) {
        const int code = ErrnoOf(GetLastError());
        _unlink(made.c_str());
        return Fail("writing", code);
    }
    return true;
}

void CSafeFile::Discard() {
    if (fd < 0) return;
    _close(fd);
    fd = -1;
    buffer->pending.clear();
    _unlink(temporary.empty() ? path.c_str() : temporary.c_str());
    temporary.clear();
}

bool CheckOutputFile(const std::string& path, std::string* why) {
    if (path.empty()) {
        *why = "an empty file name";
        return false;
    }
    switch (What(path)) {
        case Found::kDirectory:
            *why = path + " is a directory";
            return false;
        case Found::kOther:
            *why = path + " is not a regular file";
            return false;
        case Found::kNothing:
        case Found::kFile:
            break;
    }
    if (path.back() == '/' || path.back() == '\\') {
        *why = path + " is a directory";
        return false;
    }
    return CanCreateIn(DirectoryOf(path), why);
}

bool PrepareOutputDirectory(const std::string& path, std::string* why) {
    if (path.empty()) {
        *why = "an empty directory name";
        return false;
    }
    std::error_code made;
    std::filesystem::create_directories(path, made);
    switch (What(path)) {
        case Found::kDirectory:
            return CanCreateIn(path, why);
        case Found::kNothing:
            *why = "cannot create " + path + ": " + (made ? made.message() : std::string("no such directory"));
            return false;
        default:
            *why = path + " is not a directory";
            return false;
    }
}

bool RemoveOldFile(const std::string& path, int* cause) {
    if (What(path) != Found::kFile) return true;
    if (_unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *cause = errno;
    return false;
}

}  // namespace morvane::tool
