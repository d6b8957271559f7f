/*
 * Turns fault descriptions such as "silent" or "baud=9600" into fields of a FaultPlan and back
 * again. One table drives both directions: each row has a name, a range, a link-only mark and a
 * pair of functions that set and read its field, so a new fault needs a row here and a field in
 * the plan. Parsing, listing and printing all filter rows through InSet, which drops link-only
 * faults unless the set is kAll. In every row a value of 0 reads as "fault off".
 */
#include "virtualprinter/model/FaultPlan.h"

#include <array>
#include <charconv>
#include <limits>

#include "common/ChoiceList.h"

namespace morvane::vp {
namespace {

// As a row's maximum, this marks a fault that takes no number. Counted faults have a minimum of at
// least 1, so 0 stays free to mean off.
constexpr uint64_t kSwitch = 0;
// Upper bound for rows whose turnOn casts to uint32_t. Without it busy=4294967296 would wrap to 0
// and leave the fault off.
constexpr uint64_t kCount32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kCount64 = std::numeric_limits<uint64_t>::max();
// A line slower than 300 baud would take the test page hours; no printer
// link is that slow.
constexpr uint64_t kSlowestBaud = 300;

// clang-format off
constexpr std::array<FaultKind, 10> kFaultKinds{{
    {.name = "busy", .minimum = 1, .maximum = kCount32, .linkOnly = true,
     .turnOn = [](FaultPlan& plan, uint64_t value) { plan.busyEveryNthWrite = uint32_t(value); },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.busyEveryNthWrite; }},
    {.name = "split", .minimum = 0, .maximum = kSwitch, .linkOnly = true,
     .turnOn = [](FaultPlan& plan, uint64_t) { plan.splitReplies = true; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.splitReplies; }},
    {.name = "silent", .minimum = 0, .maximum = kSwitch, .linkOnly = true,
     .turnOn = [](FaultPlan& plan, uint64_t) { plan.silent = true; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.silent; }},
    {.name = "baud", .minimum = kSlowestBaud, .maximum = kCount32, .linkOnly = true,
     .turnOn = [](FaultPlan& plan, uint64_t value) { plan.baud = uint32_t(value); },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.baud; }},
    {.name = "unplug", .minimum = 1, .maximum = kCount64, .linkOnly = true,
     .turnOn = [](FaultPlan& plan, uint64_t value) { plan.unplugAfterBytes = value; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.unplugAfterBytes; }},
    {.name = "paper-end", .minimum = 1, .maximum = kCount64, .linkOnly = false,
     .turnOn = [](FaultPlan& plan, uint64_t value) { plan.paperEndAfterBytes = value; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.paperEndAfterBytes; }},
    {.name = "near-end", .minimum = 0, .maximum = kSwitch, .linkOnly = false,
     .turnOn = [](FaultPlan& plan, uint64_t) { plan.paperNearEnd = true; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.paperNearEnd; }},
    {.name = "cover-open", .minimum = 0, .maximum = kSwitch, .linkOnly = false,
     .turnOn = [](FaultPlan& plan, uint64_t) { plan.coverOpen = true; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.coverOpen; }},
    {.name = "offline", .minimum = 0, .maximum = kSwitch, .linkOnly = false,
     .turnOn = [](FaultPlan& plan, uint64_t) { plan.offline = true; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.offline; }},
    {.name = "cutter", .minimum = 0, .maximum = kSwitch, .linkOnly = false,
     .turnOn = [](FaultPlan& plan, uint64_t) { plan.cutterError = true; },
     .valueOf = [](const FaultPlan& plan) -> uint64_t { return plan.cutterError; }},
}};
// clang-format on

bool InSet(const FaultKind& kind, FaultSet set) { return set == FaultSet::kAll || !kind.linkOnly; }

}  // namespace

// The span views the static table, so it stays valid for the whole run. It is unfiltered:
// link-only kinds are included.
std::span<const FaultKind> FaultKinds() { return kFaultKinds; }

std::string FaultKindList(FaultSet set) {
    std::vector<std::string> kinds;
    for (const FaultKind& kind : kFaultKinds) {
        if (InSet(kind, set)) kinds.push_back(std::string(kind.name) + (kind.maximum != kSwitch ? "=N" : ""));
    }
    return tool::ChoiceList(kinds);
}

// Words come out in table order, not in the order the faults were set: a plan with baud 9600 and
// silent gives "silent", "baud=9600". ParseFault accepts each word again under the same set.
std::vector<std::string> FaultWords(const FaultPlan& plan, FaultSet set) {
    std::vector<std::string> words;
    for (const FaultKind& kind : kFaultKinds) {
        const uint64_t value = kind.valueOf(plan);
        if (value == 0 || !InSet(kind, set)) continue;
        words.push_back(std::string(kind.name) + (kind.maximum != kSwitch ? "=" + std::to_string(value) : ""));
    }
    return words;
}

// Adds one fault to what the plan already holds, so repeated calls build up a plan and a later
// value replaces an earlier one. The plan must not be null; error may be. A failure leaves the
// plan as it was, and a success leaves error untouched.
bool ParseFault(std::string_view text, FaultPlan* plan, std::string* error, FaultSet set) {
    const size_t equals = text.find('=');
    // Without an equals sign the count is npos, so the name is the whole text.
    const std::string_view name = text.substr(0, equals);
    std::string why = "use " + FaultKindList(set);
    for (const FaultKind& kind : kFaultKinds) {
        if (kind.name != name) continue;
        // Checked before the number, so a link-only fault outside its set gets this reason even
        // when its value is malformed too.
        if (!InSet(kind, set)) {
            why = std::string(name) + " is played by the in-process link only; " + why;
            break;
        }
        if (kind.maximum == kSwitch && equals == std::string_view::npos) {
            kind.turnOn(*plan, 0);
            return true;
        }
        // A switch written with an equals sign, even "silent=", is refused with the list of
        // choices.
        if (kind.maximum == kSwitch) break;
        // The missing sign needs its own case: npos + 1 wraps to 0, and substr would return the
        // name as the digits.
        const std::string_view digits = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        uint64_t value = 0;
        const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops at the first character that is no digit, so "9600x" yields 9600 and
        // only the end check rejects it. A number too large for 64 bits fails by status.
        if (!digits.empty() && status == std::errc() && end == digits.data() + digits.size() && value >= kind.minimum &&
            value <= kind.maximum) {
            kind.turnOn(*plan, value);
            return true;
        }
        if (error != nullptr) {
            *error = std::string(kind.name) + "=N takes N in plain digits from " + std::to_string(kind.minimum) +
                     " to " + std::to_string(kind.maximum);
        }
        return false;
    }
    // Reached for an unknown name, a link-only fault outside its set or a switch given a value; a
    // bad number has already returned with its range.
    if (error != nullptr) *error = why;
    return false;
}

}  // namespace morvane::vp
