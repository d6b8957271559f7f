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
              std::function<void(ConnectionSummary)> done, std::function<void(const std::string&)> report);
    ~CPagePool();
    CPagePool(const CPagePool&) = delete;
    CPagePool& operator=(const CPagePool&) = delete;

    // As many threads as this machine has cores, up to a bound that keeps
    // the pages held at once within memory; false when none could start.
    bool Start();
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
    ConnectionSummary NoteNotDrawn(Job& job);

    std::shared_ptr<const PrinterProfile> profile;
    FaultPlan faults;
    std::function<void(ConnectionSummary)> done;
    std::function<void(const std::string&)> report;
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
