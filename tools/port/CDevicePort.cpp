#include "port/CDevicePort.h"

#include <termios.h>
#include <unistd.h>

#include "port/DeviceAccess.h"

namespace morvane::tool {

bool CDevicePort::PartOfBuild(const std::string&, std::string*) { return true; }

std::unique_ptr<CDevicePort> CDevicePort::Open(const std::string& path, const std::string& name, PortTiming timing,
                                               std::string* error) {
    const int fd = OpenDevice(path, DeviceKind::kPrinter, error);
    if (fd < 0) return nullptr;
    // A terminal used as a device keeps its settings, except that a read
    // without data must not return 0, which would look like a hang-up.
    termios settings{};
    if (isatty(fd) == 1 && tcgetattr(fd, &settings) == 0 && settings.c_cc[VMIN] == 0 && settings.c_cc[VTIME] == 0) {
        settings.c_cc[VMIN] = 1;
        tcsetattr(fd, TCSANOW, &settings);
    }
    return std::unique_ptr<CDevicePort>(new CDevicePort(fd, name.empty() ? path : name, timing));
}

}  // namespace morvane::tool
