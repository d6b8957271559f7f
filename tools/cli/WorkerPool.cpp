#include "cli/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace morvane::cli {
namespace {

// A worker runs one engine, a link and at worst a host name look-up; the
// default 8 MB stack is address space thousands of workers cannot spare.
// Sanitizer builds pad every frame, so they get more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kWorkerStack = 2u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kWorkerStack = 2u << 20;
#else
constexpr size_t kWorkerStack = 256u << 10;
#endif
#else
constexpr size_t kWorkerStack = 256u << 10;
#endif

constexpr std::chrono::milliseconds kTickInterval{250};

std::atomic<ThreadStarter> threadStarter{&pthread_create};

struct Shared {
    const PoolWork* work;
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    size_t running = 0;
};

struct Worker {
    Shared* shared;
    size_t slot;
};

bool Stopped(const PoolWork& work) { return work.stop != nullptr && work.stop->load(std::memory_order_relaxed); }

void* WorkerMain(void* argument) {
    const Worker worker = *static_cast<Worker*>(argument);
    Shared& shared = *worker.shared;
    const PoolWork& work = *shared.work;
    for (;;) {
        if (Stopped(work)) break;
        const size_t item = shared.next.fetch_add(1);
        if (item >= work.count) break;
        // `run` reports its own failures; whatever still escapes must not
        // end the process, only this item.
        try {
            work.run(worker.slot, item);
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.running;
    shared.ended.notify_all();
    return nullptr;
}

}  // namespace

ThreadStarter SetThreadStarter(ThreadStarter starter) { return threadStarter.exchange(starter); }

void RunOnPool(const PoolWork& work) {
    Shared shared;
    shared.work = &work;
    const size_t wanted = std::min(work.workers, work.count);
    // Both fixed before the first start, so no worker sees them move.
    std::vector<Worker> workers(wanted);
    std::vector<pthread_t> threads;
    threads.reserve(wanted);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStack);
    while (threads.size() < wanted && shared.next.load() < work.count && !Stopped(work)) {
        const size_t slot = threads.size();
        workers[slot] = {&shared, slot};
        pthread_t thread;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            ++shared.running;
        }
        const int status = threadStarter.load()(&thread, &attributes, &WorkerMain, &workers[slot]);
        if (status == 0) {
            threads.push_back(thread);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            --shared.running;
        }
        // The item this worker would have taken fails in its place; with
        // some workers running the rest waits for them, with none the next
        // item tries again.
        const size_t item = shared.next.fetch_add(1);
        if (item >= work.count) break;
        work.unstarted(item, std::string("no worker thread could be started for it: ") + std::strerror(status));
        if (!threads.empty()) break;
    }
    pthread_attr_destroy(&attributes);
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        while (shared.running > 0) {
            if (shared.ended.wait_for(lock, kTickInterval) == std::cv_status::timeout && work.tick) {
                lock.unlock();
                work.tick();
                lock.lock();
            }
        }
    }
    for (const pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace morvane::cli
