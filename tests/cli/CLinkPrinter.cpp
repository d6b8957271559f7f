#include "cli/CLinkPrinter.h"

#include <unistd.h>

namespace morvane::clitest {

CLinkPrinter::CLinkPrinter(LinkKind kind, PrinterAnswers answers, LinkBehaviour behaviour)
    : answers(answers), behaviour(behaviour), responder(answers),
      server(kind, LinkOptions{.closePtyAfterLink = behaviour.dropAtQuery != 0, .holdWhenFull = behaviour.stopReadingAt != 0}) {
    server.Start(this);
}

std::vector<uint8_t> CLinkPrinter::Received() const {
    const auto lock = server.LockEnded();
    return received;
}

void CLinkPrinter::BeginLink() { responder = CQueryResponder(answers); }

size_t CLinkPrinter::Room() {
    if (behaviour.stopReadingAt == 0) return SIZE_MAX;
    const size_t taken = responder.Received().size();
    return taken < behaviour.stopReadingAt ? behaviour.stopReadingAt - taken : 0;
}

bool CLinkPrinter::Take(int fd, const uint8_t* bytes, size_t count) {
    const std::vector<uint8_t> reply = responder.Feed(bytes, count);
    {
        const auto lock = server.Lock();
        received = responder.Received();
    }
    if (behaviour.dropAtQuery != 0 && responder.Queries() >= behaviour.dropAtQuery) return false;
    if (!behaviour.silent && !reply.empty()) (void)!write(fd, reply.data(), reply.size());
    return true;
}

}  // namespace morvane::clitest
