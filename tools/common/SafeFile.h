// Files the tools write, made so that nothing planted in their place is
// written through and nothing half-written is ever left under the final
// name: a capture or a listing is created new beside whatever is there, a
// picture or a record is written under a temporary name in its directory
// and renamed into place once whole. Every write and the close are
// checked; the first failure sticks, with the path and the cause.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace morvane::tool {

class CSafeFile {
public:
    enum class Mode {
        // Created at the path itself, O_EXCL | O_NOFOLLOW: fails when
        // anything is there, a dangling link included. What was written is
        // kept even if the writing fails later.
        kCreateNew,
        // Written under a temporary name and renamed over the path by
        // Commit(); the path may hold a regular file (or a link, which is
        // replaced, not followed), never a directory or a device.
        kReplace,
        // As kReplace, but Commit() fails when anything is at the path.
        kPublishNew,
        // Standard output, `path` naming it in messages: everything is kept
        // until Commit() writes it out, so a failure before then sends
        // nothing.
        kStandardOutput,
    };

    CSafeFile();
    // Uncommitted: the temporary name is removed; a kCreateNew file is
    // closed and kept.
    ~CSafeFile();
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    bool Open(const std::string& path, Mode mode);
    // Buffered; false once anything has failed.
    bool Write(const void* bytes, size_t count);
    // The same writes as a stream, for text.
    std::ostream& Stream();
    // Writes out what is buffered, for a file read while it grows (a trace);
    // false once anything has failed.
    bool Flush();
    // Flushes, closes and, for a temporary name, puts the file in place.
    bool Commit();
    // Removes what Open made, unless it was committed.
    void Discard();

    bool IsOpen() const;
    bool Ok() const { return error.empty(); }
    // "writing PATH: CAUSE"; empty while all is well.
    const std::string& Error() const { return error; }
    // The errno of the first failure; 0 while all is well.
    int Cause() const { return cause; }
    const std::string& Path() const { return path; }

private:
    class CBuffer;

    bool Fail(const char* action, int code);
    bool Drain();
    bool CloseChecked();

    std::string path;
    std::string temporary;  // empty for kCreateNew
    Mode mode = Mode::kCreateNew;
    int fd = -1;
    std::string error;
    int cause = 0;
    std::unique_ptr<CBuffer> buffer;
    std::unique_ptr<std::ostream> stream;
};

// Checks made before a run starts, so a bad name is a usage error rather
// than a result lost at the end. False with the reason.
//
// A file to be written: a name, not a directory nor a device, in a directory
// this process can create files in.
bool CheckOutputFile(const std::string& path, std::string* why);
// A directory to fill: made if missing, then one this process can create
// files in.
bool PrepareOutputDirectory(const std::string& path, std::string* why);

// Removes a regular file, or a link (not what it points to), at `path`, for a
// file that is then made new there; true when none is left, false with the
// errno in `*cause`. Anything else at the path is left for the creation to
// refuse.
bool RemoveOldFile(const std::string& path, int* cause);

}  // namespace morvane::tool
