// /metrics, for a Prometheus server that scrapes the window: no token,
// nothing but the last status reads, and only when asked for.
#include <gtest/gtest.h>

#include "cli/StatusMetrics.h"
#include "ui/UiFixture.h"

namespace morvane::ui::test {
namespace {

class UiMetricsTest : public UiAppTest {
protected:
    UiMetricsTest() : UiAppTest(cli::Invocation(), true) {}

    // A scraper's request: this server's name and nothing else.
    static UiRequest Scrape(const std::string& method = "GET", const std::string& host = kHost) {
        UiRequest request;
        request.method = method;
        request.path = "/metrics";
        request.headers["host"] = host;
        return request;
    }
    int64_t VirtualPrinter() {
        const Json rows = BodyOf(Send(Get("/api/printers")))["rows"];
        for (const Json& row : rows) {
            if (row["origin"] == "virtual") return row["id"].get<int64_t>();
        }
        return 0;
    }
};

TEST_F(UiMetricsTest, AScraperNeedsNoTokenAndReadsTheLastStatus) {
    const UiResponse before = Send(Scrape());
    EXPECT_EQ(before.status, 200) << before.body;
    EXPECT_EQ(before.type, cli::kMetricsContentType);
    EXPECT_NE(before.body.find("# TYPE morvane_printer_up gauge\n"), std::string::npos) << before.body;
    // No printer has been read: nothing is said of any.
    EXPECT_EQ(before.body.find("morvane_printer_up{"), std::string::npos) << before.body;

    const int64_t id = VirtualPrinter();
    ASSERT_NE(id, 0);
    std::unique_ptr<CEventStream> events = app->Events().Open();
    ASSERT_EQ(Send(Post("/api/printers/" + std::to_string(id) + "/run", {{"test", "status"}})).status, 202);
    ASSERT_TRUE(WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; }));
    const UiResponse after = Send(Scrape());
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(after.body.find("morvane_printer_up{target=\"virtual:80mm\",transport=\"virtual\"} 1\n"),
              std::string::npos)
        << after.body;
    EXPECT_NE(after.body.find("morvane_printer_cover_open{target=\"virtual:80mm\",transport=\"virtual\"} 0\n"),
              std::string::npos)
        << after.body;
}

// The route reads and nothing else does without the token; a page whose
// name was rebound to this address is refused as everywhere.
TEST_F(UiMetricsTest, OnlyTheMetricsGoWithoutTheToken) {
    EXPECT_EQ(Send(Scrape("POST")).status, 401);
    UiRequest state = Scrape();
    state.path = "/api/state";
    EXPECT_EQ(Send(state).status, 401);
    EXPECT_EQ(Send(Scrape("GET", "printers.example:45123")).status, 403);
}

TEST_F(UiAppTest, MetricsAreServedOnlyWhenAskedFor) {
    const UiResponse response = Send(Get("/metrics"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(BodyOf(response)["error"], "this window serves no metrics: start it with --metrics");
}

}  // namespace
}  // namespace morvane::ui::test
