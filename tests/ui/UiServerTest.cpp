// The window over real HTTP on loopback: what the library in front of the
// handlers refuses by itself still gets a sentence, and an event stream
// arrives as a browser reads it.
#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

#include "ui/CUiServer.h"
#include "ui/UiFixture.h"

namespace morvane::ui::test {
namespace {

class UiServerTest : public UiAppTest {
protected:
    UiServerTest() {
        std::string error;
        EXPECT_TRUE(server.Bind("127.0.0.1", 0, &error)) << error;
        serving = std::thread([this] { server.Serve([this](const UiRequest& request) { return Handle(request); }); });
        // The Host the client sends names the server's real port, which the
        // fixture's guard does not know: the handlers see the fixture's.
    }
    ~UiServerTest() override {
        app->Events().Close();
        server.Stop();
        serving.join();
    }
    UiResponse Handle(UiRequest request) {
        request.headers["host"] = kHost;
        return app->Handle(request);
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", server.Port()); }

    CUiServer server;
    std::thread serving;
};

TEST_F(UiServerTest, AnswersOverHttpWithTheSameRulesAndSentences) {
    httplib::Client http = client();
    http.set_connection_timeout(5);
    http.set_read_timeout(10);
    // The first request may come before the listening thread is ready.
    httplib::Result refused = http.Get("/api/state");
    for (int tries = 0; tries < 100 && !refused; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        refused = http.Get("/api/state");
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_NE(refused->body.find("access token"), std::string::npos);
    EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), "");

    const httplib::Headers cookie = {{"Cookie", guard.CookieName() + "=" + kToken}};
    const httplib::Result state = http.Get("/api/state", cookie);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_EQ(state->get_header_value("Content-Security-Policy").substr(0, 19), "default-src 'none';");

    // A body past the bound is refused by the library before any handler.
    const httplib::Result large =
        http.Post("/api/printers", cookie, std::string(CUiApp::kMaxBody + 1, 'x'), "application/json");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    EXPECT_NE(large->body.find("larger than 64 KiB"), std::string::npos) << large->body;
}

TEST_F(UiServerTest, AnEventStreamArrivesAsABrowserReadsIt) {
    httplib::Client http = client();
    http.set_read_timeout(30);
    std::string received;
    std::thread publisher([this] {
        // Until the stream is open, and then once more for the reader.
        for (int tries = 0; tries < 600 && app->Events().OpenStreams() == 0; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        app->Events().Publish("notice", "{\"message\":\"hello\"}");
    });
    const httplib::Headers cookie = {{"Cookie", guard.CookieName() + "=" + kToken}};
    const httplib::Result stream = http.Get("/api/events", cookie, [&received](const char* data, size_t length) {
        received.append(data, length);
        return received.find("hello") == std::string::npos;
    });
    publisher.join();
    EXPECT_NE(received.find("retry: 2000\n\n"), std::string::npos) << received;
    EXPECT_NE(received.find("event: notice\ndata: {\"message\":\"hello\"}\n\n"), std::string::npos) << received;
}

}  // namespace
}  // namespace morvane::ui::test
