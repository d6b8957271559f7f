/*
 * Sends each pause through one atomic function pointer, so a replacement can be swapped in from
 * another thread while a pause already running finishes in the function it loaded.
 */
#include "platform/Pause.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace morvane {
namespace {

void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::atomic<PauseFunction> pauseFunction{&SleepMilliseconds};

}  // namespace

void PauseMilliseconds(uint32_t milliseconds) { pauseFunction.load(std::memory_order_acquire)(milliseconds); }

PauseFunction SetPauseFunction(PauseFunction pause) {
    return pauseFunction.exchange(pause != nullptr ? pause : &SleepMilliseconds, std::memory_order_acq_rel);
}

}  // namespace morvane
