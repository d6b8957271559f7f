/*
 * Answers who else uses a device by reading what the system keeps on disk and in /proc, without
 * opening the device itself. Each function stands alone and keeps no state between calls. A
 * missing or unreadable source yields an empty or default result rather than an error, so callers
 * look at the extra out-parameters to learn how much was seen.
 */
#include "cli/DeviceFacts.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "port/Sysfs.h"

namespace morvane::cli {
namespace {

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<Holder> HoldersOf(const std::string& path, bool* unseen) {
    std::vector<Holder> holders;
    *unseen = false;
    // Compared as files, not as names: a device has other names (its
    // by-id links), and no realpath() is needed (umockdev's breaks).
    struct stat wanted {};
    // Without a device and inode number there is nothing to compare with, so a path that cannot be
    // examined reports no holders.
    if (stat(path.c_str(), &wanted) != 0) return holders;
    const int self = getpid();
    for (const std::string& process : tool::DirectoryEntries("/proc")) {
        // This process is left out, so a descriptor of its own is not reported as somebody else's.
        if (!IsNumber(process) || std::atoi(process.c_str()) == self) continue;
        const std::string fdDirectory = "/proc/" + process + "/fd";
        // A process that ended since /proc was listed fails here too, but with another errno, so
        // it does not count as unseen.
        if (access(fdDirectory.c_str(), R_OK | X_OK) != 0) {
            *unseen = *unseen || errno == EACCES;
            continue;
        }
        for (const std::string& fd : tool::DirectoryEntries(fdDirectory)) {
            struct stat open {};
            // stat() follows the /proc link to the open file, so the numbers compared are those of
            // the file behind the descriptor.
            if (stat((fdDirectory + "/" + fd).c_str(), &open) != 0 || open.st_dev != wanted.st_dev ||
                open.st_ino != wanted.st_ino) {
                continue;
            }
            holders.push_back({std::atoi(process.c_str()), tool::SysfsLine("/proc/" + process + "/comm")});
            // One matching descriptor is enough: a process that opened the device twice is listed
            // once.
            break;
        }
    }
    return holders;
}

std::vector<std::string> QueuesPointingAt(const std::string& configuration, const std::vector<std::string>& keys) {
    std::vector<std::string> queues;
    std::istringstream lines(configuration);
    std::string queue;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("<Printer ", 0) == 0 || line.rfind("<DefaultPrinter ", 0) == 0) {
            // "<Printer office>" gives "office>" and then, without the bracket, "office".
            queue = line.substr(line.find(' ') + 1);
            if (!queue.empty() && queue.back() == '>') queue.pop_back();
        } else if (line.rfind("</", 0) == 0) {
            queue.clear();
        } else if (line.rfind("DeviceURI ", 0) == 0 && !queue.empty()) {
            const std::string uri = line.substr(10);
            for (const std::string& key : keys) {
                // An empty key would be found in every URI. The break lists a queue once even if
                // several keys fit its URI.
                if (!key.empty() && uri.find(key) != std::string::npos) {
                    queues.push_back(queue + " (" + uri + ")");
                    break;
                }
            }
        }
    }
    return queues;
}

bool ReadSpoolerConfiguration(std::string* text, std::string* path) {
    *path = "/etc/cups/printers.conf";
    // The path is filled in before the open, so it is usable after a false return as well.
    std::ifstream file(*path);
    if (!file) return false;
    std::ostringstream all;
    all << file.rdbuf();
    *text = all.str();
    return true;
}

Holder SerialLockHolder(const std::string& path, std::string* lockFile) {
    for (const char* directory : {"/run/lock", "/var/lock"}) {
        const std::string candidate = std::string(directory) + "/LCK.." + BaseName(path);
        std::ifstream file(candidate);
        if (!file) continue;
        *lockFile = candidate;
        long pid = 0;
        file >> pid;
        // Signal 0 delivers nothing and just tests for the process. A failure other than ESRCH,
        // such as EPERM for another user's process, still means it exists. A file with no readable
        // number leaves pid at 0 or below and counts as stale.
        if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return {-1, ""};
        return {static_cast<int>(pid), tool::SysfsLine("/proc/" + std::to_string(pid) + "/comm")};
    }
    return {};
}

}  // namespace morvane::cli
