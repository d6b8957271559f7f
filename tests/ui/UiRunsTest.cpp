// What a click runs: one test at a time on a printer, its progress and its
// verdict as the command's own result object, the page picture, the run in
// the history, the receipts of an emulated printer; a reader that goes away
// mid-test costs nothing.
#include <gtest/gtest.h>

#include "support/Loopback.h"
#include "ui/UiFixture.h"

namespace morvane::ui::test {
namespace {

// The POST to this path answers 202 as soon as the run is taken on. The verdict comes later as a
// "result" event, so a test that needs it must wait on an event stream.
std::string RunPath(int64_t id) { return "/api/printers/" + std::to_string(id) + "/run"; }

// All an export's pieces, as the server would send them.
std::string Drain(const UiResponse& response) {
    // Each call of the stream hands over at most some of the text and returns false once there is
    // no more. The text grows inside the loop condition, which is why the body is empty, and a
    // piece given by the last call is kept too. The bound of 1000 turns a stream that never ends
    // into a failed comparison instead of a hang.
    std::string text;
    for (int pieces = 0; pieces < 1000 && response.stream([&text](std::string_view piece) {
             text.append(piece);
             return true;
         });
         ++pieces) {
    }
    return text;
}

TEST_F(UiAppTest, ASecondClickWhileATestRunsIsToldOneIsRunning) {
    CHeldPrinter printer;
    const int64_t id = AddTcp("127.0.0.1:" + std::to_string(printer.Port()));
    // Opened before the click, so the result cannot be published before there is a stream to
    // receive it.
    std::unique_ptr<CEventStream> events = app->Events().Open();
    ASSERT_EQ(Send(Post(RunPath(id), {{"test", "status"}})).status, 202);
    // The first click holds the printer until its run ends, and the held
    // printer does not let it end.
    for (const Json& second :
         {Json{{"test", "status"}}, Json{{"test", "print"}}, Json{{"test", "drawer"}, {"drawer", 1}}}) {
        // The sentence names the run that holds the printer, not the one asked for: a refused
        // print or drawer test still reads "a status is already running".
        const UiResponse busy = Send(Post(RunPath(id), second));
        EXPECT_EQ(busy.status, 409) << second;
        EXPECT_EQ(BodyOf(busy)["error"], "a status is already running on tcp:127.0.0.1:" +
                                             std::to_string(printer.Port()) + "; wait for its verdict");
    }
    // A fleet run is refused with the same status while a printer is held, although it comes in by
    // another path.
    const UiResponse fleet = Send(Post("/api/fleet/run", {{"test", "status"}, {"q", "tcp:"}}));
    EXPECT_EQ(fleet.status, 409);
    // The wait below depends on this release: until then the first run cannot end and no result is
    // published.
    printer.Release();
    const std::optional<Json> result = WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; });
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["result"]["verdict"], "fail");
    // One run in the history, although five requests were sent so far: the refused ones leave no
    // record.
    EXPECT_EQ(history.Count({}), 1u);
    // Once it ended, the printer takes a click again.
    EXPECT_EQ(Send(Post(RunPath(id), {{"test", "status"}})).status, 202);
    // Waits for the second run to end while the printer and the stream still exist, since both go
    // away with this scope. Its verdict is not looked at.
    WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; });
}

TEST_F(UiAppTest, AnEventStreamDroppedMidTestLeavesTheRunWhole) {
    CHeldPrinter printer;
    const int64_t id = AddTcp("127.0.0.1:" + std::to_string(printer.Port()));
    // A second stream that stays open through the drop, so the test can still see the result once
    // the first reader has gone.
    std::unique_ptr<CEventStream> watcher = app->Events().Open();
    {
        // The response owns its event stream. The inner block destroys it while the run is still
        // held, which takes the count of open streams from 2 back to 1.
        UiResponse stream = Send(Get("/api/events"));
        ASSERT_EQ(stream.status, 200);
        EXPECT_EQ(app->Events().OpenStreams(), 2u);
        ASSERT_EQ(Send(Post(RunPath(id), {{"test", "print"}})).status, 202);
        // The browser went away: the write fails and the stream ends.
        EXPECT_FALSE(stream.stream([](std::string_view) { return false; }));
    }
    EXPECT_EQ(app->Events().OpenStreams(), 1u);
    // Released after the reader has gone, so the run is sure to end with that stream already
    // closed.
    printer.Release();
    const std::optional<Json> result = WaitFor(*watcher, "result", [&](const Json& m) { return m["printer"] == id; });
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["result"]["verdict"], "fail");
    EXPECT_EQ(history.Count({.printer = "", .verdict = "fail"}), 1u);
    // An empty activity means the printer no longer counts as busy, so the lost reader did not
    // leave it locked.
    EXPECT_TRUE(app->Book().Find(id)->activity.empty());
}

