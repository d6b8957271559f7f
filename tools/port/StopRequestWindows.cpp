// The stop on Windows: the command's console handler asks for it from the
// console's own thread, not from a signal handler; an event it sets ends
// the sleeps, and the links' waits watch the flag between their slices.
#include <windows.h>

#include <mutex>

#include "port/StopRequest.h"
#include "port/StopRequestSystem.h"

namespace morvane::tool {
namespace {

HANDLE wakeEvent = nullptr;
std::once_flag eventMade;

void MakeEvent() { wakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }

}  // namespace

namespace stoprequest {

void PrepareWake() { std::call_once(eventMade, MakeEvent); }

void Wake() {
    PrepareWake();
    if (wakeEvent != nullptr) SetEvent(wakeEvent);
}

void ClearWake() {
    PrepareWake();
    if (wakeEvent != nullptr) ResetEvent(wakeEvent);
}

}  // namespace stoprequest

bool SleepUnlessStopped(std::chrono::steady_clock::time_point deadline) {
    stoprequest::PrepareWake();
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        if (StopSignal() != 0) return false;
        // Rounded up, so that the sleep never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        if (wakeEvent == nullptr) {
            Sleep(static_cast<DWORD>(left));
        } else {
            WaitForSingleObject(wakeEvent, static_cast<DWORD>(left));
        }
    }
    return StopSignal() == 0;
}

}  // namespace morvane::tool
