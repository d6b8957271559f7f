// The rules every request meets before a handler runs, through the window's
// own handlers: the token, the Host header, the origin and CSRF token of an
// action, the bodies, the paths, and the headers every answer carries.
#include <gtest/gtest.h>

#include "ui/UiFixture.h"

namespace morvane::ui::test {
namespace {

// Apart from the token, each request is one the window would take, with the right Host and, for
// the POST, the right origin and CSRF token. A 401 can therefore come only from the token check.
// The unknown path gets 401 as well, not 404, so a caller without the token cannot learn which
// paths exist.
TEST_F(UiAppTest, EveryRequestNeedsTheToken) {
    const struct {
        const char* method;
        const char* path;
    } routes[] = {{"GET", "/"},
                  {"GET", "/app.js"},
                  {"GET", "/api/state"},
                  {"GET", "/api/events"},
                  {"GET", "/api/history.csv"},
                  {"POST", "/api/printers/1/run"},
                  {"GET", "/nothing-here"}};
    for (const auto& route : routes) {
        // No cookie at all, the right name with a wrong value, and the right value under the name
        // for port 1. The cookie's name carries the port, so windows on different ports of one
        // host keep separate cookies.
        for (const char* cookie : {"", "morvane_ui_45123=0000",
                                   "morvane_ui_1=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}) {
            UiRequest request =
                std::string(route.method) == "GET" ? Get(route.path) : Post(route.path, {{"test", "status"}});
            request.headers["cookie"] = cookie;
            const UiResponse response = Send(request);
            EXPECT_EQ(response.status, 401) << route.path << " with cookie " << cookie;
            EXPECT_NE(BodyOf(response)["error"].get<std::string>().find("access token"), std::string::npos);
        }
    }
    // With the cookie gone, the token in the address is the only one offered. A wrong one gets a
    // sentence of its own, different from the one for a missing token.
    UiRequest wrong = Get("/?token=0123");
    wrong.headers.erase("cookie");
    const UiResponse refused = Send(wrong);
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(BodyOf(refused)["error"].get<std::string>().find("not this window's"), std::string::npos);
    // The same paths succeed with the proper cookie, which shows that the refusals above were
    // about the token.
    EXPECT_EQ(Send(Get("/api/state")).status, 200);
    EXPECT_EQ(Send(Get("/app.js")).status, 200);
}

TEST_F(UiAppTest, TheTokenInTheAddressBecomesAStrictHttpOnlyCookie) {
    // This is how a browser first arrives: the token in the address and no cookie yet.
    UiRequest first = Get(std::string("/?token=") + kToken);
    first.headers.erase("cookie");
    const UiResponse moved = Send(first);
    EXPECT_EQ(moved.status, 303);
    // The redirect goes to the bare path, so the token does not stay in the address the browser
    // ends up on.
    EXPECT_EQ(moved.HeaderValue("Location"), "/");
    // HttpOnly keeps page scripts from reading the token, and SameSite=Strict keeps the browser
    // from sending it with requests that other sites start.
    EXPECT_EQ(moved.HeaderValue("Set-Cookie"),
              std::string("morvane_ui_45123=") + kToken + "; Path=/; HttpOnly; SameSite=Strict");
    // The page carries the CSRF token for its actions, never the access token.
    const UiResponse page = Send(Get("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.type, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find(std::string("content=\"") + kCsrf + "\""), std::string::npos);
    EXPECT_EQ(page.body.find(kToken), std::string::npos);
    // The placeholder must be gone, or the page's actions would send its literal text as their
    // CSRF token.
    EXPECT_EQ(page.body.find("{{CSRF}}"), std::string::npos);
}

// A page of another site whose name was rebound to 127.0.0.1 sends its own
// name as the Host.
TEST_F(UiAppTest, AHostOtherThanThisServerIsRefused) {
    // Any 127.x.x.x address passes, and letter case does not matter. Names that merely begin with
    // an accepted one, such as 127.0.0.1.nip.io, are refused, so the host must be compared whole.
    // The port must be present and equal to 45123.
    const struct {
        const char* host;
        int status;
    } hosts[] = {{"127.0.0.1:45123", 200},
                 {"localhost:45123", 200},
                 {"LOCALHOST:45123", 200},
                 {"[::1]:45123", 200},
                 {"127.0.0.2:45123", 200},
                 {"evil.example:45123", 403},
                 {"127.0.0.1.nip.io:45123", 403},
                 {"localhost.evil.example:45123", 403},
                 {"127.0.0.1:8080", 403},
                 {"127.0.0.1", 403},
                 {"192.168.1.5:45123", 403},
                 {":45123", 403},
                 {"", 403}};
    for (const auto& host : hosts) {
        UiRequest request = Get("/api/state");
        // Only the Host is replaced; the valid cookie stays, so holding the token does not excuse
        // a wrong name.
        request.headers["host"] = host.host;
        const UiResponse response = Send(request);
        EXPECT_EQ(response.status, host.status) << "Host: " << host.host;
        if (host.status == 403) {
            EXPECT_NE(BodyOf(response)["error"].get<std::string>().find("its own address"), std::string::npos);
        }
    }
}

// Each refused row spoils either the origin or the CSRF token and leaves the other right. An
// origin counts as scheme, host and port together: 45124 fails on the port alone and https on the
// scheme alone. The last row shows that the access token cannot stand in for the CSRF token.
TEST_F(UiAppTest, AnActionNeedsThisOriginAndTheCsrfToken) {
    const struct {
        const char* origin;
        const char* csrf;
        int status;
        // Part of the error sentence to look for; null for the accepted row, whose answer carries
        // no error.
        const char* words;
    } cases[] = {
        {kOrigin, kCsrf, 202, nullptr},
        {"http://evil.example", kCsrf, 403, "from http://evil.example"},
        {"http://127.0.0.1:45124", kCsrf, 403, "own page"},
        {"https://127.0.0.1:45123", kCsrf, 403, "own page"},
        {"null", kCsrf, 403, "own page"},
        {"", kCsrf, 403, "from no page"},
        {kOrigin, "", 403, "CSRF token"},
        {kOrigin, "fedcba98", 403, "CSRF token"},
        {kOrigin, kToken, 403, "CSRF token"},
    };
    const int64_t id = VirtualPrinterId();
    // Opened before the first request, so the result of a quick run cannot be missed.
    std::unique_ptr<CEventStream> events = app->Events().Open();
    for (const auto& action : cases) {
        UiRequest request = Post("/api/printers/" + std::to_string(id) + "/run", {{"test", "status"}});
        request.headers["origin"] = action.origin;
        request.headers["x-csrf-token"] = action.csrf;
        const UiResponse response = Send(request);
        EXPECT_EQ(response.status, action.status) << action.origin << " " << action.csrf;
        if (action.words) {
            EXPECT_NE(BodyOf(response)["error"].get<std::string>().find(action.words), std::string::npos)
                << response.body;
        }
        // Only an accepted action starts a run and sends a result. Waiting after a refusal would
        // last the full 60 seconds and then fail.
        if (response.status == 202) WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; });
    }
    // Reading is a GET, and a GET acts on nothing.
    EXPECT_EQ(Send(Get("/api/printers/" + std::to_string(id) + "/run")).status, 405);
}

