// The USB seam over libusb-1.0, with the strings and bound drivers read
// from sysfs so that listing needs no access to the devices themselves.
#pragma once

#include <memory>
#include <mutex>

#include "port/UsbDevices.h"

struct libusb_context;

namespace morvane::tool {

class CLibusbDevices final : public CUsbDevices {
public:
    CLibusbDevices();
    bool List(std::vector<UsbDeviceInfo>* devices, std::string* error) override;
    std::unique_ptr<CUsbHandle> Open(const UsbDeviceInfo& device, int* error) override;

private:
    bool Start(std::string* error);

    // Shared with the handles, so that the context outlives every handle.
    std::shared_ptr<libusb_context> context;
    int startError = 0;
    // Targets may be made on the workers' threads.
    std::once_flag started;
};

}  // namespace morvane::tool
