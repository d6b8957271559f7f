// A printer on a serial line: 8N1, raw, no flow control unless asked.
#pragma once

#include <memory>
#include <string>

#include "port/CFdPort.h"

namespace morvane::tool {

struct SerialLine {
    uint32_t baud = 9600;
    bool rtsCts = false;
};

// True when the system can set the line to `baud`.
bool IsSupportedBaud(uint32_t baud);
// The slowest and the fastest of those rates.
struct BaudRange {
    uint32_t slowest;
    uint32_t fastest;
};
BaudRange SupportedBaudRange();

class CSerialPort : public CFdPort {
public:
    static std::unique_ptr<CSerialPort> Open(const std::string& path, SerialLine line, const std::string& name,
                                             PortTiming timing, std::string* error);

private:
    CSerialPort(io::Handle fd, std::string name, PortTiming timing) : CFdPort(fd, std::move(name), timing) {}
};

}  // namespace morvane::tool
