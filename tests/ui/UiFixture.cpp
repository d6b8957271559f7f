/*
 * Builds the window's handlers in one process and drives them with requests shaped like the page's
 * own. The fixture loads the engine library, opens a history in its scratch directory and creates
 * the app over both. Get makes a request that passes the guard and Post adds what an action needs,
 * so a test can spoil one header and know what was refused. A run goes on after its 202 answer, so
 * a test opens an event stream, posts the action, then calls WaitFor.
 */
#include "ui/UiFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::ui::test {

CHeldPrinter::CHeldPrinter() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so bind picks a free one; getsockname has to follow it to learn
    // which.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback listener";
        return;
    }
    port = ntohs(address.sin_port);
}

CHeldPrinter::~CHeldPrinter() { Release(); }

void CHeldPrinter::Release() {
    // A second call does nothing, so a test may release early and leave the destructor to call
    // again.
    if (listener < 0) return;
    pollfd wait{listener, POLLIN, 0};
    // The kernel completes the handshake from the listen queue, so a client is connected and
    // waiting before accept runs. The 30 second limit keeps the destructor from hanging when no
    // client ever came.
    if (poll(&wait, 1, 30000) == 1) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection >= 0) close(connection);
    }
    close(listener);
    listener = -1;
}

UiAppTest::UiAppTest(cli::Invocation base, bool metrics) : guard(kToken, kCsrf, kPort, {"127.0.0.1"}, false) {
    std::string error;
    EXPECT_TRUE(library.Load(MORVANE_CLI_LIBRARY, &error)) << error;
    EXPECT_TRUE(history.Open(scratch.Path() + "/history.sqlite3", &error)) << error;
    const std::string work = scratch.Path() + "/work";
    mkdir(work.c_str(), 0700);
    UiAppSettings settings;
    settings.base = std::move(base);
    settings.scratch = work;
    // Nothing reads a printer but the test's clicks.
    settings.statusInterval = std::chrono::milliseconds(0);
    settings.metrics = metrics;
    app = std::make_unique<CUiApp>(guard, &history, library, settings);
    app->AddConfiguredPrinters();
}

// The app holds a pointer to the history, so it is shut down while the fixture's other members
// still exist.
UiAppTest::~UiAppTest() { app->Shutdown(); }

UiRequest UiAppTest::Get(const std::string& path) const {
    UiRequest request;
    request.method = "GET";
    const size_t question = path.find('?');
    request.path = path.substr(0, question);
    if (question != std::string::npos) {
        std::string query = path.substr(question + 1);
        // For "a=1&b" the first pass takes "a=1" and moves to 4, the second takes "b" with an
        // empty value and moves to 6, past the size of 5. Values are not percent-decoded.
        for (size_t at = 0; at <= query.size();) {
            const size_t end = std::min(query.find('&', at), query.size());
            const std::string pair = query.substr(at, end - at);
            const size_t equals = pair.find('=');
            if (!pair.empty())
                request.query.emplace(pair.substr(0, equals),
                                      equals == std::string::npos ? "" : pair.substr(equals + 1));
            at = end + 1;
        }
    }
    request.headers = {{"host", kHost}, {"cookie", guard.CookieName() + "=" + kToken}};
    return request;
}

UiRequest UiAppTest::Post(const std::string& path, const Json& body) const {
    UiRequest request = Get(path);
    request.method = "POST";
    request.headers["origin"] = kOrigin;
    request.headers["x-csrf-token"] = kCsrf;
    request.headers["content-type"] = "application/json";
    request.body = body.dump();
    return request;
}

Json UiAppTest::BodyOf(const UiResponse& response) const {
    // Parsing without exceptions lets a malformed body fail the test with its text shown.
    Json body = Json::parse(response.body, nullptr, false);
    EXPECT_FALSE(body.is_discarded()) << response.body;
    return body;
}

int64_t UiAppTest::AddTcp(const std::string& address) {
    const UiResponse response = Send(Post("/api/printers", {{"kind", "tcp"}, {"address", address}}));
    EXPECT_EQ(response.status, 201) << response.body;
    return BodyOf(response)["printer"]["id"].get<int64_t>();
}

std::optional<Json> UiAppTest::WaitFor(CEventStream& stream, const std::string& name,
                                       const std::function<bool(const Json&)>& accept,
                                       std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string pending;
    while (std::chrono::steady_clock::now() < deadline) {
        // Short waits let the deadline be checked while the stream is silent.
        const std::optional<std::string> next = stream.Next(std::chrono::milliseconds(200));
        // An ended stream returns nothing without failing the test; only the timeout adds a
        // failure.
        if (!next) return std::nullopt;
        pending += *next;
        // One read can hold several events, and the stream's opening "retry" block is cut off here
        // too. Events passed over are used up, so a later call does not see them.
        for (size_t end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n")) {
            const std::string event = pending.substr(0, end);
            pending.erase(0, end + 2);
            const std::string head = "event: " + name + "\ndata: ";
            if (event.rfind(head, 0) != 0) continue;
            Json data = Json::parse(event.substr(head.size()), nullptr, false);
            if (!data.is_discarded() && accept(data)) return data;
        }
    }
    ADD_FAILURE() << "no " << name << " event came";
    return std::nullopt;
}

int64_t UiAppTest::VirtualPrinterId() const {
    for (const int64_t id : app->Book().All()) {
        if (app->Book().Find(id)->origin == PrinterOrigin::kVirtual) return id;
    }
    ADD_FAILURE() << "no virtual printer";
    // Ids start at 1, so 0 names no printer.
    return 0;
}

}  // namespace morvane::ui::test
