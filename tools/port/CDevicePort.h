// A printer device file such as /dev/usb/lp0; replies are read where the
// device sends them.
#pragma once

#include <memory>
#include <string>

#include "port/CFdPort.h"

namespace morvane::tool {

class CDevicePort : public CFdPort {
public:
    static std::unique_ptr<CDevicePort> Open(const std::string& path, const std::string& name, PortTiming timing,
                                             std::string* error);

private:
    CDevicePort(io::Handle fd, std::string name, PortTiming timing) : CFdPort(fd, std::move(name), timing) {}
};

}  // namespace morvane::tool
