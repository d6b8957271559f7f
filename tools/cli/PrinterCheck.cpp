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

enum class Asked { kAnswered, kNoReply, kLinkLost };

struct Answer {
    Asked how = Asked::kNoReply;
    uint8_t byte = 0;
};

// Real-time status request `request` (1 to 4) and its one-byte reply,
// within `timeout`.
Answer AskStatus(tool::CPortBackend& port, uint8_t request, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    const uint8_t query[] = {kRealtimeStatus[0], kRealtimeStatus[1], request};
    uint32_t sent = 0;
    while (sent < sizeof query) {
        uint32_t accepted = 0;
        const uint32_t status = port.Write(query + sent, static_cast<uint32_t>(sizeof query - sent), &accepted);
        sent += accepted < sizeof query - sent ? accepted : static_cast<uint32_t>(sizeof query - sent);
        if (status == MORVANE_PORT_OK) continue;
        if (status != MORVANE_PORT_BUSY || Clock::now() >= deadline) return {Asked::kLinkLost, 0};
        std::this_thread::sleep_for(kRetryPause);
    }
    for (;;) {
        uint8_t byte = 0;
        uint32_t got = 0;
        const uint32_t status = port.Read(&byte, 1, &got);
        if (status == MORVANE_PORT_OK && got == 1) return {Asked::kAnswered, byte};
        if (status != MORVANE_PORT_OK && status != MORVANE_PORT_NO_DATA) return {Asked::kLinkLost, 0};
        if (Clock::now() >= deadline) return {Asked::kNoReply, 0};
        std::this_thread::sleep_for(kRetryPause);
    }
}

std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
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

// The four status bytes, or a sentence saying why they did not come.
bool ReadStatus(tool::CPortBackend& port, CTarget& target, Command command, std::chrono::milliseconds timeout,
                std::array<uint8_t, 4>* bytes, std::string* problem) {
    const char* subject = Subject(command);
    for (uint8_t request = 1; request <= 4; ++request) {
        const Answer answer = AskStatus(port, request, timeout);
        const std::string cause = target.LinkError();
        const std::string asked = "status request " + std::to_string(request);
        if (answer.how == Asked::kAnswered) {
            if (!IsStatusByte(answer.byte)) {
                *problem = "the printer answered " + asked + " with " + Hex(answer.byte) +
                           ", which is not a status byte (a --trace file shows the reply)";
                return false;
            }
            (*bytes)[request - 1] = answer.byte;
            continue;
        }
        const std::string detail = answer.how == Asked::kNoReply
                                       ? "no reply to " + asked + " within " + tool::FormatSeconds(timeout)
                                       : asked + " could not be sent";
        const std::string why = " (" + (cause.empty() ? detail : cause) + ")";
        if (subject == nullptr) {
            *problem = (target.CarriesReplies() ? "the printer did not answer its status request"
                                                : "the link carries no replies, so the status cannot be read") +
                       why;
        } else if (command == Command::kPrint) {
            *problem = "the printer stopped answering after the page; it may not have received all of it" + why;
        } else {
            *problem = std::string("the printer stopped answering after ") + subject + "; it may not have received it" + why;
        }
        return false;
    }
    return true;
}

bool DrawerLevel(uint8_t statusByte) { return (statusByte & kDrawerLevelBit) != 0; }

// The sensor after the kick: the level of the confirmation, then polled
// until it differs from the one before or the wait is over.
void WatchSensor(tool::CPortBackend& port, const Invocation& invocation, const PrinterStatus& status,
                 DrawerSensorReading* sensor) {
    sensor->after = status.drawerHigh;
    if (!sensor->before) return;
    const std::chrono::milliseconds timeout(invocation.link.timeoutMilliseconds);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(invocation.test.drawerWaitMilliseconds);
    while (*sensor->after == *sensor->before && Clock::now() < until) {
        std::this_thread::sleep_for(kSensorPollPause);
        const Answer answer = AskStatus(port, 1, timeout);
        if (answer.how != Asked::kAnswered || !IsStatusByte(answer.byte)) return;
        sensor->after = DrawerLevel(answer.byte);
    }
}

void JudgeSensor(const Invocation& invocation, TargetResult* result) {
    if (!invocation.test.requireSensor) return;
    const std::optional<bool> changed = result->drawerSensor->Changed();
    if (!changed) {
        result->problems.push_back("the drawer sensor could not be read, and --require-sensor asks for it");
    } else if (!*changed) {
        result->problems.push_back(
            "the drawer sensor did not change after the kick (no drawer, a drawer without a sensor, or it did not open)");
    }
}

}  // namespace

void CheckBeforeTest(tool::CPortBackend& port, const Invocation& invocation, TargetResult* result) {
    if (invocation.command != Command::kDrawer) return;
    result->drawerSensor.emplace();
    const Answer answer = AskStatus(port, 1, std::chrono::milliseconds(invocation.link.timeoutMilliseconds));
    if (answer.how == Asked::kAnswered && IsStatusByte(answer.byte)) result->drawerSensor->before = DrawerLevel(answer.byte);
}

void CheckAfterTest(tool::CPortBackend& port, CTarget& target, const Invocation& invocation, TargetResult* result) {
    if (!result->opened) return;
    const Command command = invocation.command;
    if (command != Command::kStatus && result->code != MORVANE_RESULT_SUCCESS) return;
    const std::chrono::milliseconds timeout(invocation.link.timeoutMilliseconds);
    if (command != Command::kStatus && !target.CarriesReplies()) {
        result->warnings.push_back(std::string("the link carries no replies, so the printer could not confirm ") +
                                   Subject(command));
        if (command == Command::kDrawer) JudgeSensor(invocation, result);
    } else {
        std::array<uint8_t, 4> bytes{};
        std::string problem;
        if (!ReadStatus(port, target, command, timeout, &bytes, &problem)) {
            result->confirmed = false;
            result->problems.push_back(problem);
            return;
        }
        result->confirmed = true;
        result->printerStatus = DecodeStatus(bytes);
        StatusProblems(*result->printerStatus, &result->problems, &result->warnings);
        if (command == Command::kDrawer) {
            WatchSensor(port, invocation, *result->printerStatus, &*result->drawerSensor);
            JudgeSensor(invocation, result);
        }
    }
    if (target.EndLink(timeout) == tool::LinkEnd::kFailed) {
        result->confirmed = false;
        result->problems.push_back("the link failed at its end: " + target.LinkError());
    }
}

}  // namespace morvane::cli
