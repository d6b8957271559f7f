// The pages of ended connections, drawn from their captures by threads of
// their own, in the order the connections ended: however many wait, no
// serving thread and so no reply waits for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/CaptureFiles.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {

// Pages waiting for a thread, each a few hundred bytes: far more than a
// burst of hosts leaves, so only hosts that send pages faster than they can
// be drawn, for minutes on end, find it full.
constexpr size_t kMostPagesWaiting = 10000;

class CPagePool {
public:
    struct Job {
        std::string base;  // DIR/NNN
        NotesFile notes;
        ConnectionSummary summary;
    };
    // `done` hears of every job once, drawn or not; `report` of each file
    // that could not be written. Both are called from the drawing threads.
    CPagePool(std::shared_ptr<const PrinterProfile> profile, FaultPlan faults,
              std::function<void(ConnectionSummary)> done, std::function<void(const std::string&)> report,
              size_t mostWaiting = kMostPagesWaiting);
    ~CPagePool();
    CPagePool(const CPagePool&) = delete;
    CPagePool& operator=(const CPagePool&) = delete;

    // As many threads as this machine has cores, up to a bound that keeps
    // the pages held at once within memory; false when none could start.
    bool Start();
    // Past a bound of pages waiting, the page is noted as not drawn.
    void Submit(Job job);
    // No page is begun from now on, and one being drawn stops at its next
    // piece: each is noted in its NNN.txt as not drawn.
    void Abandon();
    // Nothing waits and nothing is being drawn.
    bool Idle();
    // Draws (or, once abandoned, notes) what still waits, then joins.
    void Finish();
    uint64_t NotDrawn() const { return notDrawn.load(); }

private:
    void Work();
    ConnectionSummary Draw(Job& job);
    ConnectionSummary NoteNotDrawn(Job& job, const char* why);

    std::shared_ptr<const PrinterProfile> profile;
    FaultPlan faults;
    std::function<void(ConnectionSummary)> done;
    std::function<void(const std::string&)> report;
    size_t mostWaiting;
    std::atomic<bool> abandoned{false};
    std::atomic<uint64_t> notDrawn{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> waiting;
    unsigned drawing = 0;
    bool finishing = false;
    std::vector<std::thread> threads;
};

}  // namespace morvane::vp
