#include "cli/CLinkPrinter.h"

#include <termios.h>
#include <unistd.h>

namespace morvane::clitest {
namespace {

struct RateRow {
    speed_t speed;
    uint32_t baud;
};

constexpr RateRow kRates[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

// The rate the host set its side of the pty to (a pty shares one set of
// line settings between its two ends); 0 for one not in the table.
uint32_t HostRate(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return 0;
    const speed_t speed = cfgetospeed(&settings);
    for (const RateRow& row : kRates) {
        if (row.speed == speed) return row.baud;
    }
    return 0;
}

}  // namespace

CLinkPrinter::CLinkPrinter(LinkKind kind, PrinterAnswers answers, LinkBehaviour behaviour)
    : answers(answers),
      behaviour(behaviour),
      responder(answers),
      server(kind, LinkOptions{.closePtyAfterLink = behaviour.dropAtQuery != 0,
                               .holdWhenFull = behaviour.stopReadingAt != 0,
                               .ptyReopens = behaviour.onlyAtBaud != 0}) {
    server.Start(this);
}

std::vector<uint8_t> CLinkPrinter::Received() const {
    const auto lock = server.LockEnded();
    return received;
}

std::vector<uint32_t> CLinkPrinter::RatesHeard() const {
    const auto lock = server.Lock();
    return ratesHeard;
}

void CLinkPrinter::BeginLink() { responder = CQueryResponder(answers); }

size_t CLinkPrinter::Room() {
    if (behaviour.stopReadingAt == 0) return SIZE_MAX;
    const size_t taken = responder.Received().size();
    return taken < behaviour.stopReadingAt ? behaviour.stopReadingAt - taken : 0;
}

bool CLinkPrinter::Take(int fd, const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> reply = responder.Feed(bytes, count);
    // The line's rate as these bytes are taken; the host sets it before it
    // writes them.
    const uint32_t rate = behaviour.onlyAtBaud != 0 ? HostRate(fd) : 0;
    {
        const auto lock = server.Lock();
        received = responder.Received();
        if (rate != 0 && (ratesHeard.empty() || ratesHeard.back() != rate)) ratesHeard.push_back(rate);
    }
    if (behaviour.dropAtQuery != 0 && responder.Queries() >= behaviour.dropAtQuery) return false;
    if (rate != behaviour.onlyAtBaud && !reply.empty()) reply = behaviour.atOtherRates;
    if (!behaviour.silent && !reply.empty()) (void)!write(fd, reply.data(), reply.size());
    return true;
}

}  // namespace morvane::clitest
