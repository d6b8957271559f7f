// A test printer that goes wrong on purpose, on a loopback TCP server or a
// pseudo terminal. It answers the test print's queries like a healthy
// printer, except where its fault says otherwise, and serves one link.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/CLinkServer.h"
#include "cli/CQueryResponder.h"

namespace morvane::clifaults {

enum class Fault {
    kNone,
    kSilent,           // reads everything, answers nothing
    kGarbage,          // answers every query with random bytes
    kWrongSetting,     // answers every settings query with `reply`
    kHalfReply,        // answers query `at` (1: the first) with half its reply, then nothing more
    kCloseAt,          // closes the link once `at` bytes came (answering the queries before)
    kResetAt,          // as kCloseAt, but a TCP link is reset (on a pty: closed)
    kAnswerThenReset,  // once `at` bytes came, answers what they asked and resets a TCP link
    kStallAt,          // stops reading once `at` bytes came and keeps the link open
    kNoiseBefore,      // random odd bytes ahead of every reply, none a 7 or a _
    kNoiseWithin,      // random bytes in the middle of every reply
    kStalled,          // pty only: its output is stopped, so the host's writes never drain
    kTrickle,          // answers a byte at a time, one every character time at 9,600 baud
};

struct FaultPlan {
    Fault fault = Fault::kNone;
    size_t at = 0;
    std::string reply;
    uint32_t seed = 1;
};

inline FaultPlan Plan(Fault fault, size_t at = 0, std::string reply = {}, uint32_t seed = 1) {
    return FaultPlan{fault, at, std::move(reply), seed};
}

using clitest::LinkKind;

// What one link brought: its bytes, and where each query ended in them.
struct LinkRecord {
    std::vector<uint8_t> received;
    std::vector<size_t> queryEnds;
};

class CFaultPrinter : private clitest::CLinkHandler {
public:
    CFaultPrinter(LinkKind kind, FaultPlan plan);

    // "127.0.0.2:PORT" (test::kLoopbackHost) or the pty's device path.
    const std::string& Address() const { return server.Address(); }
    // The link's record once it ended (waits up to 10 s for that).
    LinkRecord Record() const;

private:
    void BeginLink() override;
    size_t Room() override;
    bool Take(int fd, const uint8_t* bytes, size_t count) override;
    // What the printer sends for query `number` whose true reply is `reply`.
    std::vector<uint8_t> Answer(size_t number, const std::vector<uint8_t>& reply);
    std::vector<uint8_t> RandomBytes(size_t least, size_t most);

    FaultPlan plan;
    std::mt19937 random;
    bool gone = false;  // kHalfReply: silent from then on
    clitest::CQueryResponder responder{clitest::PrinterAnswers{}};
    LinkRecord record;
    clitest::CLinkServer server;  // last: its thread ends first
};

}  // namespace morvane::clifaults
