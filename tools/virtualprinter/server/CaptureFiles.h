// The emulator's folder of captures: NNN.bin, NNN.txt and NNN.png for each
// connection that sent anything, numbered in the order of their first byte.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

#include "common/SafeFile.h"

namespace morvane::vp {

// Which file a capture's notes were made as, so that a line added after
// they were closed goes to that file and nowhere else.
struct NotesFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

class CCaptureFiles {
public:
    explicit CCaptureFiles(std::string directory) : directory(std::move(directory)) {}

    // Takes the next free number by creating its capture and its notes: a
    // number with a file of its own already there, planted or left by an
    // earlier run, is stepped over. Null when no capture could be made,
    // with the reason in `error`; `notes` stays closed, with the reason in
    // its own error, when only the notes could not be made.
    std::optional<std::string> Reserve(tool::CSafeFile& capture, tool::CSafeFile& notes, NotesFile* made,
                                       std::string* error);

    // Adds a line to notes already closed: through no link, into no file
    // but the one made for them; false with the path and cause.
    static bool AddLine(const NotesFile& notes, const std::string& line, std::string* error);

    const std::string& Directory() const { return directory; }

private:
    std::string directory;
    std::mutex mutex;
    unsigned nextNumber = 1;
};

}  // namespace morvane::vp
