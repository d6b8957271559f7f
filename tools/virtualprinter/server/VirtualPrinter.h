// The virtual printer as the morvane command uses it: the profiles and
// faults of the printer's model, and the ways a byte stream reaches the
// printer. The pieces behind it (interpreter, model, renderer) live in
// folders of their own; this header is the contract with the command line
// tool and must keep these signatures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/PortBackend.h"
#include "virtualprinter/model/DrawerKick.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/ProfileFields.h"

namespace morvane::vp {

// One virtual printer behind a port backend: everything written to it goes
// through the interpreter, queries are answered, the page is drawn.
class CVirtualPort : public tool::CPortBackend {
public:
    CVirtualPort(std::shared_ptr<const PrinterProfile> profile, FaultPlan faults);
    ~CVirtualPort() override;

    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) override;
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) override;
    uint32_t Check() override;
    std::u16string PrinterName() override;

    const std::vector<uint8_t>& Received() const;   // every byte accepted, in order
    std::vector<DrawerKick> DrawerKicks() const;
    uint64_t CutCount() const;
    // Writes the page drawn so far; false with a message on failure.
    bool WritePng(const std::string& path, std::string* error) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// A captured byte stream as a picture, and as one line per command
// ("offset name parameters").
bool RenderStreamToPng(const std::vector<uint8_t>& stream, const PrinterProfile& profile,
                       const std::string& path, std::string* error);
std::string DecodeStream(const std::vector<uint8_t>& stream);

// A raw TCP printer on one address. Connections are served at once, each
// with its own printer state and its own files, by a fixed pool of serving
// threads; more wait in the listen queue.
struct EmulatorOptions {
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 9100;   // 0: any free port
    // NNN.bin, NNN.png, NNN.txt per connection that sent anything, numbered
    // in the order the connections sent their first byte.
    std::string outDir = ".";
    // One connection after another, as some printers serve them.
    bool oneAtATime = false;
    unsigned maxConnections = 64;  // served at once
    // A connection with nothing moving either way this long is closed, and
    // any connection once it has lasted the whole-connection time.
    std::chrono::milliseconds idleTimeout{30000};
    std::chrono::milliseconds maxConnectionTime{300000};
    // Bytes kept per connection; past it they are counted, not kept.
    uint64_t maxCapture = 64ull << 20;
    // Told of each file that could not be written, with its path and cause;
    // called from one thread at a time.
    std::function<void(const std::string&)> report = nullptr;
    // The printer's own faults, played on every connection afresh.
    FaultPlan faults{};
};

class CEmulator {
public:
    CEmulator(std::shared_ptr<const PrinterProfile> profile, EmulatorOptions options);
    ~CEmulator();
    bool Start(std::string* error);   // binds and listens
    uint16_t Port() const;            // the port bound
    // Serves until Stop() (safe from another thread or a signal-driven flag).
    void Serve();
    void Stop();
    uint64_t ConnectionsServed() const;
    // Files that could not be written; CapturesLost() when a capture was
    // among them, which stops the emulator.
    uint64_t FileFailures() const;
    bool CapturesLost() const;

private:
    friend class CConnection;
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace morvane::vp
