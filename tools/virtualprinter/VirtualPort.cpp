/*
 * Emulates a printer port in memory: written bytes go through the command interpreter, whose
 * events drive the page renderer, the list of drawer kicks and the queue of replies that Read
 * hands back. One State holds all of it behind one mutex, and one pacer times transfers in both
 * directions at the fault plan's baud rate. The plan can also make writes busy, cut the link after
 * a byte count, or split or suppress replies. Two free functions run the interpreter over a stored
 * stream without a port.
 */
#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "CommandInterpreter.h"
#include "PageRenderer.h"
#include "Profile.h"
#include "Responder.h"
#include "VirtualPrinter.h"

namespace morvane::vp {
namespace {

constexpr uint32_t kUnpluggedStatus = MORVANE_PORT_FAILED_1;
constexpr size_t kMaxDecodeLines = 200000;

using Clock = std::chrono::steady_clock;

// A transfer that starts this little after the line fell idle is taken to
// follow straight on: the gap is our own sleep waking late, not the host.
constexpr auto kLateWakeSlack = std::chrono::milliseconds(2);

// The line carries 10 bits a byte. Pacing against one running deadline keeps
// late wake-ups from adding up, and the interpreter's work on a transfer is
// done while its bytes are still "on the wire".
class CLinkPacer {
public:
    explicit CLinkPacer(uint32_t baud) : baud(baud) {}

    // When `bytes` more will have crossed the line; now when there is no rate.
    Clock::time_point Reserve(size_t bytes) {
        const Clock::time_point now = Clock::now();
        if (baud == 0 || bytes == 0) return now;
        // A transfer still under way leaves lineFree in the future, so the difference is negative
        // and the new bytes queue behind it.
        if (now - lineFree > kLateWakeSlack) lineFree = now;
        // Multiplying before dividing keeps the fraction: 96 bytes at 9600 baud are 960 bits, or
        // 100,000,000 ns, a tenth of a second.
        lineFree += std::chrono::nanoseconds(uint64_t(bytes) * 10 * 1000000000ull / baud);
        return lineFree;
    }

    void WaitUntil(Clock::time_point deadline) const {
        if (baud != 0) std::this_thread::sleep_until(deadline);
    }

private:
    uint32_t baud;
    Clock::time_point lineFree{};
};

}  // namespace

struct CVirtualPort::State {
    // Members initialise in declaration order, so profile must stay declared ahead of responder
    // and renderer, which are built from it. The callback captures this, so the State must stay at
    // one address.
    State(std::shared_ptr<const PrinterProfile> printerProfile, FaultPlan faultPlan)
        : profile(std::move(printerProfile)),
          faults(faultPlan),
          pacer(faultPlan.baud),
          responder(profile),
          renderer(*profile),
          interpreter([this](const CommandEvent& event, const PrintState& printState) { Take(event, printState); }) {}

    // Runs inside Feed, so under the lock that Write holds; it must not lock again, as the mutex
    // is not recursive.
    void Take(const CommandEvent& event, const PrintState& printState) {
        renderer.Handle(event, printState);
        if (event.kind == EventKind::DrawerKick) kicks.push_back({event.connector, event.onMillis, event.offMillis});
        // A silent printer still prints and kicks the drawer; only its replies are dropped.
        if (faults.silent) return;
        const std::vector<uint8_t> reply = responder.ReplyTo(event);
        replies.insert(replies.end(), reply.begin(), reply.end());
    }

