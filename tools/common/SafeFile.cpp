/*
 * Buffers what a run writes and puts it at its final name only once it is complete, with checks to
 * run beforehand. Open() picks the route by mode: the path itself, a temporary beside it, or a
 * copy of standard output. Write() and Stream() both fill one pending vector, which Drain()
 * empties into the descriptor. Commit() drains, closes and then moves the temporary into place.
 * The first error recorded blocks later writes until the next Open(), and a negative descriptor
 * marks an object with nothing left to finish or undo.
 */
#include "common/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/ChoiceList.h"
#include "common/SafeFileSystem.h"

namespace morvane::tool {
namespace {

using safefile::Found;

constexpr size_t kBufferBytes = 64 * 1024;
constexpr int kTemporaryTries = 100;

// Shared by the whole process, so two files open at once for the same base name still get
// different temporaries.
std::atomic<unsigned> temporaryCounter{0};

using safefile::BaseOf;
using safefile::DirectoryOf;

size_t LastSeparator(const std::string& path) { return path.find_last_of(safefile::kSeparators); }

// A base name past this length gets a temporary no longer than itself.
constexpr size_t kLongName = 96;

// ".BASE.PID.N.tmp" beside the file; for a long name exactly as long as the
// name itself (its head, then '~'), so that a name the system takes is never
// refused for its temporary's sake, and making the temporary proves that
// the name fits.
std::string TemporaryName(const std::string& base, const std::string& suffix) {
    if (base.size() <= kLongName) return "." + base + suffix;
    // For a 200-byte base and the 11-byte suffix ".1234.0.tmp", room is 188, and 1 + 188 + 11
    // gives 200 again. It cannot wrap below zero: the base has at least 97 bytes here and the
    // suffix at most 47.
    const size_t room = base.size() - suffix.size() - 1;
    // If the cut would fall inside a UTF-8 character, keep moves back to that character's start
    // and '~' fills the gap, so the length stays exact.
    size_t keep = room;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    return "." + base.substr(0, keep) + std::string(room - keep, '~') + suffix;
}

// A name no one else uses, made new so a planted one is stepped over; the
// umask applies as to any new file.
int CreateTemporary(const std::string& directory, const std::string& base, std::string* name) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", safefile::ProcessId(), temporaryCounter.fetch_add(1));
        *name = directory + "/" + TemporaryName(base, suffix);
        const int fd = safefile::OpenNew(*name);
        // Only a name already taken is worth another try, and the counter has moved on by then.
        // Any other failure goes straight back with its errno for the caller to report.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes and removes the temporary a file named `base` would be written
// under, or one of the probe's name for a directory to fill.
bool CanCreateIn(const std::string& directory, const std::string& base, std::string* why) {
    std::string probe;
    const int fd = CreateTemporary(directory, base, &probe);
    if (fd < 0) {
        *why = errno == ENAMETOOLONG
                   ? "the name " + Excerpt(directory + "/" + base) + " is longer than this system takes"
                   : "cannot create files in " + directory + ": " + std::strerror(errno);
        return false;
    }
    safefile::CloseFile(fd);
    safefile::RemoveFile(probe);
    return true;
}

}  // namespace

namespace safefile {

std::string DirectoryOf(const std::string& path) {
    const size_t slash = LastSeparator(path);
    if (slash == std::string::npos) return ".";
    // For "/a.png" the separator is at 0, so it is kept as the directory "/" rather than leaving
    // an empty string; "out/a.png" gives "out".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace safefile

// Sets no put area, so characters sent to the stream reach Write() at once and keep their order
// with direct Write() calls.
class CSafeFile::CBuffer : public std::streambuf {
public:
    explicit CBuffer(CSafeFile& owner) : owner(owner) {}

protected:
    int_type overflow(int_type c) override {
        // An eof argument carries no character to store, so it is answered with success.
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

// The stream holds a plain pointer to the buffer, so the buffer must be declared first: it is then
// built before the stream and destroyed after it.
CSafeFile::CSafeFile()
    : buffer(std::make_unique<CBuffer>(*this)), stream(std::make_unique<std::ostream>(buffer.get())) {}

CSafeFile::~CSafeFile() {
    if (fd < 0) return;
    if (mode == Mode::kStandardOutput) {
        safefile::CloseFile(fd);
    } else if (temporary.empty()) {
        // Sends the buffered tail of a kCreateNew file. The other modes drop theirs, which is how
        // uncommitted standard output sends nothing.
        Drain();
        safefile::CloseFile(fd);
    } else {
        safefile::CloseFile(fd);
        safefile::RemoveFile(temporary);
    }
}

bool CSafeFile::Fail(const char* action, int code) {
    // Keeps the first cause: a close that fails after a failed write must not replace the write's
    // error.
    if (!error.empty()) return false;
    error = std::string(action) + " " + path + ": " + std::strerror(code);
    cause = code;
    return false;
}

bool CSafeFile::Open(const std::string& target, Mode how) {
    // Must come before the assignments below, since Discard() finds the earlier file by the old
    // path, mode and temporary. Unlike the destructor, this removes an uncommitted kCreateNew
    // file.
    if (fd >= 0) Discard();
    path = target;
    mode = how;
    temporary.clear();
    error.clear();
    cause = 0;
    buffer->pending.clear();
    stream->clear();
    if (mode == Mode::kStandardOutput) {
        fd = safefile::DuplicateStandardOutput();
        return fd >= 0 || Fail("writing", errno);
    }
    if (path.empty()) return Fail("creating", ENOENT);
    if (mode == Mode::kCreateNew) {
        fd = safefile::OpenNew(path);
        if (fd < 0) return Fail("creating", errno);
        return true;
    }
    // The temporary goes in the target's own directory because a rename cannot cross file systems.
    fd = CreateTemporary(DirectoryOf(path), BaseOf(path), &temporary);
    if (fd < 0) {
        // CreateTemporary leaves the last name it tried here, and that is not a file this object
        // made.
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
    // Standard output is never drained here, so its buffer grows with the whole output.
    return pending.size() < kBufferBytes || mode == Mode::kStandardOutput || Drain();
}

bool CSafeFile::Flush() { return fd >= 0 && error.empty() && (mode == Mode::kStandardOutput || Drain()); }

bool CSafeFile::Drain() {
    std::vector<char>& pending = buffer->pending;
    size_t done = 0;
    while (done < pending.size() && error.empty()) {
        const long n = safefile::WriteSome(fd, pending.data() + done, pending.size() - done);
        if (n > 0) {
            // A write may take only part of the bytes, so the loop goes on from there; EINTR
            // matches no branch and simply tries again.
            done += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            Fail("writing", errno);
        } else if (n == 0) {
            // A count of 0 is made an error, or the loop could spin forever.
            Fail("writing", EIO);
        }
    }
    pending.clear();
    return error.empty();
}

bool CSafeFile::CloseChecked() {
    Drain();
    const int lost = safefile::CloseFile(fd);
    // Cleared even when the close failed, so the same number, perhaps reused by then, is not
    // closed twice.
    fd = -1;
    if (lost != 0) Fail("writing", lost);
    return error.empty();
}

bool CSafeFile::Commit() {
    // A second Commit(), or one after Discard(), fails with EBADF unless an earlier error already
    // stands.
    if (fd < 0) return error.empty() ? Fail("writing", EBADF) : false;
    if (!CloseChecked()) {
        if (!temporary.empty()) safefile::RemoveFile(temporary);
        temporary.clear();
        return false;
    }
    if (temporary.empty()) return true;
    const std::string made = std::exchange(temporary, {});
    const Found there = safefile::What(path, false);
    // A rename would replace a device node or a pipe as readily as a file, so those are refused
    // first. A regular file passes even for kPublishNew, where PlaceFile does the refusing.
    if (there != Found::kNothing && there != Found::kFile) {
        safefile::RemoveFile(made);
        error = "writing " + path + ": not a regular file";
        cause = EEXIST;
        return false;
    }
    if (const int code = safefile::PlaceFile(made, path, mode == Mode::kReplace); code != 0) {
        safefile::RemoveFile(made);
        return Fail("writing", code);
    }
    return true;
}

void CSafeFile::Discard() {
    if (fd < 0) return;
    // Closed before it is removed, as Windows does not delete a file that is still open this way.
    safefile::CloseFile(fd);
    fd = -1;
    buffer->pending.clear();
    if (mode == Mode::kStandardOutput) return;
    safefile::RemoveFile(temporary.empty() ? path : temporary);
    temporary.clear();
}

bool CheckOutputFile(const std::string& path, std::string* why) {
    if (path.empty()) {
        *why = "an empty file name";
        return false;
    }
    switch (safefile::What(path, false)) {
    case Found::kDirectory: *why = path + " is a directory"; return false;
    case Found::kOther: *why = path + " is not a regular file"; return false;
    case Found::kNothing:
    case Found::kFile: break;
    }
    // Catches a name such as "new/" where nothing exists yet: its base name would be empty.
    if (LastSeparator(path) == path.size() - 1) {
        *why = path + " is a directory";
        return false;
    }
    return CanCreateIn(DirectoryOf(path), BaseOf(path), why);
}

bool PrepareOutputDirectory(const std::string& path, std::string* why) {
    if (path.empty()) {
        *why = "an empty directory name";
        return false;
    }
    std::error_code made;
    // The error is not acted on here; what is at the path afterwards decides, and a link to a
    // directory is accepted.
    std::filesystem::create_directories(path, made);
    switch (safefile::What(path, true)) {
    case Found::kDirectory: return CanCreateIn(path, "morvane-probe", why);
    case Found::kNothing:
        *why = "cannot create " + path + ": " + (made ? made.message() : std::string(std::strerror(errno)));
        return false;
    default: *why = path + " is not a directory"; return false;
    }
}

bool RemoveOldFile(const std::string& path, int* cause) {
    if (safefile::What(path, false) != Found::kFile) return true;
    const int code = safefile::RemoveFile(path);
    // ENOENT means the file went away after the look above, which is the result wanted.
    if (code == 0 || code == ENOENT) return true;
    *cause = code;
    return false;
}

}  // namespace morvane::tool
