// Whether what the command wrote reached standard output. Results that are
// lost (a full disk, a file size limit, /dev/full) make the run fail; a
// reader that went away (| head) ends the command quietly, as the standard
// tools end.
#pragma once

namespace morvane::cli {

// The exit status of a command whose reader went away: that of a process
// SIGPIPE ended, which the shell reports for the standard tools.
constexpr int kReaderGone = 128 + 13;

// A write to standard output failed with `error` (errno); the first is kept.
void NoteOutputLost(int error);
// The first such error, 0 while everything went out.
int OutputLost();

// Flushes and closes standard output at the command's end: `status`, or
// with output lost 1 and a message on standard error (kReaderGone and no
// message for a reader that went away).
int FinishOutput(int status);

}  // namespace morvane::cli
