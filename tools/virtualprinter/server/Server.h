// The emulator's server: one event loop over the listening socket and every
// connection, the serving threads it hands connections to while they have
// something to read or send, and the pool that draws their pages.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/CaptureFiles.h"
#include "virtualprinter/server/Connection.h"
#include "virtualprinter/server/PagePool.h"
#include "virtualprinter/server/TaskPool.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {

class CServer {
public:
    using Clock = std::chrono::steady_clock;

    CServer(std::shared_ptr<const PrinterProfile> profile, EmulatorOptions options);
    ~CServer();
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    bool Start(std::string* error);
    void Serve();
    // Both only set a flag and wake the loop: safe in a signal handler.
    void Stop();
    void StopNow();

    uint16_t Port() const { return port; }
    unsigned ConnectionLimit() const { return connectionLimit; }
    uint64_t ConnectionsServed() const { return served.load(); }
    uint64_t FileFailures() const { return fileFailures.load(); }
    bool CapturesLost() const { return capturesLost.load(); }
    uint64_t PagesNotDrawn() const { return pages.NotDrawn(); }

    // For the connections, on the serving threads.
    const std::shared_ptr<const PrinterProfile>& Profile() const { return profile; }
    const EmulatorOptions& Options() const { return options; }
    CCaptureFiles& Files() { return files; }
    CPagePool& Pages() { return pages; }
    void Report(const std::string& message);
    // A capture could not be kept: reported, and the emulator stops.
    void LoseCaptures(const std::string& message);
    // A connection is done with, its page written or known to be missing.
    void Finished(ConnectionSummary summary);

private:
    struct Completion {
        CConnection* connection;
        bool ended;
    };

    void Wake();
    void Accept(Clock::time_point now);
    void Listen(bool on);
    void StopListening();
    void HandOver(CConnection* connection);
    void EndConnection(CConnection* connection, const std::string& why);
    void Complete(CConnection* connection, bool ended);
    void TakeCompletions(Clock::time_point now);
    void FollowStopRequests(Clock::time_point now);
    void Abandon();
    void Expire(Clock::time_point now);
    void Rearm(CConnection* connection);
    void SetDeadline(CConnection* connection, Clock::time_point now);
    void ClearDeadline(CConnection* connection);
    int WaitMillis(Clock::time_point now) const;

    std::shared_ptr<const PrinterProfile> profile;
    EmulatorOptions options;
    CCaptureFiles files;
    CTaskPool serving;
    CPagePool pages;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    uint16_t port = 0;
    unsigned connectionLimit = 1;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> stopNowRequested{false};
    std::atomic<uint64_t> served{0};
    std::atomic<uint64_t> fileFailures{0};
    std::atomic<bool> capturesLost{false};
    std::mutex reportMutex;

    // The loop's alone.
    std::unordered_map<CConnection*, std::unique_ptr<CConnection>> open;
    std::set<std::pair<Clock::time_point, CConnection*>> deadlines;
    bool listening = false;
    Clock::time_point acceptPausedUntil{};
    bool stopping = false;
    bool abandoning = false;
    Clock::time_point stopDeadline{};

    std::mutex completionMutex;
    std::vector<Completion> completions;

    // The loop's tags for the two descriptors that are not connections.
    char listenTag = 0;
    char wakeTag = 0;
};

}  // namespace morvane::vp
