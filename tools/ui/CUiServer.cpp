/*
 * Carries HTTP between cpp-httplib and one handler function that knows nothing of the library.
 * Bind takes the port first, then Serve registers the handler for the methods it carries and
 * blocks while listening. Each request is copied into a UiRequest, and the UiResponse that comes
 * back is written out either whole or as a chunked stream. Stop, called from another thread, ends
 * the listening, and the destructor calls it too.
 */
#include "ui/CUiServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ui/CUiApp.h"

namespace morvane::ui {
namespace {

// The sentence for an error the HTTP library answers itself, before any
// handler: a request it cannot read.
std::string LibrarySentence(int status) {
    switch (status) {
    case 400: return "the request could not be read as HTTP";
    case 413: return "the request is larger than " + std::to_string(CUiApp::kMaxBody / 1024) + " KiB";
    case 414: return "the request's address is too long";
    case 416: return "the range asked for is not in the file";
    default: break;
    }
    return "the request was refused (HTTP " + std::to_string(status) + ")";
}

// Header names are stored in lower case, since HTTP ignores their case: "Content-Type" is found as
// "content-type". Values keep their case.
UiRequest FromLibrary(const httplib::Request& request) {
    UiRequest ours;
    ours.method = request.method;
    ours.path = request.path;
    for (const auto& [name, value] : request.params) ours.query.emplace(name, value);
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        ours.headers.emplace(std::move(lower), value);
    }
    ours.body = request.body;
    return ours;
}

}  // namespace

struct CUiServer::State {
    httplib::Server server;
    uint16_t port = 0;
    // True from just before listening starts until a Stop claims it.
    std::atomic<bool> serving{false};
};

CUiServer::CUiServer() : state(std::make_unique<State>()) {
    httplib::Server& server = state->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(CUiApp::kMaxBody);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // The library calls this for error statuses from the handler as well as its own, so an
        // answer that already has a body or a stream keeps it.
        if (!response.body.empty() || response.is_chunked_content_provider_) return;
        const UiResponse refusal = Refusal(response.status, LibrarySentence(response.status));
        response.set_content(refusal.body, refusal.type);
    });
}

CUiServer::~CUiServer() { Stop(); }

bool CUiServer::Bind(const std::string& host, uint16_t port, std::string* error) {
    // Cleared so that an error left by an earlier call is not reported as the cause of this one.
    errno = 0;
    if (port == 0) {
        const int bound = state->server.bind_to_any_port(host);
        if (bound > 0) state->port = uint16_t(bound);
    } else if (state->server.bind_to_port(host, port)) {
        state->port = port;
    }
    // The port stays 0 until a bind succeeds, so it doubles as the success flag; for port 0 it
    // holds the number the system chose.
    if (state->port != 0) return true;
    *error =
        "cannot listen on " + host + ":" + std::to_string(port) +
        (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string(": the address is not this machine's"));
    return false;
}

uint16_t CUiServer::Port() const { return state->port; }

void CUiServer::Serve(std::function<UiResponse(const UiRequest&)> handler) {
    const auto carry = [handler](const httplib::Request& request, httplib::Response& response) {
        UiResponse ours = handler(FromLibrary(request));
        response.status = ours.status;
        for (const auto& [name, value] : ours.headers) response.set_header(name, value);
        if (!ours.stream) {
            response.set_content(ours.body, ours.type);
            return;
        }
        // The library keeps the provider in a std::function, which must be copyable, and calls it
        // again for each piece; the shared pointer lets every copy advance the same stream.
        auto stream = std::make_shared<std::function<bool(const StreamWriter&)>>(std::move(ours.stream));
        response.set_chunked_content_provider(ours.type, [stream](size_t, httplib::DataSink& sink) {
            bool written = true;
            const bool more = (*stream)([&sink, &written](std::string_view text) {
                written = sink.write(text.data(), text.size());
                return written;
            });
            // A reader that has gone ends the connection; the end of the
            // stream ends the response.
            if (!written) return false;
            if (!more) sink.done();
            return true;
        });
    };
    httplib::Server& server = state->server;
    server.Get(".*", carry);
    server.Post(".*", carry);
    server.Put(".*", carry);
    server.Patch(".*", carry);
    server.Delete(".*", carry);
    server.Options(".*", carry);
    // Set before the blocking call below, so a Stop arriving in between knows to wait.
    state->serving.store(true);
    server.listen_after_bind();
}

void CUiServer::Stop() {
    // A stop that comes before the serving thread began to listen would be
    // lost, and the thread would listen on for ever.
    if (state->serving.exchange(false)) {
        // Waits for at most 5000 sleeps of 1 ms, at least five seconds in all, so a listen that
        // failed cannot hang the stop.
        for (int waited = 0; waited < 5000 && !state->server.is_running(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state->server.stop();
}

}  // namespace morvane::ui
