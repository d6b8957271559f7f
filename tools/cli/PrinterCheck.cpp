#include "cli/PrinterCheck.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "morvane/morvane.h"
#include "port/CLinkPort.h"

namespace morvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kRealtimeStatus[] = {0x10, 0x04};
constexpr uint8_t kDrawerLevelBit = 0x04;  // in the reply to request 1
constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr auto kSensorPollPause = std::chrono::milliseconds(50);
// A printer that keeps sending bytes no request asked for is not waited
// out: past this many the link is taken for a noisy one.
constexpr uint32_t kMostWaitingReads = 64;

enum class Asked { kAnswered, kNoReply, kLinkLost, kTooMany };

struct Answer {
    Asked how = Asked::kNoReply;
    uint8_t byte = 0;
    uint64_t extra = 0;  // bytes that followed the answer
};

// "1 byte", "3 bytes".
std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// What has come and was not read, taken without waiting; the trace shows
// the bytes. True when the link stopped giving them before the bound.
bool TakeWaiting(CRecordingPort& port, uint64_t* taken) {
    *taken = 0;
    for (uint32_t read = 0; read < kMostWaitingReads; ++read) {
        uint8_t area[256];
        uint32_t got = 0;
        port.ReadWaiting(area, sizeof area, &got);
        if (got == 0) return true;
        *taken += got;
    }
    return false;
}

// Bytes that came before any request did are no answer of one: they go,
// and the trace says so. False for a link that does not stop sending them.
bool DiscardWaiting(CRecordingPort& port, const char* before) {
    uint64_t taken = 0;
    const bool quiet = TakeWaiting(port, &taken);
    if (taken != 0) {
        port.Note(Bytes(taken) + " no request asked for were waiting before " + before +
                  (quiet ? ": discarded" : ", and more kept coming"));
    }
    return quiet;
}

// Real-time status request `request` (1 to 4) and its answer within
// `timeout`: the one byte a status request allows, and nothing after it. A
// link that shows it carries no replies is not waited on.
Answer AskStatus(CRecordingPort& port, const CTarget& target, uint8_t request, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    const uint8_t query[] = {kRealtimeStatus[0], kRealtimeStatus[1], request};
    uint32_t sent = 0;
    while (sent < sizeof query) {
        uint32_t accepted = 0;
        const uint32_t status = port.Write(query + sent, static_cast<uint32_t>(sizeof query - sent), &accepted);
        sent += accepted < sizeof query - sent ? accepted : static_cast<uint32_t>(sizeof query - sent);
        if (status == MORVANE_PORT_OK) continue;
        if (status != MORVANE_PORT_BUSY || Clock::now() >= deadline) return {Asked::kLinkLost};
        std::this_thread::sleep_for(kRetryPause);
    }
    for (;;) {
        uint8_t byte = 0;
        uint32_t got = 0;
        const uint32_t status = port.Read(&byte, 1, &got);
        if (status == MORVANE_PORT_OK && got == 1) {
            Answer answer{Asked::kAnswered, byte};
            if (!TakeWaiting(port, &answer.extra) || answer.extra != 0) answer.how = Asked::kTooMany;
            return answer;
        }
        if (status != MORVANE_PORT_OK && status != MORVANE_PORT_NO_DATA) return {Asked::kLinkLost};
        if (Clock::now() >= deadline || !target.CarriesReplies()) return {Asked::kNoReply};
        std::this_thread::sleep_for(kRetryPause);
    }
}

std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string StatusRequest(uint8_t request) { return "status request " + std::to_string(request); }

Finding TooMany(const Answer& answer, uint8_t request) {
    return Find(Cause::kExtraBytes, "the printer sent " + Bytes(answer.extra) + " more after its answer to " +
                                        StatusRequest(request) + " than a status answer holds");
}

Finding NotStatus(const Answer& answer, uint8_t request) {
    return Find(Cause::kNotStatus, "the printer answered " + StatusRequest(request) + " with " + Hex(answer.byte) +
                                       ", which is not a status byte");
}

// What was being confirmed, for the sentences: "the page", "the drawer
// kick", or nothing for a status read on its own.
const char* Subject(Command command) {
    switch (command) {
    case Command::kPrint: return "the page";
    case Command::kDrawer: return "the drawer kick";
    default: return nullptr;
    }
}

