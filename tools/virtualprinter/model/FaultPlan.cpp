#include "virtualprinter/model/FaultPlan.h"

#include <array>
#include <charconv>
#include <limits>

#include "common/ChoiceList.h"

namespace morvane::vp {
namespace {

constexpr uint64_t kSwitch = 0;
constexpr uint64_t kCount32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kCount64 = std::numeric_limits<uint64_t>::max();
// A line slower than 300 baud would take the test page hours; no printer
// link is that slow.
constexpr uint64_t kSlowestBaud = 300;

constexpr std::array<FaultKind, 10> kFaultKinds{{
    {"busy", 1, kCount32, true, [](FaultPlan& plan, uint64_t value) { plan.busyEveryNthWrite = uint32_t(value); }},
    {"split", 0, kSwitch, true, [](FaultPlan& plan, uint64_t) { plan.splitReplies = true; }},
    {"silent", 0, kSwitch, true, [](FaultPlan& plan, uint64_t) { plan.silent = true; }},
    {"baud", kSlowestBaud, kCount32, true, [](FaultPlan& plan, uint64_t value) { plan.baud = uint32_t(value); }},
    {"unplug", 1, kCount64, true, [](FaultPlan& plan, uint64_t value) { plan.unplugAfterBytes = value; }},
    {"paper-end", 1, kCount64, false, [](FaultPlan& plan, uint64_t value) { plan.paperEndAfterBytes = value; }},
    {"near-end", 0, kSwitch, false, [](FaultPlan& plan, uint64_t) { plan.paperNearEnd = true; }},
    {"cover-open", 0, kSwitch, false, [](FaultPlan& plan, uint64_t) { plan.coverOpen = true; }},
    {"offline", 0, kSwitch, false, [](FaultPlan& plan, uint64_t) { plan.offline = true; }},
    {"cutter", 0, kSwitch, false, [](FaultPlan& plan, uint64_t) { plan.cutterError = true; }},
}};

bool InSet(const FaultKind& kind, FaultSet set) { return set == FaultSet::kAll || !kind.linkOnly; }

}  // namespace

std::span<const FaultKind> FaultKinds() { return kFaultKinds; }

std::string FaultKindList(FaultSet set) {
    std::vector<std::string> kinds;
    for (const FaultKind& kind : kFaultKinds) {
        if (InSet(kind, set)) kinds.push_back(std::string(kind.name) + (kind.maximum != kSwitch ? "=N" : ""));
    }
    return tool::ChoiceList(kinds);
}

bool ParseFault(std::string_view text, FaultPlan* plan, std::string* error, FaultSet set) {
    const size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    std::string why = "use " + FaultKindList(set);
    for (const FaultKind& kind : kFaultKinds) {
        if (kind.name != name) continue;
        if (!InSet(kind, set)) {
            why = std::string(name) + " is played by the in-process link only; " + why;
            break;
        }
        if (kind.maximum == kSwitch && equals == std::string_view::npos) {
            kind.turnOn(*plan, 0);
            return true;
        }
        if (kind.maximum == kSwitch) break;
        const std::string_view digits = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        uint64_t value = 0;
        const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (!digits.empty() && status == std::errc() && end == digits.data() + digits.size() && value >= kind.minimum &&
            value <= kind.maximum) {
            kind.turnOn(*plan, value);
            return true;
        }
        if (error != nullptr) {
            *error = std::string(kind.name) + "=N takes N in plain digits from " + std::to_string(kind.minimum) + " to " +
                     std::to_string(kind.maximum);
        }
        return false;
    }
    if (error != nullptr) *error = why;
    return false;
}

}  // namespace morvane::vp
