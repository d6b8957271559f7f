// The page's live news as Server-Sent Events: progress, verdicts, states,
// receipts. Bounded: a few streams at once, each holding a bounded queue; a
// stream whose reader fell behind by the whole queue is ended with a last
// "reset" event (the browser reconnects and reloads what it shows), so a
// stalled tab never holds memory or a writer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ui {

class CEventHub;
struct HubState;

class CEventStream {
public:
    // What to send next, waiting up to `wait` for it: events as the stream's
    // text, or empty when none came (time for a keep-alive). Nullopt once the
    // stream is over: the hub closed, or the reader fell behind.
    std::optional<std::string> Next(std::chrono::milliseconds wait);
    ~CEventStream();

private:
    friend class CEventHub;
    explicit CEventStream(std::shared_ptr<HubState> hub) : hub(std::move(hub)) {}

    std::shared_ptr<HubState> hub;
    std::deque<std::string> queued;  // under the hub's lock
    bool over = false;
};

struct HubState {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CEventStream*> streams;
    bool closed = false;
    size_t maxStreams = 0;
    size_t maxQueued = 0;
};

class CEventHub {
public:
    static constexpr size_t kMaxStreams = 6;
    static constexpr size_t kMaxQueued = 2000;

    explicit CEventHub(size_t maxStreams = kMaxStreams, size_t maxQueued = kMaxQueued);
    ~CEventHub();

    // A new stream, or null when the most are open or the hub is closed.
    std::unique_ptr<CEventStream> Open();
    // `data` is one line of JSON.
    void Publish(std::string_view event, const std::string& data);
    // Ends every stream, and refuses new ones.
    void Close();
    size_t OpenStreams() const;

private:
    std::shared_ptr<HubState> state;
};

}  // namespace morvane::ui
