#include "cli/CLinkPrinter.h"

#include <unistd.h>

namespace morvane::clitest {

CLinkPrinter::CLinkPrinter(LinkKind kind, PrinterAnswers answers, LinkBehaviour behaviour)
    : answers(answers), behaviour(behaviour), responder(answers),
      server(kind, LinkOptions{false, behaviour.dropAtQuery != 0}) {
    server.Start(this);
}

std::vector<uint8_t> CLinkPrinter::Received() const {
    const auto lock = server.LockEnded();
    return received;
}

void CLinkPrinter::BeginLink() { responder = CQueryResponder(answers); }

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
