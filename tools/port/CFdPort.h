// A printer behind a handle that never blocks (a descriptor, a socket, a comm
// port): the link layer's transfers as the seam's read, write and wait, on
// every system.
#pragma once

#include <string>

#include "port/CLinkPort.h"
#include "port/LinkIo.h"

namespace morvane::tool {

class CFdPort : public CLinkPort {
public:
    CFdPort(io::Handle fd, std::string name, PortTiming timing);
    ~CFdPort() override;
    CFdPort(const CFdPort&) = delete;
    CFdPort& operator=(const CFdPort&) = delete;

    // Drains the link, then closes it; the port is not used after. A close
    // the system refuses fails the end: what was written may not have gone.
    LinkEnd Finish(std::chrono::milliseconds limit) final;

protected:
    // Waits up to `limit` until what was written has left this machine's
    // queue, as far as the link can tell.
    virtual LinkEnd Drain(std::chrono::milliseconds limit);
    virtual long RawWrite(const uint8_t* bytes, size_t count);
    virtual long RawRead(uint8_t* area, size_t capacity);
    // io::Wait with the link's hang-up events.
    int Wait(short events, int milliseconds, short* happened);
    // Events besides io::kHungUp and io::kFailed that mean the far end is gone.
    virtual short HangupEvents() const { return 0; }

    LinkStep Send(const uint8_t* bytes, size_t count, Clock::time_point until) override;
    LinkStep Receive(uint8_t* area, size_t capacity, Clock::time_point until) override;
    LinkStep Probe() override;

    io::Handle fd;
};

}  // namespace morvane::tool
