/*
 * Drives a USB printer through its bulk endpoints. Open picks the printer interface, takes it from
 * a kernel driver if one is bound, claims it and selects its setting; the destructor undoes the
 * claim and the detaching. Send and Receive both go through Transfer, which clears halted
 * endpoints and retries until the deadline, and they turn its errno into the LinkStep that
 * CLinkPort works with. Incoming packets pass through inBuffer, so a reader may ask for fewer
 * bytes than a packet holds. Once the gone flag is set, the device is not touched again except to
 * close its handle.
 */
#include "port/CUsbPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "port/DeviceAccess.h"
#include "port/UsbSelection.h"

namespace morvane::tool {
namespace {

// How long to let a stalled endpoint rest between a cleared halt and the
// next transfer.
constexpr std::chrono::milliseconds kStallPause{10};
// An IN transfer asks for whole packets; this many of them.
constexpr size_t kInPackets = 8;

// All three errors end the link for CLinkPort, but only ENODEV also sets the gone flag; after the
// others the destructor still tries to give the interface back.
bool IsLoss(int error) { return error == ENODEV || error == EIO || error == ESHUTDOWN; }

// Rounds up and gives at least 1 ms, so 0.4 ms left, or a deadline already past, still makes one
// short transfer. A zero would mean no time limit to libusb.
std::chrono::milliseconds Left(CLinkPort::Clock::time_point until) {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::ceil<std::chrono::milliseconds>(until - CLinkPort::Clock::now()));
}

std::string OpenAdvice(const UsbDeviceInfo& device, int error) {
    const std::string id = FormatUsbId(device.vendor, device.product);
    switch (error) {
    case EACCES:
    case EPERM: return PermissionAdvice(device.DevicePath(), UsbUdevMatch(device.vendor, device.product));
    case ENODEV:
    case ENOENT: return "USB device " + id + " went away before it could be opened (unplugged or switched off?)";
    case EBUSY: return "USB device " + id + " is busy: another program holds it; stop that program and retry";
    default: return "cannot open USB device " + id + ": " + std::strerror(error);
    }
}

}  // namespace

std::unique_ptr<CUsbPort> CUsbPort::Open(CUsbDevices& devices, const UsbDeviceInfo& device, const std::string& name,
                                         PortTiming timing, std::string* error) {
    const std::string id = FormatUsbId(device.vendor, device.product);
    const std::optional<UsbPrinterLink> link = FindPrinterInterface(device);
    if (!link) {
        *error = "USB device " + id +
                 " has no printer or vendor-class interface with a bulk OUT endpoint: it is not a printer this command "
                 "can reach";
        return nullptr;
    }
    int why = 0;
    std::unique_ptr<CUsbHandle> handle = devices.Open(device, &why);
    if (!handle) {
        *error = OpenAdvice(device, why);
        return nullptr;
    }
    // From here the port owns the handle, and each early return below runs its destructor, which
    // undoes just the steps recorded in claimed and detached.
    std::unique_ptr<CUsbPort> port(
        new CUsbPort(std::move(handle), name.empty() ? "usb:" + UsbTargetId(device) : name, timing));
    port->interface = link->interface->number;
    port->outEndpoint = link->out->address;
    if (link->in != nullptr) {
        port->inEndpoint = link->in->address;
        // A whole number of packets: 64 bytes a packet gives 512. The lower bound of 8 keeps the
        // buffer from being empty if the descriptor reports a packet size of 0.
        port->inBuffer.resize(std::max<size_t>(link->in->maxPacket, 8) * kInPackets);
    }
    const std::string where = "interface " + std::to_string(port->interface) + " of USB device " + id;
    // A negative answer means the question failed, for example where it is not supported; the
    // claim below then decides whether the interface can be had.
    if (port->handle->KernelDriverActive(port->interface) == 1) {
        const int detach = port->handle->DetachKernelDriver(port->interface);
        if (detach != 0) {
            *error = "cannot take " + where + " from its kernel driver (" + link->interface->driver +
                     "): " + std::strerror(detach);
            return nullptr;
        }
        // Set only after the detaching worked, so that the destructor does not attach a driver
        // this port did not remove.
        port->detached = true;
    }
    const int claim = port->handle->ClaimInterface(port->interface);
    if (claim != 0) {
        *error = claim == EBUSY ? where +
                                      " is busy: another program (a print spooler's USB backend?) has claimed it; "
                                      "stop that program and retry"
                 : claim == ENODEV ? OpenAdvice(device, ENODEV)
                                   : "cannot claim " + where + ": " + std::strerror(claim);
        return nullptr;  // the destructor gives the driver back
    }
    port->claimed = true;
    // The setting can be changed only on a claimed interface, so this comes after the claim.
    // Setting 0 is an interface's default and is not requested.
    if (link->interface->alternate != 0) {
        const int alternate = port->handle->SetAlternate(port->interface, link->interface->alternate);
        if (alternate != 0) {
            *error = "cannot select the printer setting of " + where + ": " + std::strerror(alternate);
            return nullptr;
        }
    }
    return port;
}

