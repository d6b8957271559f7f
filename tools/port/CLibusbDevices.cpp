/*
 * Lists and opens USB devices through libusb for the port layer. List and Open both go through
 * Start, which makes the one libusb context at first need, and both walk a fresh device list that
 * they free before using the result. Describe turns a libusb device into a plain record of numbers
 * and sysfs strings, so a listed device can be kept after the list is gone. Open finds that
 * record's device again by bus and address and wraps it in a CLibusbHandle, which shares the
 * context and answers in errno values instead of libusb codes.
 */
#include "port/CLibusbDevices.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "port/Sysfs.h"

namespace morvane::tool {
namespace {

// Callers compare with errno values such as EBUSY, ENODEV or EPIPE, so a case changed here changes
// their decisions too. A code without a case of its own becomes EIO.
int ErrnoOf(int result) {
    switch (result) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_IO: return EIO;
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_INTERRUPTED: return EINTR;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    default: return EIO;
    }
}

// Builds the name sysfs gives the device from its bus and the chain of hub ports leading to it:
// bus 1 with ports 2 and 4 gives "1-2.4", and no ports on bus 1 gives "usb1".
std::string SysName(libusb_device* device) {
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string name = std::to_string(libusb_get_bus_number(device));
    if (depth <= 0) return "usb" + name;  // a root hub
    for (int i = 0; i < depth; ++i) name += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return name;
}

// Fills in what can be learned without opening the device. A descriptor that cannot be read leaves
// its fields at their defaults instead of failing the whole listing.
UsbDeviceInfo Describe(libusb_device* device) {
    UsbDeviceInfo info;
    info.bus = libusb_get_bus_number(device);
    info.address = libusb_get_device_address(device);
    info.sysName = SysName(device);
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == 0) {
        info.vendor = descriptor.idVendor;
        info.product = descriptor.idProduct;
    }
    const std::string sysfs = "/sys/bus/usb/devices/" + info.sysName;
    info.maker = SysfsLine(sysfs + "/manufacturer");
    info.productName = SysfsLine(sysfs + "/product");
    info.serial = SysfsLine(sysfs + "/serial");

    libusb_config_descriptor* config = nullptr;
    // A device without an active configuration is still listed, but with no interfaces.
    if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) return info;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& group = config->interface[i];
        // Each alternate setting becomes an entry of its own, so one interface number can occur
        // several times in the record. CUsbPort::Open needs the alternate kept here to select that
        // setting later.
        for (int a = 0; a < group.num_altsetting; ++a) {
            const libusb_interface_descriptor& alternate = group.altsetting[a];
            UsbInterface interface;
            interface.number = alternate.bInterfaceNumber;
            interface.alternate = alternate.bAlternateSetting;
            interface.interfaceClass = alternate.bInterfaceClass;
            interface.subclass = alternate.bInterfaceSubClass;
            interface.protocol = alternate.bInterfaceProtocol;
            for (int e = 0; e < alternate.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = alternate.endpoint[e];
                interface.endpoints.push_back(
                    {endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize});
            }
            // The driver is bound to the interface, whose sysfs directory adds configuration and
            // interface number to the device's name: "1-2.4:1.0/driver" for interface 0 of
            // configuration 1.
            interface.driver = LinkedName(sysfs + ":" + std::to_string(config->bConfigurationValue) + "." +
                                          std::to_string(interface.number) + "/driver");
            info.interfaces.push_back(std::move(interface));
        }
    }
    // The descriptor belongs to this function and is freed here; the record holds copies of its
    // numbers, not pointers into it.
    libusb_free_config_descriptor(config);
    return info;
}

// Owns one open libusb handle and a share of the context. The destructor's body closes the handle
// before the context member lets go, so libusb_exit cannot run while this handle is open.
class CLibusbHandle final : public CUsbHandle {
public:
    CLibusbHandle(std::shared_ptr<libusb_context> context, libusb_device_handle* handle)
        : context(std::move(context)), handle(handle) {}
    ~CLibusbHandle() override { libusb_close(handle); }
    CLibusbHandle(const CLibusbHandle&) = delete;
    CLibusbHandle& operator=(const CLibusbHandle&) = delete;

