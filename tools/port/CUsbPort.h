// A printer reached straight over USB: the bulk endpoints of its printer
// or vendor-class interface, claimed for the time of the test. A kernel
// driver that held the interface is detached and given it back when the
// port goes, however the test ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "port/CLinkPort.h"
#include "port/UsbDevices.h"

namespace morvane::tool {

class CUsbPort final : public CLinkPort {
public:
    // Opens and claims `device`, listed by `devices`; null with a one-line
    // advice on failure.
    static std::unique_ptr<CUsbPort> Open(CUsbDevices& devices, const UsbDeviceInfo& device, const std::string& name,
                                          PortTiming timing, std::string* error);
    ~CUsbPort() override;
    CUsbPort(const CUsbPort&) = delete;
    CUsbPort& operator=(const CUsbPort&) = delete;

    // A bulk transfer ends only once the printer took the bytes.
    LinkEnd Finish(std::chrono::milliseconds limit) override {
        return CLinkPort::Finish(limit) == LinkEnd::kFailed ? LinkEnd::kFailed : LinkEnd::kDelivered;
    }

protected:
    LinkStep Send(const uint8_t* bytes, size_t count, Clock::time_point until) override;
    LinkStep Receive(uint8_t* area, size_t capacity, Clock::time_point until) override;
    LinkStep Probe() override;
    std::string DescribeLoss(int error) const override;

private:
    CUsbPort(std::unique_ptr<CUsbHandle> handle, std::string name, PortTiming timing)
        : CLinkPort(std::move(name), timing), handle(std::move(handle)) {}
    // One transfer until `until`, a stalled endpoint cleared and retried.
    int Transfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* moved, Clock::time_point until);

    std::unique_ptr<CUsbHandle> handle;
    uint8_t interface = 0;
    uint8_t outEndpoint = 0;
    uint8_t inEndpoint = 0;  // 0: a one-way printer
    bool claimed = false;
    bool detached = false;
    bool gone = false;
    std::vector<uint8_t> inBuffer;  // whole packets, as IN transfers must be
    size_t inStart = 0;
    size_t inEnd = 0;
};

}  // namespace morvane::tool
