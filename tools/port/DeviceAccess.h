// Opening a device file, and what to tell a user when it does not open.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::tool {

enum class DeviceKind { kPrinter, kSerial };

// open(2) for reading and writing, non-blocking, no controlling terminal, of
// a character device only (a regular file, a directory or a pipe is refused
// unopened); -1 with a one-line advice (the group and a udev rule for a
// permission problem) on failure.
int OpenDevice(const std::string& path, DeviceKind kind, std::string* error);

// The advice for a permission problem on `path`: its group and mode, and a
// udev rule made of `udevMatch` and the uaccess tag.
std::string PermissionAdvice(const std::string& path, const std::string& udevMatch);
// The udev match of a device file by its name.
std::string UdevMatch(const std::string& path, DeviceKind kind);
// The udev match of a USB device by its IDs.
std::string UsbUdevMatch(uint16_t vendor, uint16_t product);
// The group owning `path`, empty when it cannot be looked at.
std::string GroupOf(const std::string& path);

}  // namespace morvane::tool
