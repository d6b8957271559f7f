// A fixed set of threads that run what is handed to them, in the order it
// came; the serving threads of the emulator.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::vp {

class CTaskPool {
public:
    CTaskPool() = default;
    ~CTaskPool();
    CTaskPool(const CTaskPool&) = delete;
    CTaskPool& operator=(const CTaskPool&) = delete;

    // Starts up to `threads` threads; false when not even one could start.
    bool Start(unsigned threads);
    void Post(std::function<void()> task);
    // Runs what was handed over, then joins the threads.
    void Finish();

private:
    void Work();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool finishing = false;
    std::vector<std::thread> threads;
};

}  // namespace morvane::vp
