// A printer device file such as /dev/usb/lp0; replies are read where the
// device sends them.
#pragma once

#include <memory>
#include <string>

#include "port/CFdPort.h"

namespace morvane::tool {

class CDevicePort : public CFdPort {
public:
    // Whether this build has printer device files; when not, `error` says
    // how to reach the printer instead. Asked before any test, so that a
    // device target is a usage error there.
    static bool PartOfBuild(const std::string& path, std::string* error);
    static std::unique_ptr<CDevicePort> Open(const std::string& path, const std::string& name, PortTiming timing,
                                             std::string* error);

private:
    CDevicePort(io::Handle fd, std::string name, PortTiming timing) : CFdPort(fd, std::move(name), timing) {}
};

}  // namespace morvane::tool