// The requests carry a valid token, Host, origin and CSRF token, so they get past the guard and
// are judged by content type, size and fields. The oversized row wraps kMaxBody spaces in 11 more
// bytes of valid JSON, so its length is the only thing wrong with it.
TEST_F(UiAppTest, ABadRequestGetsAFourHundredWithASentence) {
    const int64_t id = VirtualPrinterId();
    // The rows below keep pointers into this string, so it must outlive them.
    const std::string run = "/api/printers/" + std::to_string(id) + "/run";
    const struct {
        const char* path;
        const char* type;
        std::string body;
        int status;
        const char* words;
    } cases[] = {
        {"/api/printers", "application/json", "{\"kind\": \"tcp\", \"address\": ", 400, "not a JSON object"},
        {"/api/printers", "application/json", "[\"tcp\"]", 400, "not a JSON object"},
        {"/api/printers", "text/plain", "{}", 415, "must be JSON"},
        {"/api/printers", "application/json", "{\"kind\": \"usb\"}", 400, "TCP address"},
        {"/api/printers", "application/json", "{\"kind\": \"tcp\", \"address\": \"10.0.0.5:99999\"}", 400, "HOST:PORT"},
        {"/api/printers", "application/json", "{\"kind\": \"tcp\", \"address\": \"\"}", 400, ""},
        {"/api/printers", "application/json", "{\"kind\": \"serial\", \"path\": \"/dev/ttyUSB0\", \"baud\": -5}", 400,
         "whole number"},
        {"/api/printers", "application/json", "{\"kind\": \"tcp\", \"address\": \"" + std::string(400, 'a') + "\"}",
         400, "too long"},
        {"/api/printers", "application/json", "{\"pad\": \"" + std::string(CUiApp::kMaxBody, ' ') + "\"}", 413,
         "larger than"},
        {run.c_str(), "application/json", "{\"test\": \"reboot\"}", 400, "status, print, drawer or doctor"},
        {run.c_str(), "application/json", "{\"test\": \"drawer\"}", 400, "connector, 0 or 1"},
        {run.c_str(), "application/json", "{\"test\": \"drawer\", \"drawer\": 2}", 400, "connector, 0 or 1"},
        {run.c_str(), "application/json", "{\"test\": \"doctor\"}", 400, "simulated"},
        {"/api/printers/9999/run", "application/json", "{\"test\": \"status\"}", 404, "no printer has the number 9999"},
        {"/api/settings", "application/json", "{\"statusInterval\": 0.2}", 400, "in seconds"},
        {"/api/settings", "application/json", "{\"statusInterval\": \"5\"}", 400, "in seconds"},
        {"/api/emulators", "application/json", "{\"port\": 70000}", 400, "0 (any free one) to 65535"},
    };
    for (const auto& bad : cases) {
        UiRequest request = Post(bad.path, Json::object());
        request.headers["content-type"] = bad.type;
        // The body is set as raw text because some rows, such as the object cut off after
        // "address", could not be produced from a Json value.
        request.body = bad.body;
        const UiResponse response = Send(request);
        // The body is cut to 80 characters so that a failure on the oversized row does not flood
        // the output.
        EXPECT_EQ(response.status, bad.status) << bad.path << " " << bad.body.substr(0, 80);
        const std::string sentence = BodyOf(response)["error"].get<std::string>();
        EXPECT_FALSE(sentence.empty());
        EXPECT_NE(sentence.find(bad.words), std::string::npos) << sentence;
    }
    // None of it made or moved a printer.
    EXPECT_EQ(app->Book().Size(), 1u);
    // A refused run request must leave no entry in the history either.
    EXPECT_EQ(history.Count({}), 0u);
}

