// A printer behind a non-blocking file descriptor: the link layer's
// transfers as read, write and poll.
#pragma once

#include <string>

#include "port/CLinkPort.h"

namespace morvane::tool {

class CFdPort : public CLinkPort {
public:
    CFdPort(int fd, std::string name, PortTiming timing);
    ~CFdPort() override;
    CFdPort(const CFdPort&) = delete;
    CFdPort& operator=(const CFdPort&) = delete;

    LinkEnd Finish(std::chrono::milliseconds limit) override;

protected:
    virtual long RawWrite(const uint8_t* bytes, size_t count);
    virtual long RawRead(uint8_t* area, size_t capacity);
    // Poll events besides POLLHUP and POLLERR that mean the far end is gone.
    virtual short HangupEvents() const { return 0; }

    LinkStep Send(const uint8_t* bytes, size_t count, Clock::time_point until) override;
    LinkStep Receive(uint8_t* area, size_t capacity, Clock::time_point until) override;
    LinkStep Probe() override;

    int fd;
};

}  // namespace morvane::tool
