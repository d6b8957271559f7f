// One printer a test runs on: how to reach it, and what it tells afterwards.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "cli/CommandLine.h"
#include "cli/TargetResult.h"
#include "common/COutputFiles.h"
#include "port/CLinkPort.h"
#include "port/PortBackend.h"
#include "port/UsbDevices.h"

namespace morvane::cli {

// A TCP target without a port is a network printer's raw print port.
constexpr uint16_t kRawPrintPort = 9100;

class CTarget {
public:
    explicit CTarget(std::string label) : label(std::move(label)) {}
    virtual ~CTarget() = default;

    const std::string& Label() const { return label; }
    // Connects on the thread that runs the test; false with a one-line advice.
    virtual bool Open(std::string* error) = 0;
    // Before any test runs: false with the reason when a file the target
    // will write afterwards cannot be written there, or is one of the run's
    // files already in `files`, where it is added.
    virtual bool CheckOutputs(tool::COutputFiles* files, std::string* why) const {
        (void)files;
        (void)why;
        return true;
    }
    virtual tool::CPortBackend& Port() = 0;
    // Why the link stopped working, if it did.
    virtual std::string LinkError() const { return {}; }
    // False for a link that carries nothing back, where no reply can confirm.
    virtual bool CarriesReplies() const { return true; }
    // The built-in virtual printer: what it says is simulated.
    virtual bool Simulated() const { return false; }
    // /dev/null: the bytes go nowhere and nothing answers.
    virtual bool DryRun() const { return false; }
    // Once the last byte was written: waits up to `limit` for it to leave
    // (a serial line drains, a TCP printer takes it and ends its side).
    virtual tool::LinkEnd EndLink(std::chrono::milliseconds limit) {
        (void)limit;
        return tool::LinkEnd::kUnknown;
    }
    // What came while the link was ending (the first bytes of it), and how
    // many came in all.
    virtual std::span<const uint8_t> HeardAtEnd() const { return {}; }
    virtual uint64_t HeardAtEndCount() const { return 0; }
    // What the target itself saw once the test ended (a page, drawer kicks),
    // with a message when its own output could not be written.
    virtual TargetFacts Finish(const Invocation& invocation) {
        (void)invocation;
        return {};
    }

private:
    std::string label;
};

// A target on one of the real links: what the link layer tells of its port.
class CRealLinkTarget : public CTarget {
public:
    using CTarget::CTarget;

    tool::CPortBackend& Port() override { return *port; }
    std::string LinkError() const override { return port ? port->LastError() : std::string(); }
    bool CarriesReplies() const override { return port && port->CarriesReplies(); }
    tool::LinkEnd EndLink(std::chrono::milliseconds limit) override {
        return port ? port->Finish(limit) : tool::LinkEnd::kFailed;
    }
    std::span<const uint8_t> HeardAtEnd() const override {
        return port ? std::span<const uint8_t>(port->HeardAtEnd()) : std::span<const uint8_t>();
    }
    uint64_t HeardAtEndCount() const override { return port ? port->HeardAtEndCount() : 0; }

protected:
    std::unique_ptr<tool::CLinkPort> port;  // set by Open
};

// The target for `request`; `index` numbers the targets of one run from 0 and
// `count` is how many there are. Null with a usage error message.
std::unique_ptr<CTarget> MakeTarget(const TargetRequest& request, const Invocation& invocation, size_t index,
                                    size_t count, std::string* error);

// The virtual printer's target, or null with a message (unknown profile,
// bad setting); in VirtualTarget.cpp.
std::unique_ptr<CTarget> MakeVirtualTarget(const TargetRequest& request, const Invocation& invocation, size_t index,
                                           size_t count, std::string* error);

// /dev/null as a target: a dry run whose replies the virtual printer gives;
// in VirtualTarget.cpp.
std::unique_ptr<CTarget> MakeDryRunTarget(const TargetRequest& request, const Invocation& invocation,
                                          std::string* error);

// A USB printer's target, or null with a usage error (a malformed ID, more
// than one printer that fits); in UsbTarget.cpp. A printer that is not
// there gives a target that fails to open, saying so.
std::unique_ptr<CTarget> MakeUsbTarget(const TargetRequest& request, const Invocation& invocation, std::string* error);

// The USB devices the command sees: libusb's unless a test put its own in
// place (null puts libusb's back).
tool::CUsbDevices& UsbDevices();
void UseUsbDevices(tool::CUsbDevices* devices);

}  // namespace morvane::cli
