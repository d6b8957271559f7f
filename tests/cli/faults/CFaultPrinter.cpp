/*
 * Plays a printer that misbehaves as its plan says. The link server calls back into BeginLink,
 * Room and Take: Take feeds the incoming bytes to a healthy responder, has Answer bend each
 * finished query's true reply, and writes what results. The bytes and query ends go into the
 * record under the server's lock, because Record reads them from the test's side once the link has
 * ended.
 */
#include "cli/faults/CFaultPrinter.h"

#include <unistd.h>

#include <algorithm>

namespace morvane::clifaults {

// The first initializer moves from the parameter, so the later ones must read this->plan.
CFaultPrinter::CFaultPrinter(LinkKind kind, FaultPlan plan)
    : plan(std::move(plan)),
      random(this->plan.seed),
      server(kind,
             clitest::LinkOptions{this->plan.fault == Fault::kStalled,
                                  this->plan.fault == Fault::kCloseAt || this->plan.fault == Fault::kResetAt,
                                  this->plan.fault == Fault::kResetAt || this->plan.fault == Fault::kAnswerThenReset,
                                  this->plan.fault == Fault::kStallAt}) {
    // Comes last, when every member the callbacks use is built.
    server.Start(this);
}

LinkRecord CFaultPrinter::Record() const {
    const auto lock = server.LockEnded();
    return record;
}

std::vector<uint8_t> CFaultPrinter::RandomBytes(size_t least, size_t most) {
    // Both bounds can be drawn. Length and bytes share the seeded generator, so the same order of
    // calls repeats the same noise.
    std::uniform_int_distribution<size_t> length(least, most);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(length(random));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    return bytes;
}

std::vector<uint8_t> CFaultPrinter::Answer(size_t number, const std::vector<uint8_t>& reply) {
    if (gone) return {};
    switch (plan.fault) {
    case Fault::kSilent:
    case Fault::kStalled: return {};
    case Fault::kGarbage: return RandomBytes(1, 64);
    case Fault::kWrongSetting:
        if (reply.size() >= 2 && reply[0] == '7' && reply[1] == '\'') return {plan.reply.begin(), plan.reply.end()};
        return reply;
    case Fault::kHalfReply:
        if (number < plan.at) return reply;
        gone = true;
        // The half rounds down: 5 bytes give 2, a one-byte reply gives none.
        return {reply.begin(), reply.begin() + static_cast<long>(reply.size() / 2)};
    case Fault::kNoiseBefore: {
        // Odd bytes, so none is a status byte or a NUL that could end a
        // reply, and neither a reply's header (7) nor its marker (_).
        std::vector<uint8_t> noisy = RandomBytes(1, 16);
        for (uint8_t& byte : noisy) {
            // Setting the low bit can itself make a 7 out of 0x36 or a _ out of 0x5E, so the check
            // follows it.
            byte |= 0x01;
            if (byte == 0x37 || byte == 0x5F) byte = 0x01;
        }
        noisy.insert(noisy.end(), reply.begin(), reply.end());
        return noisy;
    }
    case Fault::kNoiseWithin: {
        // A one-byte reply has an empty first half, so its noise lands ahead of it.
        std::vector<uint8_t> noisy(reply.begin(), reply.begin() + static_cast<long>(reply.size() / 2));
        const std::vector<uint8_t> noise = RandomBytes(1, 16);
        noisy.insert(noisy.end(), noise.begin(), noise.end());
        noisy.insert(noisy.end(), reply.begin() + static_cast<long>(reply.size() / 2), reply.end());
        return noisy;
    }
    case Fault::kNone:
    case Fault::kCloseAt:
    case Fault::kResetAt:
    case Fault::kAnswerThenReset:
    case Fault::kStallAt:
    case Fault::kTrickle: return reply;
    }
    return reply;
}

void CFaultPrinter::BeginLink() {
    responder = clitest::CQueryResponder{clitest::PrinterAnswers{}};
    record = {};
}

size_t CFaultPrinter::Room() {
    if (plan.fault != Fault::kCloseAt && plan.fault != Fault::kResetAt && plan.fault != Fault::kStallAt)
        return SIZE_MAX;
    // With `at` 100 and 40 bytes received, 60 remain; the min stops the unsigned difference from
    // wrapping.
    return plan.at - std::min(plan.at, responder.Received().size());
}

bool CFaultPrinter::Take(int fd, const uint8_t* bytes, size_t count) {
    // Byte by byte, so that each query's reply can be bent on its own.
    std::vector<uint8_t> answer;
    for (size_t i = 0; i < count; ++i) {
        const size_t before = responder.Queries();
        const std::vector<uint8_t> reply = responder.Feed(bytes + i, 1);
        // An unchanged count means this byte finished no query.
        if (responder.Queries() == before) continue;
        {
            const auto lock = server.Lock();
            record.queryEnds.push_back(responder.Received().size());
        }
        const std::vector<uint8_t> bent = Answer(responder.Queries(), reply);
        answer.insert(answer.end(), bent.begin(), bent.end());
    }
    {
        const auto lock = server.Lock();
        record.received = responder.Received();
    }
    // Returns before the write, so a query ending exactly at `at` goes unanswered.
    if ((plan.fault == Fault::kCloseAt || plan.fault == Fault::kResetAt) && responder.Received().size() >= plan.at) {
        return false;
    }
    if (plan.fault == Fault::kTrickle) {
        for (const uint8_t byte : answer) {
            (void)!write(fd, &byte, 1);
            usleep(1042);
        }
    } else if (!answer.empty()) {
        (void)!write(fd, answer.data(), answer.size());
    }
    // Checked after the write, so the last answer goes out before the link ends.
    return plan.fault != Fault::kAnswerThenReset || responder.Received().size() < plan.at;
}

}  // namespace morvane::clifaults