    // Gives 1 for a bound driver, 0 for none, and a failure as a negative errno, because a
    // positive one could be taken for the answer 1 (EPERM is 1 on Linux).
    int KernelDriverActive(uint8_t interface) override {
        const int active = libusb_kernel_driver_active(handle, interface);
        return active < 0 ? -ErrnoOf(active) : active;
    }
    int DetachKernelDriver(uint8_t interface) override {
        return ErrnoOf(libusb_detach_kernel_driver(handle, interface));
    }
    int AttachKernelDriver(uint8_t interface) override {
        return ErrnoOf(libusb_attach_kernel_driver(handle, interface));
    }
    int ClaimInterface(uint8_t interface) override { return ErrnoOf(libusb_claim_interface(handle, interface)); }
    int ReleaseInterface(uint8_t interface) override { return ErrnoOf(libusb_release_interface(handle, interface)); }
    int SetAlternate(uint8_t interface, uint8_t alternate) override {
        return ErrnoOf(libusb_set_interface_alt_setting(handle, interface, alternate));
    }
    int ClearHalt(uint8_t endpoint) override { return ErrnoOf(libusb_clear_halt(handle, endpoint)); }
    // Moves at most 1 MiB in one call, since libusb takes the length as an int; the caller sends
    // the rest by looking at the transferred count. That count can be above zero even when the
    // result is an error, for example after a timeout halfway.
    int BulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                     std::chrono::milliseconds timeout) override {
        int moved = 0;
        // libusb takes 0 as "no timeout"; the shortest wait is a millisecond.
        const auto wait = static_cast<unsigned>(std::max<long long>(1, timeout.count()));
        const int result = libusb_bulk_transfer(handle, endpoint, data,
                                                static_cast<int>(std::min<size_t>(length, 1u << 20)), &moved, wait);
        *transferred = moved > 0 ? static_cast<size_t>(moved) : 0;
        return ErrnoOf(result);
    }

private:
    std::shared_ptr<libusb_context> context;
    libusb_device_handle* handle;
};

}  // namespace

CLibusbDevices::CLibusbDevices() = default;

// The first call tries libusb_init and later calls reuse its outcome. A failed start is not tried
// again: its code stays in startError and each later call reports it. Threads arriving meanwhile
// wait in call_once, so they may read both members afterwards.
bool CLibusbDevices::Start(std::string* error) {
    std::call_once(started, [this] {
        libusb_context* made = nullptr;
        const int result = libusb_init(&made);
        if (result == 0) {
            // The deleter ends libusb when the last share goes, be it this object's or an open
            // handle's.
            context.reset(made, &libusb_exit);
        } else {
            startError = result;
        }
    });
    if (context) return true;
    *error = std::string("cannot look at USB devices: ") + libusb_strerror(startError);
    return false;
}

bool CLibusbDevices::List(std::vector<UsbDeviceInfo>* devices, std::string* error) {
    devices->clear();
    if (!Start(error)) return false;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &list);
    if (count < 0) {
        *error = std::string("cannot list USB devices: ") + libusb_strerror(static_cast<int>(count));
        return false;
    }
    for (ssize_t i = 0; i < count; ++i) devices->push_back(Describe(list[i]));
    // The 1 also drops the list's reference on each device, so no device pointer from the list may
    // be used after this.
    libusb_free_device_list(list, 1);
    return true;
}

// On failure the result is null and the error an errno value; the words of a failed start are
// dropped in favour of ENOSYS.
std::unique_ptr<CUsbHandle> CLibusbDevices::Open(const UsbDeviceInfo& device, int* error) {
    std::string why;
    if (!Start(&why)) {
        *error = ENOSYS;
        return nullptr;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &list);
    if (count < 0) {
        *error = ErrnoOf(static_cast<int>(count));
        return nullptr;
    }
    // The same bus and address: a device unplugged and plugged back gets a
    // new address, so a listed device that went away is not found again.
    libusb_device_handle* handle = nullptr;
    // Stands when no listed device matches, so a device that went away is reported as ENODEV.
    int result = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(list[i]) == device.bus && libusb_get_device_address(list[i]) == device.address) {
            result = libusb_open(list[i], &handle);
            break;
        }
    }
    // An open handle keeps its own reference to its device, so the list can go before the handle
    // is used.
    libusb_free_device_list(list, 1);
    if (result != 0) {
        *error = ErrnoOf(result);
        return nullptr;
    }
    return std::make_unique<CLibusbHandle>(context, handle);
}

}  // namespace morvane::tool
