/*
 * Turns fault names into settings of a plan, driven by one table. ParseFault finds the row by
 * name, checks the value against the row's maximum and calls the row's function, while the help
 * text is built from the same rows, so a new row reaches both.
 */
#include "FaultPlan.h"

#include <array>
#include <charconv>
#include <limits>

#include "ChoiceList.h"

namespace morvane::vp {
namespace {

// Each maximum is the largest value its target field holds, so the casts to uint32_t lose no bits.
constexpr std::array<FaultKind, 5> kFaultKinds{{
    {"busy", std::numeric_limits<uint32_t>::max(),
     [](FaultPlan& plan, uint64_t value) { plan.busyEveryNthWrite = uint32_t(value); }},
    {"split", 0, [](FaultPlan& plan, uint64_t) { plan.splitReplies = true; }},
    {"silent", 0, [](FaultPlan& plan, uint64_t) { plan.silent = true; }},
    {"baud", std::numeric_limits<uint32_t>::max(), [](FaultPlan& plan, uint64_t value) { plan.baud = uint32_t(value); }},
    {"unplug", std::numeric_limits<uint64_t>::max(),
     [](FaultPlan& plan, uint64_t value) { plan.unplugAfterBytes = value; }},
}};

}  // namespace

std::span<const FaultKind> FaultKinds() { return kFaultKinds; }

std::string FaultKindList() {
    std::vector<std::string> kinds;
    for (const FaultKind& kind : kFaultKinds) kinds.push_back(std::string(kind.name) + (kind.maximum != 0 ? "=N" : ""));
    return ChoiceList(kinds);
}

bool ParseFault(std::string_view text, FaultPlan* plan, std::string* error) {
    const size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    for (const FaultKind& kind : kFaultKinds) {
        if (kind.name != name) continue;
        if (kind.maximum == 0 && equals == std::string_view::npos) {
            kind.turnOn(*plan, 0);
            return true;
        }
        // A switch given an equals sign is refused, even with nothing after it, as in "split=".
        if (kind.maximum == 0) break;
        const std::string_view digits = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        uint64_t value = 0;
        // from_chars stops at the first non-digit, so the end check is what rejects "3x". For
        // busy, 4294967296 parses but exceeds the maximum.
        const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (!digits.empty() && status == std::errc() && end == digits.data() + digits.size() && value > 0 &&
            value <= kind.maximum) {
            kind.turnOn(*plan, value);
            return true;
        }
        break;
    }
    if (error != nullptr) *error = "use " + FaultKindList();
    return false;
}

}  // namespace morvane::vp
