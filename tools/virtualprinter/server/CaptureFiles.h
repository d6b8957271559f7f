// The emulator's folder of captures: NNN.bin, NNN.txt and NNN.png for each
// connection that sent anything, numbered in the order of their first byte.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <mutex>
#include <optional>
#include <string>

#include "common/SafeFile.h"

namespace morvane::vp {

// Which file a capture's notes are, as they were closed, so that a line
// added later goes to that file and nowhere else: a file put in its place
// has another inode, or, reusing the inode, another size or time.
struct NotesFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

class CCaptureFiles {
public:
    explicit CCaptureFiles(std::string directory) : directory(std::move(directory)) {}

    // Takes the next free number by creating its capture and its notes: a
    // number with a file of its own already there, planted or left by an
    // earlier run, is stepped over. Null when no capture could be made,
    // with the reason in `error`; `notes` stays closed, with the reason in
    // its own error, when only the notes could not be made.
    std::optional<std::string> Reserve(tool::CSafeFile& capture, tool::CSafeFile& notes, std::string* error);

    // The notes just committed at `path`, as AddLine will know them; an
    // empty path when they cannot be looked at.
    static NotesFile Closed(const std::string& path);

    // Adds a line (or lines, between newlines) to notes already closed:
    // through no link, into no file but the one made for them, once, since
    // the file is known as it was closed; false with the path and cause.
    static bool AddLine(const NotesFile& notes, const std::string& line, std::string* error);

    const std::string& Directory() const { return directory; }

private:
    std::string directory;
    std::mutex mutex;
    unsigned nextNumber = 1;
};

}  // namespace morvane::vp
