/*
 * Opens a character device and turns a failure into one line a user can act on. OpenDevice checks
 * the file's type by name before the open and on the descriptor after it, and a failed open goes
 * through OpenAdvice, which picks the words by errno. A permission error leads on to
 * PermissionAdvice, which looks at the file again for its group and mode and adds a udev match. No
 * state is kept between calls.
 */
#include "port/DeviceAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace morvane::tool {
namespace {

std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    // A group ID without an entry gives 0 with `found` null, so both are tested. The name lies in
    // `buffer` and is copied into the returned string before that goes. A failed lookup falls back
    // to the bare number.
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
    return std::to_string(gid);
}

std::string BaseName(const std::string& path) {
    // A udev KERNEL match takes the name without its directory: /dev/usb/lp0 gives lp0. A path
    // without a slash is returned whole.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OpenAdvice(const std::string& path, DeviceKind kind, int error) {
    switch (error) {
    case ENOENT:
        return kind == DeviceKind::kSerial
                   ? "no such serial port " + path + ": check the name (ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*)"
                   : "no such device " + path +
                         ": check that the printer is connected and switched on (ls /dev/usb/ shows its lp device)";
    case EACCES:
    case EPERM: return PermissionAdvice(path, UdevMatch(path, kind));
    case EBUSY: return path + " is busy: another program (a print spooler?) holds it; stop that program and retry";
    // The device file exists here, but the kernel finds no device to answer it, unlike ENOENT,
    // where the name itself is missing.
    case ENXIO:
    case ENODEV: return path + " has no device behind it: check that the printer is connected and switched on";
    case EISDIR: return path + " is a directory, not a device";
    default: return "cannot open " + path + ": " + std::strerror(error);
    }
}

// Empty for a character device; else what the file is instead. Printers and
// serial lines are character devices, so anything else would only take the
// test page's bytes into a file or hang a pipe.
std::string NotADevice(const std::string& path, DeviceKind kind, mode_t mode) {
    if (S_ISCHR(mode)) return {};
    const char* what = S_ISREG(mode)    ? "a regular file"
                       : S_ISDIR(mode)  ? "a directory"
                       : S_ISFIFO(mode) ? "a named pipe"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISBLK(mode)  ? "a block device"
                                        : "no character device";
    return path + " is " + what +
           (kind == DeviceKind::kSerial ? ", not a serial port (such as /dev/ttyUSB0)"
                                        : ", not a printer device (such as /dev/usb/lp0)") +
           "; nothing was written to it";
}

}  // namespace

std::string PermissionAdvice(const std::string& path, const std::string& udevMatch) {
    struct stat info {};
    // Without the file's data there is no group or mode to name, so the advice stops at the plain
    // refusal.
    if (stat(path.c_str(), &info) != 0) return "permission denied on " + path;
    const std::string group = GroupName(info.st_gid);
    char mode[8];
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: a mode of
    // 020660 prints as 0660. Four octal digits at most, with the end mark, fit the eight bytes.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "permission denied on " + path + " (group " + group + ", mode " + mode +
           "): add yourself to the group (sudo usermod -aG " + group +
           " $USER, then log in again) or grant access with a udev rule such as " + udevMatch +
           ", TAG+=\"uaccess\" in /etc/udev/rules.d/70-receipt-printer.rules (access for the user at the seat, "
           "not for everyone)";
}

std::string UdevMatch(const std::string& path, DeviceKind kind) {
    const char* subsystem = kind == DeviceKind::kSerial ? "tty" : "usbmisc";
    return std::string("SUBSYSTEM==\"") + subsystem + "\", KERNEL==\"" + BaseName(path) + "\"";
}

std::string UsbUdevMatch(uint16_t vendor, uint16_t product) {
    char match[128];
    // udev compares these IDs as text with four lower-case hex digits, so the zeros in front
    // matter: 0x4b8 must be written 04b8.
    std::snprintf(
        match, sizeof match,
        "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"",
        unsigned{vendor}, unsigned{product});
    return match;
}

std::string GroupOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? GroupName(info.st_gid) : std::string();
}

int OpenDevice(const std::string& path, DeviceKind kind, std::string* error) {
    // Looked at before the open, so that a file that is no device gets these
    // words rather than a permission advice; and again on the descriptor, in
    // case the name was replaced in between.
    struct stat info {};
    // When stat itself fails, the open goes ahead, so that its errno picks the advice.
    if (stat(path.c_str(), &info) == 0 && !(*error = NotADevice(path, kind, info.st_mode)).empty()) return -1;
    // Non-blocking also keeps the open of a serial line from waiting for a carrier, and O_NOCTTY
    // keeps the line from becoming this process's terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = OpenAdvice(path, kind, errno);
        return -1;
    }
    if (fstat(fd, &info) != 0 || !(*error = NotADevice(path, kind, info.st_mode)).empty()) {
        // The text is made before close, which may change errno.
        if (error->empty()) *error = "cannot look at " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace morvane::tool
