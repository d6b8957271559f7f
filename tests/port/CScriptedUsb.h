// A USB printer played by the suite behind the command's USB seam: it takes
// what the host sends on its bulk OUT endpoint, answers through a responder
// on its bulk IN endpoint, and misbehaves as a row of a test asks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/UsbDevices.h"

namespace morvane::usbtest {

// What the printer answers to the bytes it just took.
using UsbResponder = std::function<std::vector<uint8_t>(const uint8_t* bytes, size_t count)>;

struct UsbBehaviour {
    size_t outChunk = SIZE_MAX;     // short transfers: at most this many bytes taken per OUT transfer
    size_t inChunk = SIZE_MAX;      // replies come back in pieces this long
    size_t stalls = 0;              // the endpoint halts this many times, and stays halted until cleared
    bool neverTakes = false;        // every OUT transfer times out, as with paper out
    size_t goneAfter = 0;           // unplugged once this many bytes came in (0: never)
    bool claimedElsewhere = false;  // another program has claimed the interface
    bool driverBound = false;       // the kernel's printer driver holds the interface at first
    bool goneBeforeOpen = false;    // listed, then unplugged before it is opened
};

// A printer's device descriptor: one interface of `interfaceClass` with a
// bulk OUT endpoint, and a bulk IN one when `withIn`.
tool::UsbDeviceInfo ScriptedPrinter(uint16_t vendor, uint16_t product, const std::string& serial,
                                    uint8_t interfaceClass = tool::kUsbPrinterClass, bool withIn = true);

class CScriptedUsb final : public tool::CUsbDevices {
public:
    CScriptedUsb(std::vector<tool::UsbDeviceInfo> devices, UsbBehaviour behaviour, UsbResponder responder);

    bool List(std::vector<tool::UsbDeviceInfo>* devices, std::string* error) override;
    std::unique_ptr<tool::CUsbHandle> Open(const tool::UsbDeviceInfo& device, int* error) override;

    // What the printer saw, and the state it was left in.
    struct Seen {
        std::vector<uint8_t> received;
        bool claimed = false;
        bool driverBound = false;
        size_t opens = 0;
        size_t stalls = 0;
        size_t haltsCleared = 0;
    };
    Seen Report() const;

private:
    class CHandle;
    struct State {
        std::mutex mutex;
        UsbBehaviour behaviour;
        UsbResponder responder;
        Seen seen;
        std::vector<uint8_t> pending;  // the reply not yet read
        bool gone = false;
        bool halted = false;  // the OUT endpoint refuses every transfer until its halt is cleared
    };
    std::vector<tool::UsbDeviceInfo> devices;
    std::shared_ptr<State> state;
};

}  // namespace morvane::usbtest
