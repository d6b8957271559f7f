// The faults the virtual printer can play for testing hosts, and the one
// table of their names that both the command line's parser and its help
// text are made from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvane::vp {

// 0 / false: off.
struct FaultPlan {
    uint32_t busyEveryNthWrite = 0;  // every Nth write reports busy, taking nothing
    bool splitReplies = false;       // replies come one byte per read
    bool silent = false;             // never reply
    uint32_t baud = 0;               // deliver bytes at this rate (10 bits a byte)
    uint64_t unplugAfterBytes = 0;   // fail every call once this many bytes arrived
};

// One kind of fault as the user names it: "split", or "busy=N" with N from
// 1 to `maximum`.
struct FaultKind {
    std::string_view name;
    uint64_t maximum;  // 0: a switch that takes no value
    void (*turnOn)(FaultPlan& plan, uint64_t value);
};

std::span<const FaultKind> FaultKinds();
// "busy=N, split, silent, baud=N or unplug=N".
std::string FaultKindList();
// Turns on the fault `text` names ("busy=3", "silent"); false with a
// message naming what is wrong, and the plan untouched.
bool ParseFault(std::string_view text, FaultPlan* plan, std::string* error);

}  // namespace morvane::vp