// There are two kinds of 404. A well-formed number that matches nothing is answered with a
// sentence about that printer, run or receipt. A path that is no route at all gets "nothing at". A
// malformed number such as 1x belongs to the second kind, and so does 99999999999999999999, which
// is too large for a 64-bit id.
TEST_F(UiAppTest, UnknownThingsAreNamedInTheAnswer) {
    const struct {
        UiRequest request;
        int status;
        const char* words;
    } cases[] = {
        {Get("/api/printers/9999"), 404, "no printer has the number 9999"},
        {Get("/api/runs/12345"), 404, "not in the history"},
        {Get("/api/runs/12345/picture"), 404, "no page picture"},
        {Get("/api/receipts/3"), 404, "no longer kept"},
        {Get("/api/printers/1x"), 404, "nothing at /api/printers/1x"},
        {Get("/etc/passwd"), 404, "nothing at /etc/passwd"},
        {Get("/index.html"), 404, "nothing at"},
        {Get("/api/printers/99999999999999999999"), 404, "nothing at"},
    };
    for (const auto& unknown : cases) {
        const UiResponse response = Send(unknown.request);
        EXPECT_EQ(response.status, unknown.status) << unknown.request.path;
        EXPECT_NE(BodyOf(response)["error"].get<std::string>().find(unknown.words), std::string::npos) << response.body;
    }
    // The path takes POST and the headers are those of a valid action, so the method alone is at
    // fault.
    for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH"}) {
        UiRequest request = Post("/api/printers", Json::object());
        request.method = method;
        const UiResponse response = Send(request);
        EXPECT_EQ(response.status, 405) << method;
        EXPECT_NE(BodyOf(response)["error"].get<std::string>().find("GET to read and POST to act"), std::string::npos);
    }
}

