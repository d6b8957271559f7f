// Many test printers in one process for runs over a whole fleet: loopback
// listeners on addresses of their own and one shared port, served by a few threads that answer each
// query of the test page (at once, or after a set delay) and draws nothing,
// so a run measures the host, not the printers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::test {

class CFleetPrinter {
public:
    // `count` listeners in 127.0.0.0/8; each reply waits `delay` first. Throws
    // std::runtime_error when the machine cannot give the listeners.
    explicit CFleetPrinter(size_t count, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~CFleetPrinter();
    CFleetPrinter(const CFleetPrinter&) = delete;
    CFleetPrinter& operator=(const CFleetPrinter&) = delete;

    // "127.A.B.C:PORT" of each listener, in the order they were opened.
    const std::vector<std::string>& Addresses() const { return addresses; }

private:
    struct State;
    struct Loop;
    bool OpenListeners(size_t count, std::string* why);
    void Serve(Loop& loop);
    void Release();

    std::vector<std::string> addresses;
    State* state;
};

}  // namespace morvane::test