// A status request that got no answer or could not be sent.
Finding Unanswered(const Answer& answer, uint8_t request, CTarget& target, Command command,
                   std::chrono::milliseconds timeout) {
    const std::string cause = target.LinkError();
    const std::string detail = answer.how == Asked::kNoReply
                                   ? "no reply to " + StatusRequest(request) + " within " + tool::FormatSeconds(timeout)
                                   : StatusRequest(request) + " could not be sent";
    const std::string why = " (" + (cause.empty() ? detail : cause) + ")";
    const Cause code = answer.how == Asked::kNoReply ? Cause::kNoReply : Cause::kLinkLost;
    if (command == Command::kPrint) {
        return Find(code, "the printer stopped answering after the page; it may not have received all of it" + why);
    }
    if (command == Command::kDrawer) {
        return Find(code, "the printer stopped answering after the drawer kick; it may not have received it" + why);
    }
    return Find(code, "the printer did not answer its status request" + why);
}

// The four status bytes, or the finding that says why they did not come.
bool ReadStatus(CRecordingPort& port, CTarget& target, Command command, std::chrono::milliseconds timeout,
                std::array<uint8_t, 4>* bytes, std::vector<Finding>* problems) {
    for (uint8_t request = 1; request <= 4; ++request) {
        const Answer answer = AskStatus(port, target, request, timeout);
        switch (answer.how) {
        case Asked::kAnswered:
            if (!IsStatusByte(answer.byte)) {
                problems->push_back(NotStatus(answer, request));
                return false;
            }
            (*bytes)[request - 1] = answer.byte;
            continue;
        case Asked::kTooMany: problems->push_back(TooMany(answer, request)); return false;
        case Asked::kNoReply:
        case Asked::kLinkLost: problems->push_back(Unanswered(answer, request, target, command, timeout)); return false;
        }
    }
    return true;
}

bool DrawerLevel(uint8_t statusByte) { return (statusByte & kDrawerLevelBit) != 0; }

// The sensor after the kick: the level of the confirmation, then polled
// until it differs from the one before or the wait is over. False with the
// finding when a poll's answer cannot be trusted.
bool WatchSensor(CRecordingPort& port, const CTarget& target, const Invocation& invocation, const PrinterStatus& status,
                 DrawerSensorReading* sensor, std::vector<Finding>* problems) {
    sensor->after = status.drawerHigh;
    if (!sensor->before) return true;
    const std::chrono::milliseconds timeout(invocation.link.timeoutMilliseconds);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(invocation.test.drawerWaitMilliseconds);
    while (*sensor->after == *sensor->before && Clock::now() < until) {
        std::this_thread::sleep_for(kSensorPollPause);
        const Answer answer = AskStatus(port, target, 1, timeout);
        if (answer.how == Asked::kTooMany) {
            problems->push_back(TooMany(answer, 1));
            return false;
        }
        if (answer.how != Asked::kAnswered || !IsStatusByte(answer.byte)) return true;
        sensor->after = DrawerLevel(answer.byte);
    }
    return true;
}

// An unchanged or unreadable sensor: a warning, a failure when the sensor
// is required.
void JudgeSensor(const Invocation& invocation, bool carriesReplies, TargetResult* result) {
    const bool required = invocation.test.requireSensor;
    std::vector<Finding>* findings = required ? &result->problems : &result->warnings;
    const std::optional<bool> changed = result->drawerSensor->Changed();
    if (!changed) {
        // A link without replies has said why nothing could be read.
        if (!required && !carriesReplies) return;
        findings->push_back(
            Find(Cause::kDrawerUnreadable,
                 required ? "the drawer sensor could not be read, and --require-sensor asks for it" : ""));
    } else if (!*changed) {
        findings->push_back(Find(Cause::kDrawerUnchanged, "",
                                 "check that a drawer is plugged into connector " +
                                     std::to_string(invocation.test.drawer) + " and that it has a sensor"));
    }
}

