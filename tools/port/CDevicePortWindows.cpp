#include "port/CDevicePort.h"

namespace morvane::tool {

// Printer device files are a Linux link; a Windows printer is reached over
// TCP or its COM port.
bool CDevicePort::PartOfBuild(const std::string& path, std::string* error) {
    *error = "--device " + path +
             " is not part of this build: give a network printer with --tcp or a COM port with --serial";
    return false;
}

std::unique_ptr<CDevicePort> CDevicePort::Open(const std::string& path, const std::string&, PortTiming,
                                               std::string* error) {
    PartOfBuild(path, error);
    return nullptr;
}

}  // namespace morvane::tool
