// A client's side of a loopback TCP connection, for the suites that talk to
// a server of the project's own (the emulator, the test printers). Every
// wait is bounded, so a broken server fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::test {

// The loopback address the suite's servers listen on. Not 127.0.0.1: every
// loopback connection leaves from there, so its closed connections wait out
// their TIME-WAIT on ports a listener there cannot take, and other programs'
// servers crowd it; with thousands of either a listener there finds no free
// port, while one on another address is never in their way.
inline constexpr char kLoopbackHost[] = "127.0.0.2";

// "127.0.0.2:PORT".
inline std::string LoopbackAddress(uint16_t port) { return std::string(kLoopbackHost) + ":" + std::to_string(port); }

// A connection to `host` (a loopback address) at `port`, or -1 when it is
// refused.
int ConnectToLoopback(uint16_t port, const char* host = kLoopbackHost);

// Sends all of `bytes` at once; false when the connection took fewer. A
// closed peer gives false, not SIGPIPE.
bool SendAll(int fd, const std::vector<uint8_t>& bytes);

// The bytes that come on `fd` until there are `count`, the peer closes or
// `within` has passed, whichever is first.
std::vector<uint8_t> ReceiveFor(int fd, size_t count, std::chrono::milliseconds within);

}  // namespace morvane::test
