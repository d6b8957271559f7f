/*
 * Reserves numbered capture and notes files in one folder, and later appends text to notes that
 * were already closed. Reserve opens the pair for its caller to fill; once the notes are
 * committed, Closed records their identity, and AddLine compares that record with the file it
 * opens before writing. The next number is the only shared state that changes, and Reserve holds
 * the mutex while it does.
 */
#include "virtualprinter/server/CaptureFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace morvane::vp {
namespace {

using tool::CSafeFile;

// Numbers tried past ones taken by files already there, before giving up.
constexpr unsigned kNumberTries = 100000;

// Pads to at least three digits: 7 gives "007", 1000 gives "1000".
std::string NumberedName(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u", number);
    return name;
}

bool Exists(const std::string& path) {
    struct stat there {};
    // lstat looks at the name itself, so a link whose target is gone still counts as taken.
    return lstat(path.c_str(), &there) == 0;
}

}  // namespace

// Under one lock, so numbers follow the order of arrival.
std::optional<std::string> CCaptureFiles::Reserve(CSafeFile& capture, CSafeFile& notes, std::string* error) {
    std::lock_guard lock(mutex);
    for (unsigned tries = 0; tries < kNumberTries; ++tries) {
        // The number advances on every try: with 001.txt present, the first call moves on to 002.
        const std::string base = directory + "/" + NumberedName(nextNumber++);
        if (Exists(base + ".png") || Exists(base + ".txt")) continue;
        if (!capture.Open(base + ".bin", CSafeFile::Mode::kCreateNew)) {
            if (capture.Cause() == EEXIST) continue;
            *error = capture.Error();
            return std::nullopt;
        }
        // If the notes name was taken since the check above, the capture is dropped too, so both
        // files share one number.
        if (!notes.Open(base + ".txt", CSafeFile::Mode::kCreateNew)) {
            if (notes.Cause() == EEXIST) {
                capture.Discard();
                continue;
            }
            return base;
        }
        return base;
    }
    *error = "no free capture number in " + directory;
    return std::nullopt;
}

// Committed a moment ago by this process, in a folder it was given: what is
// at the name now is the file just closed.
NotesFile CCaptureFiles::Closed(const std::string& path) {
    struct stat there {};
    if (lstat(path.c_str(), &there) != 0 || !S_ISREG(there.st_mode)) return {};
    return {
        .path = path, .device = there.st_dev, .inode = there.st_ino, .size = there.st_size, .modified = there.st_mtim};
}

bool CCaptureFiles::AddLine(const NotesFile& notes, const std::string& line, std::string* error) {
    auto fail = [&](int cause) {
        *error = "writing " + notes.path + ": " + std::strerror(cause);
        return false;
    };
    if (notes.path.empty()) return true;  // the notes were never made
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader.
    const int fd = open(notes.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat there {};
    if (fstat(fd, &there) != 0) {
        // Saved first, because close may overwrite errno.
        const int cause = errno;
        close(fd);
        return fail(cause);
    }
    // Checked on the open descriptor, so the file compared is the file written, even if the name
    // changes meanwhile.
    if (!S_ISREG(there.st_mode) || there.st_nlink != 1 || there.st_dev != notes.device || there.st_ino != notes.inode ||
        there.st_size != notes.size || there.st_mtim.tv_sec != notes.modified.tv_sec ||
        there.st_mtim.tv_nsec != notes.modified.tv_nsec) {
        close(fd);
        *error = "writing " + notes.path + ": not the notes file the emulator made";
        return false;
    }
    const std::string text = line + "\n";
    size_t done = 0;
    // A write may take only part: if 4 of 10 bytes go out, the next starts at byte 4.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write of zero bytes sets no errno, so it is reported as EIO.
            const int cause = n < 0 ? errno : EIO;
            close(fd);
            return fail(cause);
        }
    }
    if (close(fd) != 0) return fail(errno);
    return true;
}

}  // namespace morvane::vp
