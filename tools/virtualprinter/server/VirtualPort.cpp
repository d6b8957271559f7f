#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <sstream>

#include "port/StopRequest.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/StreamPrinter.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

constexpr uint32_t kUnpluggedStatus = MORVANE_PORT_FAILED_1;

using Clock = std::chrono::steady_clock;

// A transfer that starts this little after the line fell idle is taken to
// follow straight on: the gap is our own sleep waking late, not the host.
constexpr auto kLateWakeSlack = std::chrono::milliseconds(2);

// A slow line takes a write only in part, as much as it carries in this
// long, as a real port does when its buffer is full: no single call holds
// the test longer than a real one would, however slow the line.
constexpr auto kLongestTransfer = std::chrono::milliseconds(500);

// The line carries 10 bits a byte. Pacing against one running deadline keeps
// late wake-ups from adding up, and the interpreter's work on a transfer is
// done while its bytes are still "on the wire".
class CLinkPacer {
public:
    explicit CLinkPacer(uint32_t baud) : baud(baud) {}

    // How many of `bytes` one write takes.
    uint32_t Portion(uint32_t bytes) const {
        if (baud == 0) return bytes;
        const uint64_t carried = std::max<uint64_t>(1, uint64_t(baud) * kLongestTransfer.count() / 10000);
        return uint32_t(std::min<uint64_t>(bytes, carried));
    }

    // When `bytes` more will have crossed the line; now when there is no rate.
    Clock::time_point Reserve(size_t bytes) {
        const Clock::time_point now = Clock::now();
        if (baud == 0 || bytes == 0) return now;
        if (now - lineFree > kLateWakeSlack) lineFree = now;
        lineFree += std::chrono::nanoseconds(uint64_t(bytes) * 10 * 1000000000ull / baud);
        return lineFree;
    }

    // False when the user's stop ended the wait early.
    bool WaitUntil(Clock::time_point deadline) const { return baud == 0 || tool::SleepUnlessStopped(deadline); }

private:
    uint32_t baud;
    Clock::time_point lineFree{};
};

}  // namespace

struct CVirtualPort::State {
    State(std::shared_ptr<const PrinterProfile> printerProfile, FaultPlan faultPlan)
        : profile(std::move(printerProfile)),
          faults(faultPlan),
          pacer(faultPlan.baud),
          printer(profile, {.replies = !faultPlan.silent, .page = true, .faults = faultPlan}) {}

    std::shared_ptr<const PrinterProfile> profile;
    FaultPlan faults;
    CLinkPacer pacer;
    CStreamPrinter printer;
    std::vector<uint8_t> received;
    std::deque<uint8_t> replies;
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
    ++state->writes;
    if (faults.busyEveryNthWrite != 0 && state->writes % faults.busyEveryNthWrite == 0) return MORVANE_PORT_BUSY;
    uint32_t take = state->pacer.Portion(count);
    if (faults.unplugAfterBytes != 0) {
        take = uint32_t(std::min<uint64_t>(take, faults.unplugAfterBytes - state->received.size()));
    }
    const Clock::time_point done = state->pacer.Reserve(take);
    state->received.insert(state->received.end(), bytes, bytes + take);
    state->printer.Feed(bytes, take);
    const std::vector<uint8_t> reply = state->printer.TakeReplies();
    state->replies.insert(state->replies.end(), reply.begin(), reply.end());
    *accepted = take;
    if (!state->pacer.WaitUntil(done)) return kUnpluggedStatus;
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
    if (!state->pacer.WaitUntil(state->pacer.Reserve(count))) return kUnpluggedStatus;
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
    for (unsigned char c : state->profile->printerName) name.push_back(char16_t(c));
    return name;
}

const std::vector<uint8_t>& CVirtualPort::Received() const { return state->received; }

std::vector<DrawerKick> CVirtualPort::DrawerKicks() const {
    std::lock_guard lock(state->mutex);
    return state->printer.DrawerKicks();
}

uint64_t CVirtualPort::CutCount() const {
    std::lock_guard lock(state->mutex);
    return state->printer.Page()->Cuts();
}

bool CVirtualPort::WritePng(const std::string& path, std::string* error, tool::CSafeFile::Mode mode) const {
    std::lock_guard lock(state->mutex);
    return state->printer.Page()->WritePng(path, error, mode);
}

bool RenderStreamToPng(const std::vector<uint8_t>& stream, const PrinterProfile& profile, const std::string& path,
                       std::string* error) {
    CStreamPrinter printer(std::make_shared<const PrinterProfile>(profile), {.page = true});
    printer.Feed(stream);
    printer.Finish();
    return printer.Page()->WritePng(path, error);
}

std::string DecodeStream(const std::vector<uint8_t>& stream) {
    std::ostringstream listing;
    CStreamPrinter printer(nullptr, {.listing = &listing});
    printer.Feed(stream);
    printer.Finish(stream.size());
    return listing.str();
}

}  // namespace morvane::vp
