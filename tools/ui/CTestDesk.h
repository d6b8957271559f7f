// Runs what the page's buttons ask for, through the command's own runner,
// and tells the page as it goes: progress, then the verdict as the command's
// JSON result object, the page picture and the run kept in the history.
// Between clicks it reads each idle printer's status every few seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "history/CRunHistory.h"
#include "ui/CEventHub.h"
#include "ui/CPrinterBook.h"
#include "virtualprinter/model/Profile.h"

namespace morvane::ui {

enum class UiTest { kStatus, kPrint, kDrawer, kDoctor };

// "status", "print", "drawer", "doctor"; false for another word.
bool ParseTest(const std::string& word, UiTest* test);
const char* TestName(UiTest test);

struct DeskSettings {
    cli::Invocation base;                            // the link, test and virtual printer options every run takes
    std::string scratch;                             // a directory of this process's own
    std::chrono::milliseconds statusInterval{5000};  // 0: no reads between clicks
    // What the bytes sent to a real printer are drawn on.
    std::shared_ptr<const vp::PrinterProfile> pictureProfile;
};

// What a click got: 202 with the run started, or a 4xx with a sentence.
struct Started {
    int status = 202;
    std::string message;
    Json body;
};

class CTestDesk {
public:
    CTestDesk(CPrinterBook& book, CEventHub& events, history::CRunHistory* history, const cli::CEngineLibrary& library,
              DeskSettings settings);
    ~CTestDesk();
    CTestDesk(const CTestDesk&) = delete;
    CTestDesk& operator=(const CTestDesk&) = delete;

    // `drawer` is the connector, 0 or 1, for the drawer test.
    Started Start(int64_t printer, UiTest test, int drawer);
    // The fleet's buttons: every printer of `printers` not busy, --jobs at a time.
    Started StartAll(const std::vector<int64_t>& printers, UiTest test);

    void SetStatusInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds StatusInterval() const;
    // Starts the reads between clicks.
    void StartReading();
    // Stops the reads and waits for every run (a stop asked for first ends
    // them at their next port call).
    void Shutdown();

    // A run's page picture while it is among the newest, else the history's.
    std::optional<std::vector<uint8_t>> Picture(int64_t run) const;
    size_t Running() const;

private:
    void Run(std::vector<int64_t> printers, UiTest test, int drawer, bool click);
    void RunDoctor(int64_t printer);
    void ReadLoop();
    // Keeps the run and its picture; gives its id.
    int64_t Keep(history::RunRecord record, std::vector<uint8_t> picture);
    void Spawn(std::function<void()> work);
    void Reap();

    CPrinterBook& book;
    CEventHub& events;
    history::CRunHistory* history;
    const cli::CEngineLibrary& library;
    DeskSettings settings;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::chrono::milliseconds interval;
    std::list<std::thread> runs;
    std::vector<std::thread::id> finished;
    std::thread reader;
    std::atomic<size_t> running{0};
    // The newest pictures, for a history that could not be opened.
    static constexpr size_t kPicturesKept = 32;
    std::deque<std::pair<int64_t, std::vector<uint8_t>>> pictures;
    int64_t nextLocalRun = int64_t(1) << 40;
    std::atomic<uint64_t> pages{0};
};

}  // namespace morvane::ui
