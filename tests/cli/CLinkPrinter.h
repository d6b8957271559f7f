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
    bool silent = false;     // never replies
    size_t dropAtQuery = 0;  // drops the link instead of answering this query (1: the first; 0: never)
    size_t stopReadingAt = 0;  // reads this many bytes, then nothing more, the link kept open (0: reads all)
};

class CLinkPrinter : private CLinkHandler {
public:
    CLinkPrinter(LinkKind kind, PrinterAnswers answers, LinkBehaviour behaviour);

    // "127.0.0.2:PORT" (test::kLoopbackHost) or the pty's device path.
    const std::string& Address() const { return server.Address(); }
    // Everything the last link received, once it closed (waits for that).
    std::vector<uint8_t> Received() const;

private:
    void BeginLink() override;
    size_t Room() override;
    bool Take(int fd, const uint8_t* bytes, size_t count) override;

    PrinterAnswers answers;
    LinkBehaviour behaviour;
    CQueryResponder responder;
    std::vector<uint8_t> received;
    CLinkServer server;  // last: its thread ends first
};

}  // namespace morvane::clitest
