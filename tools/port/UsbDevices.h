// The few USB calls the command makes, behind a seam of its own: the real
// one over libusb (CLibusbDevices) and a scripted device in the tests.
// Every call that can fail returns 0 or an errno value: ETIMEDOUT for a
// transfer that ran out of time, ENODEV for a device that is gone, EBUSY
// for an interface another driver or program holds, EACCES for no access,
// EPIPE for a stalled endpoint, EOVERFLOW for a reply larger than asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvane::tool {

constexpr uint8_t kUsbPrinterClass = 0x07;
constexpr uint8_t kUsbVendorClass = 0xFF;

struct UsbEndpoint {
    uint8_t address = 0;     // bit 7 set: IN (device to host)
    uint8_t attributes = 0;  // the low two bits: 2 for bulk
    uint16_t maxPacket = 64;

    bool IsBulk() const { return (attributes & 3) == 2; }
    bool IsIn() const { return (address & 0x80) != 0; }
};

struct UsbInterface {
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t interfaceClass = 0;
    uint8_t subclass = 0;
    uint8_t protocol = 0;
    std::vector<UsbEndpoint> endpoints;
    std::string driver;  // the kernel driver bound to it, empty for none
};

struct UsbDeviceInfo {
    uint8_t bus = 0;
    uint8_t address = 0;
    std::string sysName;  // the device's name in sysfs, such as 1-2.3
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string maker;
    std::string productName;
    std::string serial;
    std::vector<UsbInterface> interfaces;  // of the active configuration, every alternate

    // /dev/bus/usb/BBB/DDD, the file libusb opens.
    std::string DevicePath() const;
};

class CUsbHandle {
public:
    virtual ~CUsbHandle() = default;
    // 1 when a kernel driver holds the interface, 0 when none does, or -errno.
    virtual int KernelDriverActive(uint8_t interface) = 0;
    virtual int DetachKernelDriver(uint8_t interface) = 0;
    virtual int AttachKernelDriver(uint8_t interface) = 0;
    virtual int ClaimInterface(uint8_t interface) = 0;
    virtual int ReleaseInterface(uint8_t interface) = 0;
    virtual int SetAlternate(uint8_t interface, uint8_t alternate) = 0;
    virtual int ClearHalt(uint8_t endpoint) = 0;
    // One bulk transfer of up to `length` bytes; `transferred` tells how
    // many went or came, also when the transfer failed or timed out.
    virtual int BulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                             std::chrono::milliseconds timeout) = 0;
};

class CUsbDevices {
public:
    virtual ~CUsbDevices() = default;
    // Every device on the machine; false with a message when USB cannot be
    // looked at (no USB subsystem, no libusb).
    virtual bool List(std::vector<UsbDeviceInfo>* devices, std::string* error) = 0;
    // Opens a listed device; null with the errno value in `error`.
    virtual std::unique_ptr<CUsbHandle> Open(const UsbDeviceInfo& device, int* error) = 0;
};

}  // namespace morvane::tool
