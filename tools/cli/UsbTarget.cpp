// The --usb target: which device it means is settled when the targets are
// made, so that a choice the user must make is a usage error before any
// test starts; the device is opened on the test's thread like every link.
#include <atomic>
#include <mutex>

#include "cli/CTarget.h"
#include "port/CLibusbDevices.h"
#include "port/CUsbPort.h"
#include "port/UsbSelection.h"

namespace morvane::cli {
namespace {

// While this is null, UsbDevices() gives the libusb list. It is atomic because targets are made
// and opened on worker threads, which read it there.
std::atomic<tool::CUsbDevices*> replacement{nullptr};

// Holds either the device settled on or the reason there is none. The reason waits until Open, so
// it becomes this target's own result and the other targets are still tested.
class CUsbTarget final : public CRealLinkTarget {
public:
    // A target for `device`, or one that fails with `failure` when it is set.
    CUsbTarget(std::string label, const Invocation& invocation, tool::UsbDeviceInfo device, std::string failure)
        : CRealLinkTarget(std::move(label)),
          invocation(invocation),
          device(std::move(device)),
          failure(std::move(failure)) {
        timing.replyTimeout = std::chrono::milliseconds(invocation.link.timeoutMilliseconds);
    }

    bool Open(std::string* error) override {
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
        port = tool::CUsbPort::Open(UsbDevices(), device, invocation.test.name, timing, error);
        return port != nullptr;
    }

private:
    // Held by reference, so the invocation must outlive the target.
    const Invocation& invocation;
    tool::UsbDeviceInfo device;
    std::string failure;
    tool::PortTiming timing;
};

// Joins the devices as ready-to-type options, such as "--usb ID (NAME), --usb ID", leaving the
// brackets out for a device without a product name.
std::string Choices(const std::vector<tool::UsbDeviceInfo>& devices) {
    std::string text;
    for (const tool::UsbDeviceInfo& device : devices) {
        text += (text.empty() ? "" : ", ") + ("--usb " + tool::UsbTargetId(device));
        if (!device.productName.empty()) text += " (" + device.productName + ")";
    }
    return text;
}

}  // namespace

// The libusb object is built on the first call that finds no replacement, and the language builds
// it just once even when several workers call together.
tool::CUsbDevices& UsbDevices() {
    if (tool::CUsbDevices* devices = replacement.load()) return *devices;
    static tool::CLibusbDevices libusb;
    return libusb;
}

// Takes no ownership: the object must live as long as a target may use it. Null goes back to
// libusb.
void UseUsbDevices(tool::CUsbDevices* devices) { replacement.store(devices); }

// Null with a message means the user must change the command: an ID that does not parse, or
// several devices that fit. A failed listing or no fitting device still gives a target, which
// fails when opened. RunFleet makes each target twice, so the devices are listed afresh each time.
std::unique_ptr<CTarget> MakeUsbTarget(const TargetRequest& request, const Invocation& invocation, std::string* error) {
    tool::UsbId id;
    const bool named = !request.address.empty();
    if (named && !tool::ParseUsbId(request.address, &id)) {
        *error =
            "bad --usb " + request.address + ": give VID:PID or VID:PID:SERIAL with the IDs in hex, such as 1234:5678";
        return nullptr;
    }
    const std::string asked = named ? "usb:" + request.address : "usb";
    std::vector<tool::UsbDeviceInfo> devices;
    std::string listError;
    if (!UsbDevices().List(&devices, &listError)) {
        return std::make_unique<CUsbTarget>(asked, invocation, tool::UsbDeviceInfo{}, listError);
    }
    std::vector<tool::UsbDeviceInfo> fitting;
    if (named) {
        fitting = tool::MatchingDevices(devices, id);
    } else {
        for (const tool::UsbDeviceInfo& device : devices) {
            if (tool::LooksLikeReceiptPrinter(device)) fitting.push_back(device);
        }
    }
    if (fitting.empty()) {
        const std::string failure =
            named ? "no USB device " + request.address + " is attached (morvane list shows what this machine sees)"
                  : "no USB receipt printer is attached (morvane list shows what this machine sees)";
        return std::make_unique<CUsbTarget>(asked, invocation, tool::UsbDeviceInfo{}, failure);
    }
    // Never picks one of several.
    if (fitting.size() > 1) {
        *error = (named ? std::to_string(fitting.size()) + " USB devices " + request.address + " are attached"
                        : std::string("more than one USB receipt printer is attached")) +
                 ": name one: " + Choices(fitting);
        return nullptr;
    }
    return std::make_unique<CUsbTarget>("usb:" + tool::UsbTargetId(fitting[0]), invocation, fitting[0], std::string());
}

}  // namespace morvane::cli
