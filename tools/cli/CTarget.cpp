/*
 * Turns a target request into an object the test can open. MakeTarget refuses what can be known to
 * be wrong without touching a printer, such as a bad address, an unsupported baud rate or an empty
 * path, and gives null with a message. Virtual, USB and dry-run targets come from their own
 * makers; TCP, serial and device targets become a CLinkTarget. That one connects nothing when it
 * is made: its port exists only once Open has succeeded.
 */
#include "cli/CTarget.h"

#include <algorithm>

#include "cli/Platform.h"
#include "common/ChoiceList.h"
#include "port/CDevicePort.h"
#include "port/CSerialPort.h"
#include "port/CTcpPort.h"

namespace morvane::cli {
namespace {

// The least time a TCP connect gets, however short the reply timeout: 500 ms for replies still
// allows 5000 ms to connect, while 8000 ms allows 8000.
constexpr std::chrono::milliseconds kShortestConnectTimeout{5000};

// A request's own rate goes before the run's; 0 means it gave none. MakeTarget checks and Open
// sets the rate through this one function, so the two cannot differ.
uint32_t BaudOf(const TargetRequest& request, const Invocation& invocation) {
    return request.baud != 0 ? request.baud : invocation.link.baud;
}

// A real link: TCP, serial line or device file.
class CLinkTarget final : public CRealLinkTarget {
public:
    // The request is copied but the invocation is held by reference, so the invocation must
    // outlive the target. `address` matters for TCP alone; the other kinds open `request.address`.
    CLinkTarget(const TargetRequest& request, const Invocation& invocation, std::string label, tool::HostPort address)
        : CRealLinkTarget(std::move(label)), request(request), invocation(invocation), address(std::move(address)) {
        timing.replyTimeout = std::chrono::milliseconds(invocation.link.timeoutMilliseconds);
    }

    // On failure `port` is null. The base class answers most questions without a port, but Port()
    // dereferences it, so Port() may be called only after this returned true.
    bool Open(std::string* error) override {
        switch (request.kind) {
        case TargetKind::kTcp:
            port = tool::CTcpPort::Open(address, invocation.test.name, timing,
                                        std::max(kShortestConnectTimeout, timing.replyTimeout), error);
            break;
        case TargetKind::kSerial:
            port = tool::CSerialPort::Open(request.address,
                                           tool::SerialLine{BaudOf(request, invocation), invocation.link.rtsCts},
                                           invocation.test.name, timing, error);
            break;
        // Device files land here: MakeTarget builds this class for TCP, serial and device requests
        // only.
        default: port = tool::CDevicePort::Open(request.address, invocation.test.name, timing, error); break;
        }
        return port != nullptr;
    }

private:
    TargetRequest request;
    const Invocation& invocation;
    tool::HostPort address;
    tool::PortTiming timing;
};

}  // namespace

std::unique_ptr<CTarget> MakeTarget(const TargetRequest& request, const Invocation& invocation, size_t index,
                                    size_t count, std::string* error) {
    switch (request.kind) {
    case TargetKind::kVirtual: return MakeVirtualTarget(request, invocation, index, count, error);
    case TargetKind::kUsb: return MakeUsbTarget(request, invocation, error);
    case TargetKind::kTcp: {
        tool::HostPort address;
        // A bare host gets port 9100 here, and the label is made from the parsed address, not from
        // the words as given.
        if (!tool::ParseHostPort(request.address, kRawPrintPort, &address)) {
            *error = "bad --tcp " + tool::Excerpt(request.address) +
                     ": give HOST or HOST:PORT, the port in plain digits from 1 to 65535";
            return nullptr;
        }
        return std::make_unique<CLinkTarget>(request, invocation, "tcp:" + tool::FormatHostPort(address), address);
    }
    case TargetKind::kSerial:
        if (!tool::IsSupportedBaud(BaudOf(request, invocation))) {
            *error = "--baud " + std::to_string(BaudOf(request, invocation)) + " is not a rate this system can set";
            return nullptr;
        }
        // A serial path must pass the same test for emptiness; the two device checks after it look
        // at the kind and let a serial line by.
        [[fallthrough]];
    case TargetKind::kDevice:
        if (request.address.empty()) {
            *error = "a device path is empty";
            return nullptr;
        }
        if (request.kind == TargetKind::kDevice && !tool::CDevicePort::PartOfBuild(request.address, error))
            return nullptr;
        // The null device becomes a dry run instead of a link, so this has to come before the
        // CLinkTarget below, which would open it as a device file.
        if (request.kind == TargetKind::kDevice && platform::IsNullDevice(request.address)) {
            return MakeDryRunTarget(request, invocation, error);
        }
        return std::make_unique<CLinkTarget>(
            request, invocation,
            std::string(request.kind == TargetKind::kSerial ? "serial:" : "device:") + request.address,
            tool::HostPort{});
    }
    *error = "unknown target";
    return nullptr;
}

}  // namespace morvane::cli
