/*
 * Worker threads take tasks in posting order from one mutex-guarded queue and sleep while it is
 * empty, until finishing is set.
 */
#include "virtualprinter/server/TaskPool.h"

#include <system_error>

namespace morvane::vp {

CTaskPool::~CTaskPool() { Finish(); }

bool CTaskPool::Start(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // serve with the threads there are
        }
    }
    return !threads.empty();
}

void CTaskPool::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    changed.notify_one();
}

void CTaskPool::Finish() {
    {
        std::lock_guard lock(mutex);
        finishing = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    // Lets the destructor call Finish again without joining a thread twice.
    threads.clear();
}

void CTaskPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return finishing || !tasks.empty(); });
            // An empty queue here means finishing is set, so a worker leaves only once the queue
            // is drained.
            if (tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        // Runs unlocked, so other threads can post and take tasks meanwhile.
        task();
    }
}

}  // namespace morvane::vp
