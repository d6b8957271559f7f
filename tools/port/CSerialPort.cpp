#include "port/CSerialPort.h"

#include "port/LinkIo.h"

namespace morvane::tool {

bool IsSupportedBaud(uint32_t baud) { return io::IsSerialBaud(baud); }

BaudRange SupportedBaudRange() { return {io::SlowestSerialBaud(), io::FastestSerialBaud()}; }

std::unique_ptr<CSerialPort> CSerialPort::Open(const std::string& path, SerialLine line, const std::string& name,
                                               PortTiming timing, std::string* error) {
    // A slow line drains its buffer slowly: a write waits for at least the
    // time a few hundred bytes take before it says busy.
    const auto drain = std::chrono::milliseconds(512ull * 10 * 1000 / line.baud);
    if (timing.busyWait < drain) timing.busyWait = drain;
    // A reply ends when the line stays quiet for a few character times.
    const auto quiet = std::chrono::milliseconds(4ull * 10 * 1000 / line.baud + 1);
    if (timing.characterGap < quiet) timing.characterGap = quiet;
    const io::Handle handle = io::OpenSerial(path, line, timing.busyWait, error);
    if (handle == io::kNoHandle) return nullptr;
    return std::unique_ptr<CSerialPort>(new CSerialPort(handle, name.empty() ? path : name, timing));
}

}  // namespace morvane::tool
