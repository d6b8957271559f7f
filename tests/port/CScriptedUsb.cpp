/*
 * Plays a USB printer in memory and records what the host does to it. Opened handles and the
 * device list share one State through a shared pointer, so a handle stays usable after the
 * CScriptedUsb that made it is destroyed. The State's mutex guards it against a test thread that
 * reads the record while another transfers. Bytes taken on OUT go through the responder into a
 * pending queue, which IN transfers drain. Once the printer is marked gone, nothing brings it
 * back.
 */
#include "port/CScriptedUsb.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace morvane::usbtest {

tool::UsbDeviceInfo ScriptedPrinter(uint16_t vendor, uint16_t product, const std::string& serial,
                                    uint8_t interfaceClass, bool withIn) {
    tool::UsbDeviceInfo device;
    device.bus = 1;
    // The low seven bits of the product give addresses 2 to 129: product 0x0203 becomes address 5
    // and "1-5". Products that differ only in higher bits share an address.
    device.address = static_cast<uint8_t>(2 + (product & 0x7F));
    device.sysName = "1-" + std::to_string(device.address);
    device.vendor = vendor;
    device.product = product;
    device.maker = "TEST MAKER";
    device.productName = "Scripted Printer";
    device.serial = serial;
    tool::UsbInterface interface;
    interface.interfaceClass = interfaceClass;
    interface.subclass = interfaceClass == tool::kUsbPrinterClass ? 1 : 0;
    // For the printer class, protocol 2 is bidirectional and 1 is unidirectional, so it has to
    // agree with the IN endpoint added below.
    interface.protocol = interfaceClass == tool::kUsbPrinterClass ? (withIn ? 2 : 1) : 0;
    interface.endpoints.push_back({0x01, 0x02, 64});
    if (withIn) interface.endpoints.push_back({0x82, 0x02, 64});
    device.interfaces.push_back(interface);
    return device;
}

class CScriptedUsb::CHandle final : public tool::CUsbHandle {
public:
    explicit CHandle(std::shared_ptr<State> state) : state(std::move(state)) {}

    int KernelDriverActive(uint8_t) override {
        const std::lock_guard<std::mutex> lock(state->mutex);
        // Errors are negative here because 0 and 1 are answers; the other calls return positive
        // errno values.
        return state->gone ? -ENODEV : state->seen.driverBound ? 1 : 0;
    }
    int DetachKernelDriver(uint8_t) override { return SetDriver(false); }
    int AttachKernelDriver(uint8_t) override { return SetDriver(true); }
    int ClaimInterface(uint8_t) override {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->gone) return ENODEV;
        // A bound kernel driver blocks the claim until DetachKernelDriver clears it.
        if (state->behaviour.claimedElsewhere || state->seen.driverBound) return EBUSY;
        state->seen.claimed = true;
        return 0;
    }
    int ReleaseInterface(uint8_t) override {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->seen.claimed = false;
        return state->gone ? ENODEV : 0;
    }
    int SetAlternate(uint8_t, uint8_t) override { return 0; }
    int ClearHalt(uint8_t) override {
        const std::lock_guard<std::mutex> lock(state->mutex);
        ++state->seen.haltsCleared;
        state->halted = false;
        return state->gone ? ENODEV : 0;
    }

    int BulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                     std::chrono::milliseconds timeout) override {
        *transferred = 0;
        std::unique_lock<std::mutex> lock(state->mutex);
        if (state->gone) return ENODEV;
        const UsbBehaviour& behaviour = state->behaviour;
        if ((endpoint & 0x80) == 0) {
            // A halt is counted once, however often the host retries. With stalls = 2, transfers
            // fail until the first ClearHalt, the next one halts again, and after the second
            // ClearHalt data flows.
            if (!state->halted && state->seen.stalls < behaviour.stalls) {
                ++state->seen.stalls;
                state->halted = true;
            }
            if (state->halted) return EPIPE;
            if (behaviour.neverTakes) return TimeOut(lock, timeout);
            size_t take = std::min(length, behaviour.outChunk);
            // With goneAfter = 100 and 90 bytes received, a 64-byte transfer takes 10 and
            // succeeds; the next call gets ENODEV. The subtraction can't wrap, since reaching the
            // limit marks the printer gone.
            if (behaviour.goneAfter != 0) take = std::min(take, behaviour.goneAfter - state->seen.received.size());
            state->seen.received.insert(state->seen.received.end(), data, data + take);
            // Runs under the lock, so a responder must not call Report() or use a handle. It sees
            // each accepted piece, which may be only part of a command.
            const std::vector<uint8_t> reply = state->responder ? state->responder(data, take) : std::vector<uint8_t>{};
            state->pending.insert(state->pending.end(), reply.begin(), reply.end());
            *transferred = take;
            if (behaviour.goneAfter != 0 && state->seen.received.size() >= behaviour.goneAfter) {
                state->gone = true;
                state->seen.claimed = false;
                return take > 0 ? 0 : ENODEV;
            }
            return 0;
        }
        if (state->pending.empty()) return TimeOut(lock, timeout);
        const size_t give = std::min({length, behaviour.inChunk, state->pending.size()});
        std::copy_n(state->pending.begin(), give, data);
        state->pending.erase(state->pending.begin(), state->pending.begin() + static_cast<long>(give));
        *transferred = give;
        return 0;
    }

private:
    // A printer with nothing to give lets the transfer run out its time.
    static int TimeOut(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
        // Unlocked before sleeping, so other threads can call Report() during the wait.
        lock.unlock();
        std::this_thread::sleep_for(timeout);
        return ETIMEDOUT;
    }
    int SetDriver(bool bound) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->gone) return ENODEV;
        state->seen.driverBound = bound;
        return 0;
    }

    std::shared_ptr<State> state;
};

CScriptedUsb::CScriptedUsb(std::vector<tool::UsbDeviceInfo> devices, UsbBehaviour behaviour, UsbResponder responder)
    : devices(std::move(devices)), state(std::make_shared<State>()) {
    state->behaviour = behaviour;
    state->responder = std::move(responder);
    state->seen.driverBound = behaviour.driverBound;
}

bool CScriptedUsb::List(std::vector<tool::UsbDeviceInfo>* out, std::string*) {
    *out = devices;
    const std::lock_guard<std::mutex> lock(state->mutex);
    // The driver name follows the current binding, so a listing after a detach shows none. All
    // devices share that one binding.
    for (tool::UsbDeviceInfo& device : *out) {
        for (tool::UsbInterface& interface : device.interfaces)
            interface.driver = state->seen.driverBound ? "usblp" : "";
    }
    return true;
}

std::unique_ptr<tool::CUsbHandle> CScriptedUsb::Open(const tool::UsbDeviceInfo&, int* error) {
    const std::lock_guard<std::mutex> lock(state->mutex);
    // Applied here rather than in the constructor, and a refused open isn't counted in opens.
    if (state->behaviour.goneBeforeOpen) state->gone = true;
    if (state->gone) {
        *error = ENODEV;
        return nullptr;
    }
    ++state->seen.opens;
    return std::make_unique<CHandle>(state);
}

CScriptedUsb::Seen CScriptedUsb::Report() const {
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->seen;
}

}  // namespace morvane::usbtest
