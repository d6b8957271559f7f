#include "virtualprinter/server/StreamPrinter.h"

#include <algorithm>
#include <utility>

namespace morvane::vp {
namespace {

// Keeps the listing of a runaway stream to a size one can open.
constexpr uint64_t kMaxListedCommands = 200000;

// A listing alone has no profile; its printer state is never asked.
const PrinterProfile& ProfileOrDefault(const std::shared_ptr<const PrinterProfile>& profile) {
    static const PrinterProfile fallback;
    return profile != nullptr ? *profile : fallback;
}

}  // namespace

CStreamPrinter::CStreamPrinter(std::shared_ptr<const PrinterProfile> printerProfile, Parts wanted)
    : profile(std::move(printerProfile)),
      parts(wanted),
      state(ProfileOrDefault(profile), wanted.faults, wanted.clock),
      interpreter([this](const CommandEvent& event, const PrintState& printState) { Take(event, printState); }) {
    if (parts.replies) responder.emplace(profile);
    if (parts.page) {
        renderer.emplace(*profile);
        for (const std::string& note : state.StartNotes()) renderer->Note(note);
    }
}

void CStreamPrinter::Feed(const uint8_t* bytes, size_t count) {
    if (!Done()) interpreter.Feed(bytes, count);
}

void CStreamPrinter::Finish(std::optional<uint64_t> streamBytes) {
    if (!Done()) interpreter.Finish();
    if (parts.listing == nullptr || commands <= kMaxListedCommands) return;
    if (parts.listingJson) {
        *parts.listing << "{\"notListedFrom\":" << listingStoppedAt << ",\"notListedBytes\":";
        if (streamBytes) {
            *parts.listing << (*streamBytes - std::min(*streamBytes, listingStoppedAt));
        } else {
            *parts.listing << "null";
        }
        *parts.listing << "}\n";
        return;
    }
    *parts.listing << "... listing stopped after " << kMaxListedCommands << " commands: ";
    if (streamBytes) {
        *parts.listing << (*streamBytes - std::min(*streamBytes, listingStoppedAt)) << " bytes from offset "
                       << listingStoppedAt << " on not listed\n";
    } else {
        *parts.listing << "the stream from offset " << listingStoppedAt << " on not listed\n";
    }
}

bool CStreamPrinter::Done() const {
    return parts.listing != nullptr && !parts.replies && !parts.page && commands > kMaxListedCommands;
}

std::vector<uint8_t> CStreamPrinter::TakeReplies() { return std::exchange(replies, {}); }

void CStreamPrinter::Take(const CommandEvent& event, const PrintState& printState) {
    if (parts.listing != nullptr && ++commands <= kMaxListedCommands) {
        *parts.listing << (parts.listingJson ? DescribeEventJson(event) : DescribeEvent(event)) << '\n';
    }
    if (commands == kMaxListedCommands + 1) listingStoppedAt = event.offset;
    // The state takes the command first: the one that runs out the paper or
    // fails the cut is not printed, and a reply tells what it did.
    const bool wasOnline = state.Online();
    const std::string change = state.Take(event);
    // Each condition strikes once (the paper stays out, the cutter stays
    // failed), so the list stays short.
    if (!change.empty()) conditions.push_back(change);
    if (event.kind == EventKind::Cut && state.Online() && !printState.pageMode) ++cuts;
    if (renderer && !change.empty()) {
        if (wasOnline && !state.Online()) {
            renderer->Stop(change);
        } else {
            renderer->Note(change);
        }
    }
    if (renderer && state.Online()) renderer->Handle(event, printState);
    if (responder) {
        const std::vector<uint8_t> reply = responder->ReplyTo(event, state);
        replies.insert(replies.end(), reply.begin(), reply.end());
    }
}

}  // namespace morvane::vp
