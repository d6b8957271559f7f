// A test printer on a real link on this machine: a loopback TCP server or
// a pseudo terminal. It serves on its own thread, answers queries and keeps
// what each connection brought.
#pragma once

#include <string>
#include <vector>

#include "cli/CLinkServer.h"
#include "cli/CQueryResponder.h"

namespace morvane::clitest {

struct LinkBehaviour {
    bool silent = false;       // never replies
    size_t dropAtQuery = 0;    // drops the link instead of answering this query (1: the first; 0: never)
    size_t stopReadingAt = 0;  // reads this many bytes, then nothing more, the link kept open (0: reads all)
    // A pty printer set to one rate: it answers only while the host's line
    // is set to this rate (0: at any) and in place of each answer sends
    // `atOtherRates` (nothing when empty), as a printer does to bytes it
    // cannot frame. The host may close the pty and open it again.
    uint32_t onlyAtBaud = 0;
    std::vector<uint8_t> atOtherRates = {};
};

class CLinkPrinter : private CLinkHandler {
public:
    CLinkPrinter(LinkKind kind, PrinterAnswers answers, LinkBehaviour behaviour);

    // "127.0.0.2:PORT" (test::kLoopbackHost) or the pty's device path.
    const std::string& Address() const { return server.Address(); }
    // Everything the last link received, once it closed (waits for that).
    std::vector<uint8_t> Received() const;
    // A printer set to one rate: the rates the host's line was set to as
    // its bytes came, each change once, in order.
    std::vector<uint32_t> RatesHeard() const;

private:
    void BeginLink() override;
    size_t Room() override;
    bool Take(int fd, const uint8_t* bytes, size_t count) override;

    PrinterAnswers answers;
    LinkBehaviour behaviour;
    CQueryResponder responder;
    std::vector<uint8_t> received;
    std::vector<uint32_t> ratesHeard;
    CLinkServer server;  // last: its thread ends first
};

}  // namespace morvane::clitest