// The claim has to go first, since the kernel driver cannot bind to an interface that is still
// claimed. The handle itself closes after this body, when the members are destroyed.
CUsbPort::~CUsbPort() {
    if (gone) return;
    if (claimed) handle->ReleaseInterface(interface);
    if (detached) handle->AttachKernelDriver(interface);
}

// Returns 0 or an errno and sets the moved count, which callers must look at first because a
// failed transfer can still have moved bytes.
int CUsbPort::Transfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* moved, Clock::time_point until) {
    for (;;) {
        const int error = handle->BulkTransfer(endpoint, data, length, moved, Left(until));
        if (error != EPIPE) return error;
        // A halted endpoint is the printer refusing for now: clear it and
        // try again while the wait lasts.
        handle->ClearHalt(endpoint);
        // Bytes that went before the halt count as success, so they are not sent twice. Otherwise,
        // with no more than the 10 ms pause left, it gives up as a timeout instead of sleeping
        // past the deadline.
        if (*moved > 0 || Clock::now() + kStallPause >= until) return *moved > 0 ? 0 : ETIMEDOUT;
        std::this_thread::sleep_for(kStallPause);
    }
}

LinkStep CUsbPort::Send(const uint8_t* bytes, size_t count, Clock::time_point until) {
    if (gone) return {LinkStep::Kind::kLost, 0, ENODEV};
    size_t moved = 0;
    // libusb does not write through the pointer of an OUT transfer.
    const int error = Transfer(outEndpoint, const_cast<uint8_t*>(bytes), count, &moved, until);
    // Moved bytes outweigh an error: they are reported now so the caller goes on behind them, and
    // a lasting error shows again in the next transfer.
    if (moved > 0 || (error == 0 && count == 0)) return {LinkStep::Kind::kMoved, moved, 0};
    // The default step is kNothing, which CLinkPort::Write treats as a stall and answers with
    // busy.
    if (error == 0 || error == ETIMEDOUT) return {};
    if (IsLoss(error)) {
        gone = error == ENODEV;
        return {LinkStep::Kind::kLost, 0, error};
    }
    return {LinkStep::Kind::kFailed, 0, error};
}

LinkStep CUsbPort::Receive(uint8_t* area, size_t capacity, Clock::time_point until) {
    if (gone) return {LinkStep::Kind::kLost, 0, ENODEV};
    // Endpoint 0 is the control endpoint and cannot be a bulk one, so 0 marks a printer without a
    // way back.
    if (inEndpoint == 0) return {LinkStep::Kind::kOneWay, 0, EOPNOTSUPP};
    // A new transfer starts only when the buffer is used up, which keeps the bytes in order.
    while (inStart == inEnd) {
        size_t moved = 0;
        // Asking for the caller's small capacity directly could overflow: a packet larger than the
        // request makes the transfer fail and loses data.
        const int error = Transfer(inEndpoint, inBuffer.data(), inBuffer.size(), &moved, until);
        if (moved > 0) {
            inStart = 0;
            inEnd = std::min(moved, inBuffer.size());
            break;
        }
        if (IsLoss(error)) {
            gone = error == ENODEV;
            return {LinkStep::Kind::kLost, 0, error};
        }
        if (error != 0 && error != ETIMEDOUT) return {LinkStep::Kind::kFailed, 0, error};
        // An empty packet or a short wait: look again until the deadline.
        if (Clock::now() >= until) return {};
    }
    // A 64-byte packet read 16 bytes at a time serves four calls from the buffer before the next
    // transfer.
    const size_t count = std::min(capacity, inEnd - inStart);
    std::memcpy(area, inBuffer.data() + inStart, count);
    inStart += count;
    return {LinkStep::Kind::kMoved, count, 0};
}

// Reports what earlier transfers found out and does not ask the device, so an unplugged printer
// shows only after a transfer has failed with ENODEV.
LinkStep CUsbPort::Probe() {
    if (gone) return {LinkStep::Kind::kLost, 0, ENODEV};
    return {LinkStep::Kind::kMoved, 0, 0};
}

std::string CUsbPort::DescribeLoss(int error) const {
    if (error == ENODEV) return "the USB device went away (unplugged or switched off?)";
    return CLinkPort::DescribeLoss(error);
}

}  // namespace morvane::tool
