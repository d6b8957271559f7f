/*
 * Turns the text of a USB target into IDs and a serial, filters a device list by them, and picks
 * the interface and bulk endpoints to print through. A chosen link holds pointers into the
 * UsbDeviceInfo it came from, so that device must stay alive and unchanged while the link is used.
 * An empty serial matches any device and is left out when formatting.
 */
#include "port/UsbSelection.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace morvane::tool {
namespace {

bool ParseHexId(std::string_view text, uint16_t* value) {
    // Four digits reach at most ffff, so the value always fits. The end check below refuses a
    // partial parse: "12g" stops at the g, "0x12" at the x.
    if (text.empty() || text.size() > 4) return false;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return status == std::errc() && end == text.data() + text.size();
}

const UsbEndpoint* BulkEndpoint(const UsbInterface& interface, bool in) {
    for (const UsbEndpoint& endpoint : interface.endpoints) {
        if (endpoint.IsBulk() && endpoint.IsIn() == in) return &endpoint;
    }
    return nullptr;
}

}  // namespace

std::string UsbDeviceInfo::DevicePath() const {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", unsigned{bus}, unsigned{address});
    return path;
}

bool ParseUsbId(const std::string& text, UsbId* out) {
    const size_t first = text.find(':');
    if (first == std::string::npos) return false;
    const size_t second = text.find(':', first + 1);
    const std::string_view all(text);
    if (!ParseHexId(all.substr(0, first), &out->vendor)) return false;
    if (!ParseHexId(all.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                    &out->product)) {
        return false;
    }
    // The serial is everything after the second colon, further colons included. "1234:5678:"
    // announces a serial but gives none, so it is refused; `out` has been written by then.
    out->serial = second == std::string::npos ? std::string() : text.substr(second + 1);
    return second == std::string::npos || !out->serial.empty();
}

std::string FormatUsbId(uint16_t vendor, uint16_t product, const std::string& serial) {
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", unsigned{vendor}, unsigned{product});
    return serial.empty() ? std::string(id) : std::string(id) + ":" + serial;
}

std::string UsbTargetId(const UsbDeviceInfo& device) {
    return FormatUsbId(device.vendor, device.product, device.serial);
}

std::optional<UsbPrinterLink> FindPrinterInterface(const UsbDeviceInfo& device) {
    std::optional<UsbPrinterLink> best;
    auto rank = [](const UsbPrinterLink& link) {
        // Ranks run from 0 to 3: a one-way printer-class interface (2) still beats a two-way
        // vendor-class one (1).
        return (link.interface->interfaceClass == kUsbPrinterClass ? 2 : 0) + (link.in != nullptr ? 1 : 0);
    };
    for (const UsbInterface& interface : device.interfaces) {
        if (interface.interfaceClass != kUsbPrinterClass && interface.interfaceClass != kUsbVendorClass) continue;
        const UsbPrinterLink link{&interface, BulkEndpoint(interface, false), BulkEndpoint(interface, true)};
        if (link.out == nullptr) continue;
        // Strictly greater, so the first interface listed wins a tie.
        if (!best || rank(link) > rank(*best)) best = link;
    }
    return best;
}

bool LooksLikeReceiptPrinter(const UsbDeviceInfo& device) {
    const std::optional<UsbPrinterLink> link = FindPrinterInterface(device);
    if (!link) return false;
    if (link->interface->interfaceClass == kUsbPrinterClass) return true;
    return link->in != nullptr && link->interface->driver.empty();
}

std::vector<UsbDeviceInfo> MatchingDevices(const std::vector<UsbDeviceInfo>& devices, const UsbId& id) {
    std::vector<UsbDeviceInfo> matching;
    for (const UsbDeviceInfo& device : devices) {
        if (device.vendor == id.vendor && device.product == id.product &&
            (id.serial.empty() || device.serial == id.serial)) {
            matching.push_back(device);
        }
    }
    return matching;
}

}  // namespace morvane::tool
