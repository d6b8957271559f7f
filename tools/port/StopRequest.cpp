#include "port/StopRequest.h"

#include <atomic>

#include "port/StopRequestSystem.h"

namespace morvane::tool {
namespace {

// A signal handler may only touch lock-free atomics and call
// async-signal-safe functions: it stores the signal, wakes the waits and
// puts the default action back.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> stopSignal{0};

}  // namespace

namespace stoprequest {

void Stop(int signal) {
    int none = 0;
    if (!stopSignal.compare_exchange_strong(none, signal)) return;
    Wake();
}

}  // namespace stoprequest

void RequestStop(int signal) {
    // Not in a handler's own call: a host's request may make what wakes.
    stoprequest::PrepareWake();
    stoprequest::Stop(signal);
}

int StopSignal() { return stopSignal.load(std::memory_order_acquire); }

bool StopRequested() { return StopSignal() != 0; }

void ClearStopRequest() {
    stoprequest::ClearWake();
    stopSignal.store(0);
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

const char* StopWords() {
    switch (StopSignal()) {
    case SIGINT: return "stopped by SIGINT";
    case SIGTERM: return "stopped by SIGTERM";
    default: return "stopped";
    }
}

}  // namespace morvane::tool
