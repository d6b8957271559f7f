/*
 * Fans published events out to the open streams, each with its own queue that a reader drains
 * through Next. One mutex and one condition variable in the shared HubState cover the queues, the
 * end flags and the stream list. Streams share ownership of that state, so they may outlive the
 * hub.
 */
#include "ui/CEventHub.h"

#include <algorithm>

namespace morvane::ui {

std::optional<std::string> CEventStream::Next(std::chrono::milliseconds wait) {
    std::unique_lock lock(hub->mutex);
    hub->changed.wait_for(lock, wait, [this] { return over || !queued.empty(); });
    std::string text;
    // The whole queue goes out as one text, so a reader that returns late catches up in a single
    // call.
    while (!queued.empty()) {
        text += queued.front();
        queued.pop_front();
    }
    // What was queued before the end still goes out, the reset among it.
    if (text.empty() && over) return std::nullopt;
    return text;
}

CEventStream::~CEventStream() {
    std::lock_guard lock(hub->mutex);
    // The list holds plain pointers that Publish and Close follow, so a stream must leave it,
    // under the lock, before its memory goes.
    hub->streams.erase(std::remove(hub->streams.begin(), hub->streams.end(), this), hub->streams.end());
}

CEventHub::CEventHub(size_t maxStreams, size_t maxQueued) : state(std::make_shared<HubState>()) {
    state->maxStreams = maxStreams;
    state->maxQueued = maxQueued;
}

CEventHub::~CEventHub() { Close(); }

std::unique_ptr<CEventStream> CEventHub::Open() {
    std::lock_guard lock(state->mutex);
    if (state->closed || state->streams.size() >= state->maxStreams) return nullptr;
    std::unique_ptr<CEventStream> stream(new CEventStream(state));
    state->streams.push_back(stream.get());
    // The browser waits this long before it reconnects a dropped stream.
    stream->queued.push_back("retry: 2000\n\n");
    return stream;
}

void CEventHub::Publish(std::string_view event, const std::string& data) {
    std::string text = "event: ";
    text.append(event).append("\ndata: ").append(data).append("\n\n");
    std::lock_guard lock(state->mutex);
    for (CEventStream* stream : state->streams) {
        if (stream->over) continue;
        // The opening "retry" text counts too: with a limit of 3, it and two unread events fill
        // the queue, and the next event replaces them with the reset.
        if (stream->queued.size() >= state->maxQueued) {
            stream->queued.clear();
            stream->queued.push_back("event: reset\ndata: {}\n\n");
            stream->over = true;
            continue;
        }
        stream->queued.push_back(text);
    }
    state->changed.notify_all();
}

void CEventHub::Close() {
    std::lock_guard lock(state->mutex);
    state->closed = true;
    for (CEventStream* stream : state->streams) stream->over = true;
    // Readers of different streams wait on this one condition, so all must be woken.
    state->changed.notify_all();
}

size_t CEventHub::OpenStreams() const {
    std::lock_guard lock(state->mutex);
    return state->streams.size();
}

}  // namespace morvane::ui
