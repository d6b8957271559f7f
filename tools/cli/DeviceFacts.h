// What the system tells of who uses a device: processes that hold it open,
// print spooler queues that point at it, serial line lock files.
#pragma once

#include <string>
#include <vector>

namespace morvane::cli {

struct Holder {
    int pid = 0;
    std::string command;  // the process's name
};

// The processes with `path` open, from /proc/*/fd; `unseen` is set when some
// processes could not be looked at (those of other users, without root).
std::vector<Holder> HoldersOf(const std::string& path, bool* unseen);

// The queues of a spooler configuration (printers.conf: <Printer NAME> ...
// DeviceURI URI ... </Printer>) whose device URI holds any of `keys`.
std::vector<std::string> QueuesPointingAt(const std::string& configuration, const std::vector<std::string>& keys);
// The spooler's configuration; false when there is none or it cannot be read.
bool ReadSpoolerConfiguration(std::string* text, std::string* path);

// The process that holds the lock file of serial port `path` (LCK..NAME in
// /run/lock or /var/lock); pid 0 when none is locked, -1 for a stale lock.
Holder SerialLockHolder(const std::string& path, std::string* lockFile);

}  // namespace morvane::cli