// Bytes the printer sent while the link was being ended came after its
// last answer: what they are cannot be told, so the answers cannot be
// trusted either.
void CheckEndBytes(CRecordingPort& port, CTarget& target, TargetResult* result) {
    const std::span<const uint8_t> heard = target.HeardAtEnd();
    if (heard.empty()) return;
    port.Heard(heard.data(), heard.size());
    const uint64_t count = target.HeardAtEndCount();
    port.Note(Bytes(count) + " came while the link was being ended");
    result->confirmed = false;
    result->problems.push_back(Find(Cause::kExtraBytes, "the printer sent " + Bytes(count) +
                                                            " after its last status answer, as the link was ending"));
}

}  // namespace

void CheckBeforeTest(CRecordingPort& port, CTarget& target, const Invocation& invocation, TargetResult* result) {
    if (invocation.command != Command::kDrawer) return;
    result->drawerSensor.emplace();
    if (!target.CarriesReplies()) return;
    const std::chrono::milliseconds timeout(invocation.link.timeoutMilliseconds);
    if (!DiscardWaiting(port, "the status request before the kick")) {
        result->confirmed = false;
        result->problems.push_back(Find(Cause::kExtraBytes, "the printer keeps sending bytes no request asked for"));
        return;
    }
    const Answer answer = AskStatus(port, target, 1, timeout);
    // A link that turned out to carry no replies says so after the test.
    if (!target.CarriesReplies()) return;
    switch (answer.how) {
    case Asked::kAnswered:
        if (IsStatusByte(answer.byte)) {
            result->drawerSensor->before = DrawerLevel(answer.byte);
            return;
        }
        result->problems.push_back(NotStatus(answer, 1));
        break;
    case Asked::kTooMany: result->problems.push_back(TooMany(answer, 1)); break;
    case Asked::kNoReply:
        // A printer silent before the kick is not waited for again after it.
        result->problems.push_back(Find(Cause::kNoReply,
                                        "the printer did not answer its status request before the drawer kick, so the "
                                        "kick cannot be confirmed (no reply to status request 1 within " +
                                            tool::FormatSeconds(timeout) + ")"));
        break;
    case Asked::kLinkLost:
        // The library's kick meets the same link and says how it failed.
        return;
    }
    result->confirmed = false;
}

void CheckAfterTest(CRecordingPort& port, CTarget& target, const Invocation& invocation, TargetResult* result) {
    if (!result->opened) return;
    const Command command = invocation.command;
    if (command != Command::kStatus && result->code != MORVANE_RESULT_SUCCESS) return;
    // Already judged before the test: silent, or answers that cannot be trusted.
    if (result->confirmed == false) return;
    const std::chrono::milliseconds timeout(invocation.link.timeoutMilliseconds);
    if (!target.CarriesReplies()) {
        if (target.DryRun()) {
            (command == Command::kStatus ? result->problems : result->warnings).push_back(Find(Cause::kDryRun));
        } else if (command == Command::kStatus) {
            result->problems.push_back(
                Find(Cause::kNoReplies, "the link carries no replies, so the printer's status cannot be read"));
        } else {
            result->warnings.push_back(
                Find(Cause::kNoReplies, std::string("the link carries no replies, so the printer "
                                                    "could not confirm ") +
                                            Subject(command)));
        }
        if (command == Command::kDrawer) JudgeSensor(invocation, false, result);
    } else {
        std::array<uint8_t, 4> bytes{};
        if (!DiscardWaiting(port, "status request 1")) {
            result->confirmed = false;
            result->problems.push_back(
                Find(Cause::kExtraBytes, "the printer keeps sending bytes no request asked for"));
            return;
        }
        if (!ReadStatus(port, target, command, timeout, &bytes, &result->problems)) {
            result->confirmed = false;
            return;
        }
        result->confirmed = true;
        result->printerStatus = DecodeStatus(bytes);
        StatusFindings(*result->printerStatus, &result->problems, &result->warnings);
        if (command == Command::kDrawer) {
            if (!WatchSensor(port, target, invocation, *result->printerStatus, &*result->drawerSensor,
                             &result->problems)) {
                result->confirmed = false;
                return;
            }
            JudgeSensor(invocation, true, result);
        }
    }
    const tool::LinkEnd end = target.EndLink(timeout);
    CheckEndBytes(port, target, result);
    if (end == tool::LinkEnd::kFailed) {
        result->confirmed = false;
        result->problems.push_back(Find(Cause::kLinkLost, "the link failed at its end: " + target.LinkError()));
    }
}

}  // namespace morvane::cli
