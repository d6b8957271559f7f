// The faults the virtual printer can play for testing hosts, and the one
// table of their names that both the command line's parser and its help
// text are made from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::vp {

// 0 / false: off.
struct FaultPlan {
    // Played by the in-process port, on its link.
    uint32_t busyEveryNthWrite = 0;  // every Nth write reports busy, taking nothing
    bool splitReplies = false;       // replies come one byte per read
    bool silent = false;             // never reply
    uint32_t baud = 0;               // deliver bytes at this rate (10 bits a byte)
    uint64_t unplugAfterBytes = 0;   // fail every call once this many bytes arrived
    // The printer's own condition, wherever it runs (in process or behind
    // `emulate`); its status replies and its page follow them.
    uint64_t paperEndAfterBytes = 0;  // the paper runs out after this many bytes of the stream
    bool paperNearEnd = false;
    bool coverOpen = false;
    bool offline = false;
    bool cutterError = false;  // the first cut fails with an autocutter error
};

// Which faults a printer can play: the emulator has no link of its own to
// misbehave on, only the printer's condition.
enum class FaultSet : uint8_t { kAll, kPrinterOnly };

// One kind of fault as the user names it: "split", or "busy=N" with N from
// `minimum` to `maximum`.
struct FaultKind {
    std::string_view name;
    uint64_t minimum;
    uint64_t maximum;  // 0: a switch that takes no value
    bool linkOnly;     // played by the in-process port's link, not by the printer
    void (*turnOn)(FaultPlan& plan, uint64_t value);
    // The value turnOn set (1 for a switch that is on); 0 while it is off.
    uint64_t (*valueOf)(const FaultPlan& plan);
};

std::span<const FaultKind> FaultKinds();
// "busy=N, split, silent, ..., offline or cutter".
std::string FaultKindList(FaultSet set = FaultSet::kAll);
// The faults turned on in `plan`, as the user names them ("paper-end=600",
// "near-end"), in the table's order.
std::vector<std::string> FaultWords(const FaultPlan& plan, FaultSet set = FaultSet::kAll);
// Turns on the fault `text` names ("busy=3", "silent"); false with a
// message naming what is wrong (for a bad N, the range it takes), and the
// plan untouched.
bool ParseFault(std::string_view text, FaultPlan* plan, std::string* error, FaultSet set = FaultSet::kAll);

}  // namespace morvane::vp
