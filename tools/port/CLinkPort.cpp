/*
 * Turns the single transfers of a transport into the port calls: partial writes, busy answers,
 * reply deadlines and a link that stays broken once lost. Write and Read call the transport's Send
 * and Receive with a deadline and translate the LinkStep they get into a port status. A write
 * clears the reply state and the next read starts it again, so the order of calls decides how long
 * a read may wait. Once the broken flag is set, Write, Read and Check refuse at once, and
 * lastError keeps the words for the user.
 */
#include "port/CLinkPort.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "port/LinkIo.h"
#include "port/ReplyCollection.h"
#include "port/StopRequest.h"

namespace morvane::tool {

std::string CLinkPort::DescribeLoss(int error) const {
    if (error == 0) return "the link hung up (unplugged or switched off?)";
    if (error == ENODEV || error == ENXIO) return "the device went away (unplugged or switched off?)";
    if (error == EIO) return "input/output error on the link (unplugged or switched off?)";
    return std::string("the link broke: ") + io::ErrorText(error);
}

// Marks the link unusable for good. The first cause is kept: a later loss is often only a
// consequence of it and does not replace the words.
uint32_t CLinkPort::Broken(int error) {
    if (!broken) lastError = DescribeLoss(error);
    broken = true;
    return MORVANE_PORT_FAILED_1;
}

LinkEnd CLinkPort::Failed(std::string words) {
    if (!broken) lastError = std::move(words);
    broken = true;
    return LinkEnd::kFailed;
}

// Unlike Broken, this replaces words already there, since the requested stop is now the reason the
// port ends.
uint32_t CLinkPort::Stopped() {
    lastError = StopWords();
    broken = true;
    return MORVANE_PORT_FAILED_1;
}

// Sends until all bytes are taken or the link stalls. On any outcome the accepted count tells how
// far it got, so after a busy answer the caller goes on from there and does not repeat bytes.
uint32_t CLinkPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) {
    *accepted = 0;
    if (broken) return MORVANE_PORT_FAILED_1;
    if (StopRequested()) return Stopped();
    // New data begins a new exchange: the next Read sets a fresh deadline and does not count
    // earlier bytes as its reply.
    replyDeadline.reset();
    replyStarted = false;

    uint32_t taken = 0;
    while (taken < count) {
        if (StopRequested()) return Stopped();
        // Each Send gets the whole busyWait, so a slow printer that keeps taking bytes can hold
        // this loop much longer than busyWait without being called busy.
        const LinkStep step = Send(bytes + taken, count - taken, Clock::now() + timing.busyWait);
        *accepted = taken;
        // A wait the stop ended is no stall of the printer's.
        if (step.kind == LinkStep::Kind::kNothing && StopRequested()) return Stopped();
        switch (step.kind) {
        case LinkStep::Kind::kMoved:
            taken += static_cast<uint32_t>(step.count);
            *accepted = taken;
            held = true;
            // A stall the printer got over is no cause of anything.
            if (stalled) lastError.clear();
            stalled = false;
            continue;
        case LinkStep::Kind::kLost: return Broken(step.error);
        case LinkStep::Kind::kFailed:
        case LinkStep::Kind::kOneWay:
            // Bytes accepted before the failure still go out, although the write as a whole
            // failed.
            Release();
            lastError = std::string("write failed: ") + io::ErrorText(step.error);
            return MORVANE_PORT_FAILED_2;
        case LinkStep::Kind::kNothing: break;
        }
        const auto now = Clock::now();
        // The Send before this already waited busyWait in vain, so the stall began that much
        // earlier. The start is kept across calls until bytes move again. With the default times
        // and immediate retries, the calls return after 500, 1000 and 1500 ms as busy, and the
        // fourth, at 2000 ms, as MORVANE_PORT_ERROR_5; pauses between retries count as well.
        if (!stalled) stallSince = now - timing.busyWait;
        stalled = true;
        const auto stall = std::chrono::duration_cast<std::chrono::milliseconds>(now - stallSince);
        lastError = "the printer took no data for " + FormatSeconds(stall) +
                    " (paper out, cover open, or held by flow control?)";
        // Busy lets the library pause and retry, but never past the timeout
        // the user gave; what the link holds goes out during the pause.
        Release();
        return stall >= timing.replyTimeout ? MORVANE_PORT_ERROR_5 : MORVANE_PORT_BUSY;
    }
    return MORVANE_PORT_OK;
}

