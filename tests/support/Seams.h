// Scoped replacements of the engine's platform seams for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Memory.h"
#include "platform/Pause.h"

namespace morvane::test {

// Records pauses instead of sleeping.
class CPauseRecorder {
public:
    CPauseRecorder();
    ~CPauseRecorder();
    CPauseRecorder(const CPauseRecorder&) = delete;
    CPauseRecorder& operator=(const CPauseRecorder&) = delete;
    std::vector<uint32_t> pauses;

private:
    static void Record(uint32_t milliseconds);
    PauseFunction old;
};

// Fixes the moment the page prints.
class CFixedTime {
public:
    explicit CFixedTime(LocalDateTime moment);
    ~CFixedTime();
    CFixedTime(const CFixedTime&) = delete;
    CFixedTime& operator=(const CFixedTime&) = delete;

private:
    static void Read(LocalDateTime* out);
    LocalTimeFunction old;
};

// Turns the allocation fault off again at the end of a scope.
class CAllocationFault {
public:
    explicit CAllocationFault(uint64_t k) { FailAllocation(k); }
    ~CAllocationFault() { FailAllocation(0); }
    CAllocationFault(const CAllocationFault&) = delete;
    CAllocationFault& operator=(const CAllocationFault&) = delete;
};

}  // namespace morvane::test
