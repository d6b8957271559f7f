// A lock in the sense of a critical section: create, take, release, destroy.
#pragma once

#include <mutex>

namespace morvane {

class CLock {
public:
    CLock() = default;
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Take() { mutex.lock(); }
    void Release() { mutex.unlock(); }

private:
    std::mutex mutex;
};

class CLockHolder {
public:
    explicit CLockHolder(CLock& lock) : held(lock) { held.Take(); }
    ~CLockHolder() { held.Release(); }
    CLockHolder(const CLockHolder&) = delete;
    CLockHolder& operator=(const CLockHolder&) = delete;

private:
    CLock& held;
};

}  // namespace morvane