// No other origin may read an answer or embed the page, and the page loads
// only its own files.
TEST_F(UiAppTest, EveryAnswerCarriesTheSecurityHeadersAndNoCors) {
    // This read comes from another site's page but has a valid token. The two requests after it
    // lack the token or name the wrong host, so they show that refusals carry the headers too.
    UiRequest foreign = Get("/api/state");
    foreign.headers["origin"] = "http://evil.example";
    UiRequest noToken = Get("/");
    noToken.headers.erase("cookie");
    UiRequest badHost = Get("/");
    badHost.headers["host"] = "evil.example:45123";
    for (const UiRequest& request : {Get("/"), Get("/app.css"), Get("/api/state"), foreign, noToken, badHost}) {
        const UiResponse response = Send(request);
        // The text is compared exactly, so even reordering the directives fails here. Everything
        // is forbidden first, then scripts, styles, images and connections are opened to this
        // server alone; connect-src is what lets the page call the API and read the event stream.
        // Inline scripts and styles stay blocked.
        EXPECT_EQ(response.HeaderValue("Content-Security-Policy"),
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                  "base-uri 'none'; form-action 'self'; frame-ancestors 'none'")
            << request.path;
        EXPECT_EQ(response.HeaderValue("X-Content-Type-Options"), "nosniff");
        // This repeats frame-ancestors for browsers that do not know that directive.
        EXPECT_EQ(response.HeaderValue("X-Frame-Options"), "DENY");
        // Answers hold printer data and the CSRF token, so no cache may keep them.
        EXPECT_EQ(response.HeaderValue("Cache-Control"), "no-store");
        // Without an Access-Control-Allow-Origin header, a browser does not let another origin's
        // script read the answer. The whole prefix is checked, so no related header slips in.
        for (const auto& [name, value] : response.headers) {
            EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
        }
    }
}

TEST_F(UiAppTest, TheEventStreamsAreBounded) {
    // The answers are kept because each owns its stream. Dropping them inside the loop would free
    // the places again, and the limit would never be reached.
    std::vector<UiResponse> open;
    for (size_t i = 0; i < CEventHub::kMaxStreams; ++i) {
        open.push_back(Send(Get("/api/events")));
        // Fatal checks, since the refusal below means nothing unless every place was really taken.
        ASSERT_EQ(open.back().status, 200);
        ASSERT_TRUE(open.back().stream);
        EXPECT_EQ(open.back().type, "text/event-stream");
    }
    // One more than kMaxStreams is refused with an ordinary JSON error that tells the user what to
    // do.
    const UiResponse refused = Send(Get("/api/events"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(BodyOf(refused)["error"].get<std::string>().find("close another tab"), std::string::npos);
    // A stream let go frees its place.
    open.pop_back();
    // Passes only because pop_back destroyed an answer along with its stream, bringing the count
    // one below the limit.
    EXPECT_EQ(Send(Get("/api/events")).status, 200);
}

}  // namespace
}  // namespace morvane::ui::test
