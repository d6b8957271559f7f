// The window's HTTP server: cpp-httplib's, carrying each request to the
// window's handlers and their answers back, event streams among them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/UiHttp.h"

namespace morvane::ui {

class CUiServer {
public:
    // A connection is a thread of the pool while it is open; the event
    // streams hold theirs, so the pool has room for them and for requests.
    static constexpr size_t kThreads = 16;

    CUiServer();
    ~CUiServer();
    CUiServer(const CUiServer&) = delete;
    CUiServer& operator=(const CUiServer&) = delete;

    // Binds HOST:PORT (port 0: a free one); false with the cause.
    bool Bind(const std::string& host, uint16_t port, std::string* error);
    uint16_t Port() const;
    // Serves until Stop, on this thread and the pool's.
    void Serve(std::function<UiResponse(const UiRequest&)> handler);
    void Stop();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace morvane::ui
