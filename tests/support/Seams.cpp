/*
 * Swaps the pause and local time functions for static ones and puts the old ones back on
 * destruction, so nested scopes must end in reverse order.
 */
#include "support/Seams.h"

namespace morvane::test {
namespace {

// Per thread: another thread's pause returns at once, unrecorded.
thread_local CPauseRecorder* recorder = nullptr;
LocalDateTime fixedMoment{};

}  // namespace

CPauseRecorder::CPauseRecorder() : old(SetPauseFunction(&Record)) { recorder = this; }

CPauseRecorder::~CPauseRecorder() {
    SetPauseFunction(old);
    recorder = nullptr;
}

void CPauseRecorder::Record(uint32_t milliseconds) {
    if (recorder != nullptr) recorder->pauses.push_back(milliseconds);
}

CFixedTime::CFixedTime(LocalDateTime moment) : old(nullptr) {
    // Set before the switch, so no reader sees an earlier moment.
    fixedMoment = moment;
    old = SetLocalTimeFunction(&Read);
}

CFixedTime::~CFixedTime() { SetLocalTimeFunction(old); }

void CFixedTime::Read(LocalDateTime* out) { *out = fixedMoment; }

}  // namespace morvane::test
