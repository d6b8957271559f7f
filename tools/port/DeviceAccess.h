// Opening a device file, and what to tell a user when it does not open.
#pragma once

#include <chrono>
#include <string>

namespace morvane::tool {

enum class DeviceKind { kPrinter, kSerial };

// open(2) for reading and writing, non-blocking, no controlling terminal;
// -1 with a one-line advice (the group and a udev rule for a permission
// problem) on failure.
int OpenDevice(const std::string& path, DeviceKind kind, std::string* error);

// "2 s", "0.5 s".
std::string FormatSeconds(std::chrono::milliseconds duration);

}  // namespace morvane::tool
