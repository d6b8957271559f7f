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

#include "common/SafeFile.h"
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

    const std::vector<uint8_t>& Received() const;  // every byte accepted, in order
    std::vector<DrawerKick> DrawerKicks() const;
    uint64_t CutCount() const;
    // Writes the page drawn so far (kStandardOutput: there, `path` naming
    // it in messages); false with a message on failure.
    bool WritePng(const std::string& path, std::string* error,
                  tool::CSafeFile::Mode mode = tool::CSafeFile::Mode::kReplace) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// A captured byte stream as a picture, and as one line per command
// ("offset name parameters").
bool RenderStreamToPng(const std::vector<uint8_t>& stream, const PrinterProfile& profile, const std::string& path,
                       std::string* error);
std::string DecodeStream(const std::vector<uint8_t>& stream);

// What one connection came to, told once the emulator is done with it:
// when its page is written, or when it is known there will be none.
struct ConnectionSummary {
    std::string peer;  // "127.0.0.1:40312", "[::1]:40312"
    uint64_t bytesReceived = 0;
    uint64_t bytesKept = 0;  // in the capture; fewer past the capture limit
    std::string capture;     // DIR/NNN.bin; empty when nothing was kept
    std::string page;        // DIR/NNN.png; empty when no page was written
    // Why there is no page, in words: "nothing was sent", "the emulator
    // stopped before drawing it", or the file's path and cause.
    std::string noPage;
    uint64_t cuts = 0;
    uint64_t drawerKicks = 0;
    // The printer's faults in play ("paper-end=600"), and what they did on
    // this connection, as the page notes it ("paper end after byte 600: ...").
    std::vector<std::string> faults;
    std::vector<std::string> struck;
    size_t notes = 0;    // below the drawn page
    std::string closed;  // why the emulator closed it; empty when the host did
};

// A raw TCP printer on one address. One thread waits on every connection at
// once, so a host that says nothing costs no thread; what a connection sends
// is read, answered and kept by a small pool of serving threads, and pages
// are drawn by a pool of their own once their connection has ended, so no
// reply waits for drawing.
struct EmulatorOptions {
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 9100;  // 0: any free port
    // NNN.bin, NNN.png, NNN.txt per connection that sent anything, numbered
    // in the order the connections sent their first byte.
    std::string outDir = ".";
    // One connection after another, as some printers serve them.
    bool oneAtATime = false;
    // Connections open at once, idle ones included; more wait in the listen
    // queue. Fewer when the descriptor limit cannot hold them.
    unsigned maxConnections = 4096;
    // A connection with nothing moving either way this long is closed, and
    // any connection once it has lasted the whole-connection time.
    std::chrono::milliseconds idleTimeout{30000};
    std::chrono::milliseconds maxConnectionTime{300000};
    // Bytes kept per connection; past it they are counted, not kept.
    uint64_t maxCapture = 64ull << 20;
    // How long Stop() lets connections still sending finish and pages be
    // drawn; what is left then is noted in its NNN.txt as not drawn.
    std::chrono::milliseconds stopGrace{5000};
    // Told of each file that could not be written, with its path and cause;
    // called from one thread at a time.
    std::function<void(const std::string&)> report = nullptr;
    // Told of each connection once it is done with; called from one thread
    // at a time, never at once with `report`.
    std::function<void(const ConnectionSummary&)> ended = nullptr;
    // The printer's own faults, played on every connection afresh.
    FaultPlan faults{};
};

class CServer;

// Start() binds; Serve() runs on the caller's thread until the emulator has
// stopped; Stop() and StopNow() may be called from any thread, or from a
// signal handler, while it serves.
class CEmulator {
public:
    CEmulator(std::shared_ptr<const PrinterProfile> profile, EmulatorOptions options);
    ~CEmulator();
    bool Start(std::string* error);  // binds and listens
    uint16_t Port() const;           // the port bound
    // Connections served at once, as the descriptor limit allows; known once started.
    unsigned ConnectionLimit() const;
    void Serve();
    // Stops taking connections and closes the quiet ones; the ones still
    // sending are served, and pages drawn, for up to the stop grace.
    void Stop();
    // Ends at once: every connection is closed and every page not yet drawn
    // is noted so; what each capture holds is kept whole.
    void StopNow();
    // Connections done with: their page written, or known to have none.
    uint64_t ConnectionsServed() const;
    // Files that could not be written; CapturesLost() when a capture was
    // among them, which stops the emulator.
    uint64_t FileFailures() const;
    bool CapturesLost() const;
    // Captures whose page was not drawn: the emulator stopped first, or
    // too many pages were waiting; each NNN.txt says which.
    uint64_t PagesNotDrawn() const;

private:
    std::unique_ptr<CServer> server;
};

}  // namespace morvane::vp
