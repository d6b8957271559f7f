// The three links a test printer is reached over, and the command's target
// options for each: shared by the command's tests and its fault tests.
#pragma once

#include <string>
#include <vector>

#include "cli/CLinkServer.h"

namespace morvane::clitest {

enum class Transport { kTcp, kSerial, kDevice };

inline LinkKind KindOf(Transport transport) { return transport == Transport::kTcp ? LinkKind::kTcp : LinkKind::kPty; }

inline const char* NameOf(Transport transport) {
    return transport == Transport::kTcp ? "tcp" : transport == Transport::kSerial ? "serial" : "device";
}

inline std::vector<std::string> TargetArguments(Transport transport, const std::string& address) {
    switch (transport) {
    case Transport::kTcp: return {"--tcp", address};
    case Transport::kSerial: return {"--serial", address, "--baud", "115200"};
    case Transport::kDevice: return {"--device", address};
    }
    return {};
}

}  // namespace morvane::clitest
