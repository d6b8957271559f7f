// Gathering replies from a port whose every read (status, count, bytes) and
// the allocations on the way come from the input.
#include <cstdint>
#include <cstring>

#include "engine/CBaseEngine.h"
#include "fuzz/FuzzPort.h"
#include "link/Transfer.h"
#include "platform/Memory.h"

namespace {

using morvane::fuzz::CFuzzInput;
using morvane::fuzz::CFuzzPort;
using morvane::fuzz::Require;

constexpr int kRepliesPerInput = 3;
constexpr uint8_t kNoAllocationFault = 32;

void CheckReply(const morvane::CBaseEngine& engine, const CFuzzPort& port, int32_t result, bool allocationFault) {
    // Reads counts since the last ForgetReads, so this limit holds for one reply only if the
    // caller resets it before each.
    Require(port.Reads() <= morvane::kMaxReads, "more reads than one reply may take");
    if (port.EndingResult() != 0) {
        Require(result == port.EndingResult(), "a failing read gave another result");
        return;
    }
    switch (result) {
    case MORVANE_RESULT_SUCCESS: {
        const auto& delivered = port.Delivered();
        Require(engine.replyLength > 0 && engine.replyBuffer != nullptr, "success without a reply");
        // Two reads that delivered 128 and 5 bytes must leave a reply of 133. The length is
        // compared first, which also bounds the memcmp below.
        Require(engine.replyLength == delivered.size(), "the reply's length differs from what was read");
        Require(std::memcmp(engine.replyBuffer, delivered.data(), delivered.size()) == 0,
                "the reply differs from what was read");
        break;
    }
    case MORVANE_RESULT_NO_REPLY:
        // MORVANE_PORT_NO_DATA lets reading go on and leaves EndingResult at 0, so this result is
        // judged by the bytes delivered.
        Require(port.Delivered().empty() && engine.replyLength == 0, "no reply although bytes were read");
        break;
    case MORVANE_RESULT_OUT_OF_MEMORY: Require(allocationFault, "out of memory without a failed allocation"); break;
    case MORVANE_RESULT_PORT_UNUSABLE:
        Require(port.PortReadyTurnedOff(), "port unusable while PortReady is set");
        break;
    // Port failures and port errors are accepted only through EndingResult above; without a
    // failing status they end the process.
    default: morvane::fuzz::Fail("a result no reply may end with");
    }
}

}  // namespace

// Input: an allocation to fail (1 to 31; 0 and above 31: none), then reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput input(data, size);
    const uint8_t fault = input.Byte(0);
    const bool allocationFault = fault != 0 && fault < kNoAllocationFault;
    // Compared again after the inner block, when the engine and port are destroyed, so a block
    // that outlives them shows up.
    const int64_t live = morvane::LiveBlockCount();
    {
        CFuzzPort port(input);
        morvane::CBaseEngine engine;
        engine.portTable = port.Table();
        if (allocationFault) morvane::FailAllocation(fault);
        for (int i = 0; i < kRepliesPerInput && !input.Empty(); ++i) {
            // Must come before ReceiveReply, or the bytes of the previous reply would be compared
            // with this one.
            port.ForgetReads();
            const int32_t result = morvane::ReceiveReply(engine);
            CheckReply(engine, port, result, allocationFault);
            // Comes after CheckReply, which still needs the ending result and the PortReady state
            // that Revive resets.
            if (port.EndingResult() != 0 || port.PortReadyTurnedOff()) port.Revive();
        }
        // Disarms a fault the replies never reached, since the same process goes on to other
        // inputs.
        morvane::FailAllocation(0);
    }
    Require(morvane::LiveBlockCount() == live, "blocks left allocated");
    return 0;
}
