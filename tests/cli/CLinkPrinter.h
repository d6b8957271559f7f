// A test printer on a real link on this machine: a loopback TCP server or
// a pseudo terminal. It serves on its own thread, answers queries and keeps
// what each connection brought.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/CQueryResponder.h"

namespace morvane::clitest {

struct LinkBehaviour {
    bool silent = false;         // never replies
    size_t dropAtQuery = 0;  // drops the link instead of answering this query (1: the first; 0: never)
};

enum class LinkKind { kTcp, kPty };

class CLinkPrinter {
public:
    CLinkPrinter(LinkKind kind, PrinterAnswers answers, LinkBehaviour behaviour);
    ~CLinkPrinter();
    CLinkPrinter(const CLinkPrinter&) = delete;
    CLinkPrinter& operator=(const CLinkPrinter&) = delete;

    // "127.0.0.1:PORT" or the pty's device path.
    const std::string& Address() const { return address; }
    // Everything the last link received, once it closed (waits for that).
    std::vector<uint8_t> Received() const;

private:
    void ServeTcp();
    void ServePty();
    // Serves one open link until it closes or the printer stops.
    void ServeLink(int fd);

    LinkKind kind;
    PrinterAnswers answers;
    LinkBehaviour behaviour;
    std::string address;
    int listenFd = -1;
    int masterFd = -1;
    int slaveFd = -1;
    int stopPipe[2] = {-1, -1};
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool linkEnded = false;
    std::vector<uint8_t> received;
    std::thread thread;
};

}  // namespace morvane::clitest
