/*
 * Passes raw bytes to the interpreter and hands each event it reports to the parts that were asked
 * for: listing, page and replies. Replies gather until TakeReplies collects them, and Finish
 * closes the stream.
 */
#include "StreamPrinter.h"

#include <utility>

namespace morvane::vp {
namespace {

// Keeps the listing of a runaway stream to a size one can open.
constexpr uint64_t kMaxListedCommands = 200000;

}  // namespace

// The callback holds this, so it is bound to the object's address. The body must use the profile
// member, because the parameter has been moved from.
CStreamPrinter::CStreamPrinter(std::shared_ptr<const PrinterProfile> printerProfile, Parts wanted)
    : profile(std::move(printerProfile)),
      parts(wanted),
      interpreter([this](const CommandEvent& event, const PrintState& printState) { Take(event, printState); }) {
    if (parts.replies) responder.emplace(profile);
    if (parts.page) renderer.emplace(*profile);
}

void CStreamPrinter::Feed(const uint8_t* bytes, size_t count) { interpreter.Feed(bytes, count); }

void CStreamPrinter::Finish() {
    // Runs first, so that events reported while finishing are included in the count below.
    interpreter.Finish();
    if (parts.listing != nullptr && commands > kMaxListedCommands) {
        *parts.listing << "... " << (commands - kMaxListedCommands) << " more commands not listed\n";
    }
}

// Hands the bytes over and leaves the buffer empty, so each reply is taken once.
std::vector<uint8_t> CStreamPrinter::TakeReplies() { return std::exchange(replies, {}); }

void CStreamPrinter::Take(const CommandEvent& event, const PrintState& printState) {
    // The counter advances only when there is a listing, and goes on past the limit to give Finish
    // the number left out.
    if (parts.listing != nullptr && ++commands <= kMaxListedCommands) *parts.listing << DescribeEvent(event) << '\n';
    if (renderer) renderer->Handle(event, printState);
    if (event.kind == EventKind::DrawerKick) kicks.push_back({event.connector, event.onMillis, event.offMillis});
    if (responder) {
        const std::vector<uint8_t> reply = responder->ReplyTo(event);
        replies.insert(replies.end(), reply.begin(), reply.end());
    }
}

}  // namespace morvane::vp