uint32_t CLinkPort::Read(uint8_t* area, uint32_t capacity, uint32_t* received) {
    *received = 0;
    if (broken) return MORVANE_PORT_FAILED_1;
    if (StopRequested()) return Stopped();
    // The printer answers only once it has the whole query.
    Release();
    if (!readable || capacity == 0) return MORVANE_PORT_NO_DATA;
    const Clock::time_point now = Clock::now();
    // Only the first read after a write sets the deadline; the later ones use up what is left of
    // it.
    if (!replyDeadline) replyDeadline = now + timing.replyTimeout;
    if (now >= *replyDeadline && !replyStarted) return MORVANE_PORT_NO_DATA;
    Clock::time_point until = *replyDeadline;
    // The gap shortens the wait but cannot extend the deadline: 1900 ms after the first read, a
    // gap of 300 ms still ends at 2000 ms.
    if (replyStarted && now + timing.replyGap < until) until = now + timing.replyGap;
    // The first piece may wait for the reply to begin; the pieces after it wait only characterGap,
    // so a pause ends the collected reply.
    return CollectReply(area, capacity, received, [&](uint8_t* at, uint32_t room, uint32_t* got, bool first) {
        return ReadSome(at, room, got, first ? until : Clock::now() + timing.characterGap);
    });
}

uint32_t CLinkPort::ReadSome(uint8_t* area, uint32_t capacity, uint32_t* received, Clock::time_point until) {
    *received = 0;
    const LinkStep step = Receive(area, capacity, until);
    if (step.kind == LinkStep::Kind::kNothing && StopRequested()) return Stopped();
    switch (step.kind) {
    case LinkStep::Kind::kMoved:
        *received = static_cast<uint32_t>(step.count);
        replyStarted = true;
        return MORVANE_PORT_OK;
    // Remembered for the port's life: later reads return no data at once instead of waiting for a
    // reply that cannot come.
    case LinkStep::Kind::kOneWay: readable = false; return MORVANE_PORT_NO_DATA;
    case LinkStep::Kind::kLost: return Broken(step.error);
    case LinkStep::Kind::kFailed:
        lastError = std::string("read failed: ") + io::ErrorText(step.error);
        return MORVANE_PORT_FAILED_2;
    case LinkStep::Kind::kNothing: break;
    }
    // Silence after part of a reply is its normal end, so words are left only when nothing came at
    // all.
    if (!replyStarted) lastError = "nothing came back within " + FormatSeconds(timing.replyTimeout);
    return MORVANE_PORT_NO_DATA;
}

// The deadline is the present moment, and neither the reply deadline nor replyStarted changes, so
// looking for stray bytes does not disturb a reply being read.
uint32_t CLinkPort::ReadWaiting(uint8_t* area, uint32_t capacity, uint32_t* received) {
    *received = 0;
    if (broken || !readable || capacity == 0) return MORVANE_PORT_NO_DATA;
    // Only bytes count here: a link that ended or failed is met, and told,
    // by the next read or by the link's end.
    const LinkStep step = Receive(area, capacity, Clock::now());
    if (step.kind != LinkStep::Kind::kMoved || step.count == 0) return MORVANE_PORT_NO_DATA;
    *received = static_cast<uint32_t>(step.count < capacity ? step.count : capacity);
    return MORVANE_PORT_OK;
}

// Counts all bytes but keeps the earliest: with 4000 already kept, 256 more add 96 to the kept
// bytes and 256 to the count.
void CLinkPort::HeardWhileEnding(const uint8_t* bytes, size_t count) {
    heardAtEndCount += count;
    const size_t room = kHeardAtEndKept - std::min(kHeardAtEndKept, heardAtEnd.size());
    heardAtEnd.insert(heardAtEnd.end(), bytes, bytes + std::min(room, count));
}

uint32_t CLinkPort::Check() {
    if (broken) return MORVANE_PORT_FAILED_1;
    const LinkStep step = Probe();
    if (step.kind == LinkStep::Kind::kLost) return Broken(step.error);
    // There is nothing to look at, which is no proof of a lost link, so the port is not marked
    // broken.
    if (step.kind == LinkStep::Kind::kFailed) return MORVANE_PORT_UNUSABLE;
    return MORVANE_PORT_OK;
}

std::u16string CLinkPort::PrinterName() { return WidenName(name); }

// Pushes at most once for the writes before it; without new bytes a further call does nothing.
void CLinkPort::Release() {
    if (!held) return;
    held = false;
    Push();
}

std::string FormatSeconds(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

std::u16string WidenName(const std::string& text) {
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The mask keeps the lead byte's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F,
        // so point goes 0x2, 0x82, 0x20AC.
        uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        // The length is checked first, so a sequence cut off by the end of the text is not read
        // past it. A lone continuation byte has no extra bytes and fails the test against 0x80.
        bool valid = extra == 0 ? lead < 0x80 : i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        // Only one byte is passed over, so a good character right after a bad byte is still
        // decoded.
        if (!valid) {
            wide.push_back(lead);
            ++i;
            continue;
        }
        // Points above 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D
        // and DE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(point));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return wide;
}

}  // namespace morvane::tool
