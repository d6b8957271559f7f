#include "common/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace morvane::tool {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int kTemporaryTries = 100;

std::atomic<unsigned> temporaryCounter{0};

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name no one else uses, made with O_EXCL so a planted one is stepped
// over; the umask applies as to any new file.
int CreateTemporary(const std::string& directory, const std::string& base, std::string* name) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", long(getpid()), temporaryCounter.fetch_add(1));
        *name = directory + "/." + base + suffix;
        const int fd = open(name->c_str(), kNewFileFlags, 0666);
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
    close(fd);
    unlink(probe.c_str());
    return true;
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
        close(fd);
    } else {
        close(fd);
        unlink(temporary.c_str());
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
        fd = open(path.c_str(), kNewFileFlags, 0666);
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
        const ssize_t n = write(fd, pending.data() + done, pending.size() - done);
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
    const int closed = close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) Fail("writing", errno);
    return error.empty();
}

bool CSafeFile::Commit() {
    if (fd < 0) return error.empty() ? Fail("writing", EBADF) : false;
    if (!CloseChecked()) {
        if (!temporary.empty()) unlink(temporary.c_str());
        temporary.clear();
        return false;
    }
    if (temporary.empty()) return true;
    const std::string made = std::exchange(temporary, {});
    struct stat there{};
    if (lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
        unlink(made.c_str());
        error = "writing " + path + ": not a regular file";
        cause = EEXIST;
        return false;
    }
    int placed = 0;
    if (mode == Mode::kReplace) {
        placed = rename(made.c_str(), path.c_str());
    } else {
        placed = renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        // File systems without the flag still refuse to link over a name.
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            placed = link(made.c_str(), path.c_str());
            if (placed == 0) unlink(made.c_str());
        }
    }
    if (placed != 0) {
        const int code = errno;
        unlink(made.c_str());
        return Fail("writing", code);
    }
    return true;
}

void CSafeFile::Discard() {
    if (fd < 0) return;
    close(fd);
    fd = -1;
    buffer->pending.clear();
    unlink(temporary.empty() ? path.c_str() : temporary.c_str());
    temporary.clear();
}

bool CheckOutputFile(const std::string& path, std::string* why) {
    if (path.empty()) {
        *why = "an empty file name";
        return false;
    }
    struct stat there{};
    if (lstat(path.c_str(), &there) == 0) {
        if (S_ISDIR(there.st_mode)) {
            *why = path + " is a directory";
            return false;
        }
        if (!S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
            *why = path + " is not a regular file";
            return false;
        }
    }
    if (path.back() == '/') {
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
    struct stat there{};
    if (stat(path.c_str(), &there) != 0) {
        *why = "cannot create " + path + ": " + (made ? made.message() : std::string(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(there.st_mode)) {
        *why = path + " is not a directory";
        return false;
    }
    return CanCreateIn(path, why);
}

bool RemoveOldFile(const std::string& path, int* cause) {
    struct stat there{};
    if (lstat(path.c_str(), &there) != 0 || (!S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode))) return true;
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *cause = errno;
    return false;
}

}  // namespace morvane::tool
