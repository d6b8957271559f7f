// A fixed pool of worker threads with small stacks that takes items in order
// until none is left or the run is stopped.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace morvane::cli {

struct PoolWork {
    size_t count = 0;    // items 0 .. count - 1
    size_t workers = 1;  // at most this many threads, never more than items
    // Runs on a worker: `slot` (0 .. workers - 1) names the worker, `item` the item.
    std::function<void(size_t slot, size_t item)> run;
    // Runs on the caller for an item no worker could be started for, with why.
    std::function<void(size_t item, const std::string& why)> unstarted;
    // Runs on the caller about four times a second while the workers work.
    std::function<void()> tick;
    // Checked between items: once set, no worker takes another.
    const std::atomic<bool>* stop = nullptr;
};

// Runs every item and returns once every worker has ended. A worker that
// cannot be started costs the item it would have taken first (reported
// through `unstarted`); the others go on.
void RunOnPool(const PoolWork& work);

// The function that starts a worker (pthread_create's form); tests swap it to
// make a start fail. Returns the one it replaces.
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
ThreadStarter SetThreadStarter(ThreadStarter starter);

}  // namespace morvane::cli
