// Which USB device and interface a --usb target means: VID:PID[:SERIAL],
// the interface a receipt printer prints through, and the one printer
// attached when none is named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "port/UsbDevices.h"

namespace morvane::tool {

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string serial;  // empty: any
};

// "VID:PID" or "VID:PID:SERIAL", each ID one to four hex digits; false for
// anything else.
bool ParseUsbId(const std::string& text, UsbId* out);
// "1234:5678", with ":SERIAL" when `serial` is not empty.
std::string FormatUsbId(uint16_t vendor, uint16_t product, const std::string& serial = {});
// What to pass to --usb for this device: with its serial when it has one.
std::string UsbTargetId(const UsbDeviceInfo& device);

// The interface to print through and its bulk endpoints; `in` is null for a
// one-way printer.
struct UsbPrinterLink {
    const UsbInterface* interface = nullptr;
    const UsbEndpoint* out = nullptr;
    const UsbEndpoint* in = nullptr;
};

// A printer-class interface, else a vendor-class one, with a bulk OUT
// endpoint; one with a bulk IN endpoint as well comes first.
std::optional<UsbPrinterLink> FindPrinterInterface(const UsbDeviceInfo& device);

// A device that is taken for a receipt printer when no device is named: a
// printer-class interface, or a vendor-class interface with bulk endpoints
// that no kernel driver has claimed (those that one has, such as serial
// adapters, are something else to the kernel).
bool LooksLikeReceiptPrinter(const UsbDeviceInfo& device);

// The devices `id` names.
std::vector<UsbDeviceInfo> MatchingDevices(const std::vector<UsbDeviceInfo>& devices, const UsbId& id);

}  // namespace morvane::tool
