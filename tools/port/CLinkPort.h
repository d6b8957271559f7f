// The port semantics every real link shares (busy, reply deadline, broken
// link), over the two transfers a transport offers: a descriptor, a USB
// endpoint pair.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "port/PortBackend.h"

namespace morvane::tool {

struct PortTiming {
    // All reads of one reply share this deadline, counted from the first
    // read after a write.
    std::chrono::milliseconds replyTimeout{2000};
    // Once some bytes of a reply came, a later read waits this long for more.
    std::chrono::milliseconds replyGap{300};
    // A write that cannot go on for this long returns busy; a printer that
    // has taken nothing for replyTimeout fails the write.
    std::chrono::milliseconds busyWait{500};
    // Within one read, this long without a byte ends the reply collected so
    // far: a few character times at the line's rate, never less than the
    // scheduler's wake-up slack.
    std::chrono::milliseconds characterGap{10};
};

// How a link ended once the test was done.
enum class LinkEnd {
    kDelivered,  // everything written left this machine and the far end took it
    kUnknown,    // the link cannot tell
    kFailed,     // it could not be delivered; LastError says why
};

// What one transfer of a transport came to.
struct LinkStep {
    enum class Kind {
        kMoved,    // `count` bytes went or came
        kNothing,  // nothing moved before the deadline
        kLost,     // the link is gone; `error` says how (0: hung up)
        kFailed,   // this transfer failed with `error`; the link may live on
        kOneWay,   // the link carries no replies
    };
    Kind kind = Kind::kNothing;
    size_t count = 0;
    int error = 0;
};

class CLinkPort : public CPortBackend {
public:
    using Clock = std::chrono::steady_clock;

    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) override;
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) override;
    uint32_t Check() override;
    std::u16string PrinterName() override;
    // Bytes only: a link that ended or failed is told by the next read or
    // by the link's end.
    uint32_t ReadWaiting(uint8_t* area, uint32_t capacity, uint32_t* received) override;
    void Release() override;

    // Why the link stopped working or a reply did not come; empty while
    // all is well.
    const std::string& LastError() const { return lastError; }
    // False once a read showed the link carries nothing back.
    bool CarriesReplies() const { return readable; }
    // What came while the link was being ended (a TCP printer's bytes before
    // its close), at most kHeardAtEndKept of them, and how many came in all.
    static constexpr size_t kHeardAtEndKept = 4096;
    const std::vector<uint8_t>& HeardAtEnd() const { return heardAtEnd; }
    uint64_t HeardAtEndCount() const { return heardAtEndCount; }
    // Waits up to `limit` until what was written has left this machine's
    // queue (a serial line drained, a TCP peer acknowledged it).
    virtual LinkEnd Finish(std::chrono::milliseconds limit) {
        (void)limit;
        Release();
        return broken ? LinkEnd::kFailed : LinkEnd::kUnknown;
    }

protected:
    CLinkPort(std::string name, PortTiming timing) : name(std::move(name)), timing(timing) {}

    // Moves some bytes, waiting until `until` for the link to take or bring any.
    virtual LinkStep Send(const uint8_t* bytes, size_t count, Clock::time_point until) = 0;
    virtual LinkStep Receive(uint8_t* area, size_t capacity, Clock::time_point until) = 0;
    // Without waiting: kMoved while the link looks well, kLost when it is
    // gone, kFailed when there is no link to look at.
    virtual LinkStep Probe() = 0;
    // The words for a link lost with `error` (0: end of file).
    virtual std::string DescribeLoss(int error) const;
    // Sends what the link's writes left in the system for more to join
    // (a TCP socket's); the links that send each write at once have none.
    virtual void Push() {}

    uint32_t Broken(int error);
    // Keeps bytes read while ending the link, for the host to show.
    void HeardWhileEnding(const uint8_t* bytes, size_t count);
    // Gives up on a link that failed at its end with these words.
    LinkEnd Failed(std::string words);

private:
    // One read of what has come, waiting until `until` for a first byte.
    uint32_t ReadSome(uint8_t* area, uint32_t capacity, uint32_t* received, Clock::time_point until);
    uint32_t Stopped();

    std::string name;
    PortTiming timing;
    bool broken = false;
    bool readable = true;
    bool stalled = false;  // the last write returned busy
    bool held = false;     // bytes were written since the last Push
    // When the printer last stopped taking data; a stall as long as the
    // reply timeout ends the test instead of more busy retries.
    Clock::time_point stallSince{};
    std::optional<Clock::time_point> replyDeadline;
    bool replyStarted = false;
    std::string lastError;
    std::vector<uint8_t> heardAtEnd;
    uint64_t heardAtEndCount = 0;
};

// UTF-8 to UTF-16; a byte that does not decode stands for itself.
std::u16string WidenName(const std::string& text);

// "2 s", "0.5 s".
std::string FormatSeconds(std::chrono::milliseconds duration);

}  // namespace morvane::tool