TEST_F(UiAppTest, ATestPrintGivesTheCommandsResultAndThePagePicture) {
    const int64_t id = VirtualPrinterId();
    std::unique_ptr<CEventStream> events = app->Events().Open();
    ASSERT_EQ(Send(Post(RunPath(id), {{"test", "print"}})).status, 202);
    std::vector<int> progress;
    const std::optional<Json> result = WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; });
    ASSERT_TRUE(result);
    // A reference into the event held by result, not a copy, so result has to stay alive and
    // unchanged until the last comparison below.
    const Json& object = (*result)["result"];
    // The command's own JSON result, key for key.
    for (const char* key : {"index", "target", "test", "result", "resultName", "meaning", "success", "progress",
                            "bytesSent", "bytesReceived", "seconds", "verdict", "problems", "warnings", "confirmed",
                            "printerStatus", "drawerSensor"}) {
        EXPECT_TRUE(object.contains(key)) << key;
    }
    EXPECT_EQ(object["verdict"], "pass");
    EXPECT_EQ(object["progress"].back(), 100);
    EXPECT_EQ(object["target"], "virtual:80mm");
    ASSERT_TRUE((*result)["picture"].get<bool>());
    // The run number carried by the event is the key to everything stored about the run: its
    // picture, its history entry and the last run on the printer's card.
    const int64_t run = (*result)["run"].get<int64_t>();
    // The download parameter goes with the Content-Disposition checked below, which has the
    // browser save the picture under a name made from the run number.
    const UiResponse picture = Send(Get("/api/runs/" + std::to_string(run) + "/picture?download=1"));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.type, "image/png");
    // The first four bytes of the PNG signature, enough to tell a picture from an error text.
    EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG");
    EXPECT_EQ(picture.HeaderValue("Content-Disposition"),
              "attachment; filename=\"morvane-run-" + std::to_string(run) + ".png\"");
    // The run in the history is the same object.
    const Json kept = BodyOf(Send(Get("/api/runs/" + std::to_string(run))));
    EXPECT_EQ(kept["result"], object);
    EXPECT_TRUE(kept["picture"].get<bool>());
    // The card is fetched anew rather than read from the event, which shows that the run was
    // stored on the printer as well.
    const Json card = BodyOf(Send(Get("/api/printers/" + std::to_string(id))));
    EXPECT_EQ(card["verdict"], "pass");
    EXPECT_EQ(card["last"]["id"], run);
}

TEST_F(UiAppTest, TheDrawerTestShowsTheSensorBeforeAndAfter) {
    const int64_t id = VirtualPrinterId();
    std::unique_ptr<CEventStream> events = app->Events().Open();
    ASSERT_EQ(Send(Post(RunPath(id), {{"test", "drawer"}, {"drawer", 0}})).status, 202);
    const std::optional<Json> result = WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; });
    ASSERT_TRUE(result);
    // The two levels are read around the kick. "changed" is true because "low" and "high" differ.
    const Json& sensor = (*result)["result"]["drawerSensor"];
    EXPECT_EQ(sensor["before"], "low");
    EXPECT_EQ(sensor["after"], "high");
    EXPECT_EQ(sensor["changed"], true);
    EXPECT_EQ((*result)["result"]["test"], "drawer");
}

TEST_F(UiAppTest, TheHistoryExportsAsCsvAndJsonLines) {
    const int64_t id = VirtualPrinterId();
    std::unique_ptr<CEventStream> events = app->Events().Open();
    // The runs go one after the other. Without the wait for each result the second POST could meet
    // a busy printer and get 409, and the order checked below would not be settled.
    for (const char* test : {"status", "print"}) {
        ASSERT_EQ(Send(Post(RunPath(id), {{"test", test}})).status, 202);
        ASSERT_TRUE(WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; }));
    }
    const UiResponse csv = Send(Get("/api/history.csv?verdict=pass"));
    EXPECT_EQ(csv.type, "text/csv; charset=utf-8");
    EXPECT_EQ(csv.HeaderValue("Content-Disposition"), "attachment; filename=\"morvane-history.csv\"");
    const std::string table = Drain(csv);
    // A search that may match at position 0 alone, so this asks whether the table starts with the
    // header.
    EXPECT_EQ(table.rfind("time,printer,test,verdict,causes,problem,seconds,picture\r\n", 0), 0u) << table;
    // The commas on both sides tie the match to whole neighbouring columns: printer, test and
    // verdict of one row.
    EXPECT_NE(table.find(",virtual:80mm,print,pass,"), std::string::npos) << table;
    EXPECT_NE(table.find(",virtual:80mm,status,pass,"), std::string::npos) << table;
    // Newest first.
    EXPECT_LT(table.find(",print,"), table.find(",status,"));
    const std::string lines = Drain(Send(Get("/api/history.jsonl")));
    size_t count = 0;
    // Each step takes the text up to the next line feed and moves on past it. Text after the last
    // line feed would not be counted, so a count of 2 also shows that both records end with one.
    for (size_t at = 0, end = 0; (end = lines.find('\n', at)) != std::string::npos; at = end + 1, ++count) {
        const Json line = Json::parse(lines.substr(at, end - at));
        EXPECT_EQ(line["result"]["target"], "virtual:80mm");
    }
    EXPECT_EQ(count, 2u);
    // A filter that matches no printer still gives the header row, so an empty export is a valid
    // table.
    EXPECT_EQ(Drain(Send(Get("/api/history.csv?printer=tcp:nowhere"))), history::CsvHeader());
}

