/*
 * Opens a path as a printer device and hands the descriptor to a new port, named after the path
 * when no name is given.
 */
#include "cli/CDevicePort.h"

#include "cli/DeviceAccess.h"

namespace morvane::cli {

std::unique_ptr<CDevicePort> CDevicePort::Open(const std::string& path, const std::string& name, PortTiming timing,
                                               std::string* error) {
    const int fd = OpenDevice(path, DeviceKind::kPrinter, error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<CDevicePort>(new CDevicePort(fd, name.empty() ? path : name, timing));
}

}  // namespace morvane::cli