    std::shared_ptr<const PrinterProfile> profile;
    FaultPlan faults;
    CLinkPacer pacer;
    CResponder responder;
    CPageRenderer renderer;
    CCommandInterpreter interpreter;
    std::vector<uint8_t> received;
    std::deque<uint8_t> replies;
    std::vector<DrawerKick> kicks;
    uint64_t writes = 0;
    bool unplugged = false;
    mutable std::mutex mutex;
};

CVirtualPort::CVirtualPort(std::shared_ptr<const PrinterProfile> profile, FaultPlan faults)
    : state(std::make_unique<State>(profile != nullptr ? std::move(profile) : MakeProfile("80mm", nullptr), faults)) {}

CVirtualPort::~CVirtualPort() = default;

uint32_t CVirtualPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) {
    if (accepted != nullptr) *accepted = 0;
    std::lock_guard lock(state->mutex);
    if (state->unplugged || bytes == nullptr || accepted == nullptr) return kUnpluggedStatus;
    const FaultPlan& faults = state->faults;
    // Refused writes count too: with busyEveryNthWrite at 3, writes 3, 6 and 9 are busy and the
    // retry after each goes through.
    ++state->writes;
    if (faults.busyEveryNthWrite != 0 && state->writes % faults.busyEveryNthWrite == 0) return MORVANE_PORT_BUSY;
    uint32_t take = count;
    if (faults.unplugAfterBytes != 0) {
        // Cannot wrap below zero: earlier writes were cut the same way, and the port is unplugged
        // once the limit is reached. With a limit of 100 and 90 bytes received, a write of 30 is
        // cut to 10.
        take = uint32_t(std::min<uint64_t>(take, faults.unplugAfterBytes - state->received.size()));
    }
    const Clock::time_point done = state->pacer.Reserve(take);
    state->received.insert(state->received.end(), bytes, bytes + take);
    state->interpreter.Feed(bytes, take);
    state->pacer.WaitUntil(done);
    *accepted = take;
    // The write that reaches the limit still returns OK with its short count; the failure shows
    // from the next call.
    if (faults.unplugAfterBytes != 0 && state->received.size() >= faults.unplugAfterBytes) state->unplugged = true;
    return MORVANE_PORT_OK;
}

uint32_t CVirtualPort::Read(uint8_t* area, uint32_t capacity, uint32_t* received) {
    if (received != nullptr) *received = 0;
    std::lock_guard lock(state->mutex);
    if (state->unplugged || area == nullptr || received == nullptr) return kUnpluggedStatus;
    if (state->replies.empty()) return MORVANE_PORT_NO_DATA;
    size_t count = std::min<size_t>(capacity, state->replies.size());
    if (state->faults.splitReplies) count = std::min<size_t>(count, 1);
    // Replies share lineFree with writes, so the two directions queue behind each other.
    state->pacer.WaitUntil(state->pacer.Reserve(count));
    std::copy_n(state->replies.begin(), count, area);
    state->replies.erase(state->replies.begin(), state->replies.begin() + long(count));
    *received = uint32_t(count);
    return MORVANE_PORT_OK;
}

uint32_t CVirtualPort::Check() {
    std::lock_guard lock(state->mutex);
    return state->unplugged ? kUnpluggedStatus : MORVANE_PORT_OK;
}

std::u16string CVirtualPort::PrinterName() {
    std::u16string name;
    // unsigned char keeps bytes from 0x80 up from being sign-extended; each byte becomes the one
    // UTF-16 unit of the same value.
    for (unsigned char c : state->profile->printerName) name.push_back(char16_t(c));
    return name;
}

const std::vector<uint8_t>& CVirtualPort::Received() const { return state->received; }

std::vector<DrawerKick> CVirtualPort::DrawerKicks() const {
    std::lock_guard lock(state->mutex);
    return state->kicks;
}

uint64_t CVirtualPort::CutCount() const {
    std::lock_guard lock(state->mutex);
    return state->renderer.Cuts();
}

bool CVirtualPort::WritePng(const std::string& path, std::string* error) const {
    std::lock_guard lock(state->mutex);
    return state->renderer.WritePng(path, error);
}

bool RenderStreamToPng(const std::vector<uint8_t>& stream, const PrinterProfile& profile, const std::string& path,
                       std::string* error) {
    CPageRenderer renderer(profile);
    CCommandInterpreter interpreter(
        [&](const CommandEvent& event, const PrintState& printState) { renderer.Handle(event, printState); });
    interpreter.Feed(stream);
    interpreter.Finish();
    return renderer.WritePng(path, error);
}

std::string DecodeStream(const std::vector<uint8_t>& stream) {
    std::string decoded;
    uint64_t lines = 0;
    CCommandInterpreter interpreter([&](const CommandEvent& event, const PrintState&) {
        // Counts past the limit as well, so the closing line can tell how many were left out:
        // 200,003 commands give 3.
        if (++lines <= kMaxDecodeLines) decoded += DescribeEvent(event) + "\n";
    });
    interpreter.Feed(stream);
    interpreter.Finish();
    if (lines > kMaxDecodeLines) {
        decoded += "... " + std::to_string(lines - kMaxDecodeLines) + " more commands not listed\n";
    }
    return decoded;
}

}  // namespace morvane::vp