// The same window, its printers' covers open.
class CoverOpenTest : public UiAppTest {
protected:
    // Static because the constructor calls it to make the argument for the base class, before any
    // part of this object is built.
    static cli::Invocation CoverOpen() {
        cli::Invocation base;
        base.printer.faults.coverOpen = true;
        return base;
    }
    CoverOpenTest() : UiAppTest(CoverOpen()) {}
};

TEST_F(CoverOpenTest, APrinterWithItsCoverOpenFailsWithWhatToDo) {
    const int64_t id = VirtualPrinterId();
    std::unique_ptr<CEventStream> events = app->Events().Open();
    ASSERT_EQ(Send(Post(RunPath(id), {{"test", "print"}})).status, 202);
    const std::optional<Json> result = WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == id; });
    ASSERT_TRUE(result);
    const Json& object = (*result)["result"];
    EXPECT_EQ(object["verdict"], "fail");
    EXPECT_EQ(object["printerStatus"]["coverOpen"], true);
    // Must stop the test when empty, as the first problem is read further down.
    ASSERT_FALSE(object["problems"].empty());
    // The list is searched as one JSON text, so the word may stand in any of the problems.
    EXPECT_NE(object["problems"].dump().find("cover"), std::string::npos) << object["problems"];
    // The result event brings the printer's updated row along. Its cause is the first problem of
    // the run, so the order of the problems matters.
    const Json card = (*result)["row"];
    EXPECT_EQ(card["verdict"], "fail");
    EXPECT_EQ(card["cause"], object["problems"][0]);
}

TEST_F(UiAppTest, AnEmulatedPrinterShowsEveryReceiptItGets) {
    const UiResponse started = Send(Post("/api/emulators", Json::object()));
    ASSERT_EQ(started.status, 201) << started.body;
    const Json emulator = BodyOf(started);
    // The emulator takes its port at the start and reports it here, together with the card it was
    // given in the printer book.
    const uint16_t port = emulator["port"].get<uint16_t>();
    const int64_t card = emulator["printer"].get<int64_t>();
    EXPECT_EQ(app->Book().Find(card)->label, "tcp:127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(app->Book().Find(card)->simulated);
    std::unique_ptr<CEventStream> events = app->Events().Open();
    // Shop software sends a receipt: text, a feed and a cut. The window
    // starts its emulators on 127.0.0.1.
    const int connection = morvane::test::ConnectToLoopback(port, "127.0.0.1");
    ASSERT_GE(connection, 0);
    // The literal is split before the "d" because a hex escape takes every hex digit that follows:
    // "\x1bd" would be one escape, not ESC and the letter. The bytes after the text are ESC d 3, a
    // feed of three lines, and GS V 1, a partial cut.
    const std::string receipt =
        "\x1b@TOTAL 12.50\n\x1b"
        "d\x03\x1dV\x01";
    ASSERT_TRUE(morvane::test::SendAll(connection, std::vector<uint8_t>(receipt.begin(), receipt.end())));
    close(connection);
    const std::optional<Json> shown = WaitFor(*events, "receipt", [](const Json&) { return true; });
    ASSERT_TRUE(shown);
    // The count takes in the command bytes, not just the printed text.
    EXPECT_EQ((*shown)["bytes"], receipt.size());
    EXPECT_EQ((*shown)["cuts"], 1);
    EXPECT_TRUE((*shown)["picture"].get<bool>());
    const int64_t number = (*shown)["id"].get<int64_t>();
    const Json whole = BodyOf(Send(Get("/api/receipts/" + std::to_string(number))));
    EXPECT_NE(whole["listing"].get<std::string>().find("TOTAL 12.50"), std::string::npos) << whole["listing"];
    EXPECT_EQ(Send(Get("/api/receipts/" + std::to_string(number) + "/picture")).body.substr(0, 4), "\x89PNG");
    // A test print on its card: the picture drawn from what the command sent.
    ASSERT_EQ(Send(Post(RunPath(card), {{"test", "print"}})).status, 202);
    const std::optional<Json> result = WaitFor(*events, "result", [&](const Json& m) { return m["printer"] == card; });
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["result"]["verdict"], "pass");
    EXPECT_TRUE((*result)["picture"].get<bool>());
    // The page reached the emulated printer too, as its second receipt.
    size_t receipts = 0;
    // The command's verdict may come before the emulator has filed its receipt, so the list is
    // polled: up to 300 tries 100 ms apart, about 30 seconds, leaving at once when the second is
    // there.
    for (int tries = 0; tries < 300 && receipts < 2; ++tries) {
        receipts = BodyOf(Send(Get("/api/receipts")))["receipts"].size();
        if (receipts < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(receipts, 2u);
}

}  // namespace
}  // namespace morvane::ui::test
