/*
 * Checks the run history from parsing a result object, through storage and queries, to export and
 * the default path. The storage tests build a RunRecord from JSON, add it to a database in a
 * scratch directory and read it back by count, page, id or picture. Open has to succeed before Add
 * can, and Add puts the stored run's id into the caller's record. The export tests need no
 * database: they compare the CSV or JSON line of a record with expected text or values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/CRunHistory.h"
#include "history/HistoryPath.h"
#include "support/ScratchDirectory.h"

namespace morvane::history {
namespace {

using Json = nlohmann::json;

// A result object as the command writes it, with only the keys read here.
std::string Result(const std::string& target, const std::string& verdict, const std::vector<std::string>& problems = {},
                   double seconds = 0.25) {
    // An empty vector becomes an empty JSON array, so the problems key is present even for a
    // passing run.
    return Json{{"target", target},     {"test", "print"},           {"verdict", verdict},
                {"problems", problems}, {"warnings", Json::array()}, {"seconds", seconds}}
        .dump();
}

// EXPECT rather than ASSERT, because a gtest ASSERT can only stand in a function that returns
// void. A refused result is reported as a failure, and the caller still gets a record.
RunRecord Record(const std::string& target, const std::string& verdict, int64_t millis) {
    RunRecord record;
    EXPECT_TRUE(RecordFromResult(Result(target, verdict), millis, &record));
    return record;
}

class RunHistoryTest : public ::testing::Test {
protected:
    // The same path on each call, which lets a second CRunHistory open what a first one kept.
    std::string Path() const { return scratch.Path() + "/history.sqlite3"; }
    // As a fixture member it outlives the locals of a test body, so each CRunHistory is destroyed
    // before it.
    test::CScratchDirectory scratch;
};

TEST_F(RunHistoryTest, KeepsTheNewestRunsAndTheNewestPicturesWithinItsBounds) {
    CRunHistory history;
    std::string error;
    // The last two arguments are the bounds: 5 runs and 2 pictures. Of the 8 runs added below,
    // ids[0] to ids[2] are dropped and ids[3] to ids[7] stay.
    ASSERT_TRUE(history.Open(Path(), &error, 5, 2)) << error;
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    std::vector<int64_t> ids;
    for (int i = 0; i < 8; ++i) {
        RunRecord record = Record("virtual:80mm", "pass", 1000 + i);
        ASSERT_TRUE(history.Add(&record, &png, &error)) << error;
        ids.push_back(record.id);
    }
    EXPECT_EQ(history.Count({}), 5u);
    const std::vector<RunRecord> newest = history.Newest({}, 0, 100);
    ASSERT_EQ(newest.size(), 5u);
    EXPECT_EQ(newest.front().id, ids[7]);
    EXPECT_EQ(newest.back().id, ids[3]);
    EXPECT_FALSE(history.Find(ids[2]));
    // Only the two newest keep their pictures, and say so.
    EXPECT_TRUE(newest[0].hasPicture);
    EXPECT_TRUE(newest[1].hasPicture);
    EXPECT_FALSE(newest[2].hasPicture);
    EXPECT_EQ(history.Picture(ids[7]), png);
    // ids[5] is the third newest: its run is still kept, but its picture is gone, as the two
    // bounds work separately.
    EXPECT_FALSE(history.Picture(ids[5]));
}

TEST_F(RunHistoryTest, FiltersByPrinterAndVerdictAndPagesNewestFirst) {
    CRunHistory history;
    std::string error;
    ASSERT_TRUE(history.Open(Path(), &error)) << error;
    const struct {
        const char* printer;
        const char* verdict;
    } runs[] = {{"tcp:10.0.0.5:9100", "pass"},
                {"tcp:10.0.0.6:9100", "fail"},
                {"tcp:10.0.0.5:9100", "fail"},
                {"virtual:80mm", "pass"},
                {"tcp:10.0.0.5:9100", "fail"}};
    // Runs end at 1 to 5 ms in the order of the table, so a time names its row in the checks
    // below.
    int64_t millis = 0;
    for (const auto& run : runs) {
        RunRecord record = Record(run.printer, run.verdict, ++millis);
        ASSERT_TRUE(history.Add(&record, nullptr, &error)) << error;
    }
    // An empty filter field matches every value; two filled fields must both match.
    EXPECT_EQ(history.Count({.printer = "tcp:10.0.0.5:9100", .verdict = ""}), 3u);
    EXPECT_EQ(history.Count({.printer = "", .verdict = "fail"}), 3u);
    EXPECT_EQ(history.Count({.printer = "tcp:10.0.0.5:9100", .verdict = "fail"}), 2u);
    // The printer is compared whole: the same address without its port finds nothing.
    EXPECT_EQ(history.Count({.printer = "tcp:10.0.0.5", .verdict = ""}), 0u);
    // Skip one, take one. The failed runs, newest first, ended at 5, 3 and 2, so this page holds
    // the one that ended at 3.
    const std::vector<RunRecord> page = history.Newest({.printer = "", .verdict = "fail"}, 1, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].endedMillis, 3);
    EXPECT_EQ(history.Printers(), (std::vector<std::string>{"tcp:10.0.0.5:9100", "tcp:10.0.0.6:9100", "virtual:80mm"}));
}

TEST_F(RunHistoryTest, RunsOutliveTheProcessThatKeptThem) {
    std::string error;
    {
        // The inner block destroys the first history before the second opens, so the run can only
        // come from the file.
        CRunHistory history;
        ASSERT_TRUE(history.Open(Path(), &error)) << error;
        RunRecord record = Record("virtual:80mm", "pass", 42);
        ASSERT_TRUE(history.Add(&record, nullptr, &error)) << error;
    }
    CRunHistory again;
    ASSERT_TRUE(again.Open(Path(), &error)) << error;
    ASSERT_EQ(again.Count({}), 1u);
    EXPECT_EQ(again.Newest({}, 0, 1)[0].endedMillis, 42);
}

TEST_F(RunHistoryTest, AFileThatIsNoDatabaseIsRefusedWithItsPath) {
    const std::string path = scratch.Path() + "/not-a-database";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("this is a text file, not a history, and it is long enough to hold a header", file);
    // Closing flushes the text out of the stdio buffer; before that, Open could find an empty
    // file.
    std::fclose(file);
    CRunHistory history;
    std::string error;
    EXPECT_FALSE(history.Open(path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // After a failed Open the object must still answer Add with false.
    RunRecord record = Record("virtual:80mm", "pass", 1);
    EXPECT_FALSE(history.Add(&record, nullptr, &error));
}

TEST(RunRecord, ReadsTheFieldsOfTheCommandsResultObject) {
    RunRecord record;
    const std::string json = Json{
        {"target", "tcp:10.0.0.5:9100"},
        {"test", "drawer"},
        {"verdict", "fail"},
        {"causes", {"cover-open", "paper-end"}},
        {"problems", {"the cover is open: close it"}},
        {"warnings", {"paper near end"}},
        {"seconds", 1.5}}.dump();
    ASSERT_TRUE(RecordFromResult(json, 7, &record));
    EXPECT_EQ(record.printer, "tcp:10.0.0.5:9100");
    EXPECT_EQ(record.test, "drawer");
    EXPECT_EQ(record.verdict, "fail");
    EXPECT_EQ(record.causes, (std::vector<std::string>{"cover-open", "paper-end"}));
    EXPECT_EQ(record.problem, "the cover is open: close it");
    EXPECT_DOUBLE_EQ(record.seconds, 1.5);
    // The result text is kept byte for byte, not written anew from the parsed values.
    EXPECT_EQ(record.result, json);
    // A warning is the words when no problem is.
    ASSERT_TRUE(RecordFromResult(Json{{"verdict", "pass"}, {"warnings", {"paper near end"}}}.dump(), 7, &record));
    // The record still held the problem of the first parse, so this also shows that the old words
    // are replaced. Missing keys, here target, test and seconds, do not make the parse fail.
    EXPECT_EQ(record.problem, "paper near end");
    // Valid JSON that is not an object is refused, and so is the cut-off text below, by a return
    // of false.
    EXPECT_FALSE(RecordFromResult("[1,2]", 7, &record));
    EXPECT_FALSE(RecordFromResult("{\"target\":", 7, &record));
}

TEST(HistoryExport, CsvQuotesWhatNeedsItAndNeverStartsAFormula) {
    RunRecord record;
    record.endedMillis = 1767225600123;  // 2026-01-01
    record.printer = "tcp:10.0.0.5:9100";
    record.test = "print";
    record.verdict = "fail";
    record.causes = {"cover-open"};
    record.problem = "the printer said \"cover open\", check the cover";
    record.seconds = 2.5;
    EXPECT_EQ(CsvHeader(), "time,printer,test,verdict,causes,problem,seconds,picture\r\n");
    // The problem holds a comma and quotes, so the field is quoted and its inner quotes are
    // doubled. The time keeps its 123 ms, and seconds have three decimals.
    EXPECT_EQ(CsvLine(record),
              "2026-01-01T00:00:00.123Z,tcp:10.0.0.5:9100,print,fail,cover-open,"
              "\"the printer said \"\"cover open\"\", check the cover\",2.500,no\r\n");
    // Spreadsheets take a cell that begins with = or - as a formula; a leading apostrophe makes it
    // text. The first value is also quoted for its inner quotes, while -1 needs the apostrophe
    // alone.
    record.printer = "=HYPERLINK(\"x\")";
    record.problem = "-1";
    EXPECT_NE(CsvLine(record).find(",\"'=HYPERLINK(\"\"x\"\")\",print,"), std::string::npos) << CsvLine(record);
    EXPECT_NE(CsvLine(record).find(",'-1,"), std::string::npos) << CsvLine(record);
}

TEST(HistoryExport, AJsonLineCarriesTheResultObjectWhole) {
    RunRecord record;
    ASSERT_TRUE(RecordFromResult(Result("virtual:80mm", "pass"), 1000, &record));
    record.id = 9;
    const Json line = Json::parse(JsonLine(record));
    EXPECT_EQ(line["id"], 9);
    EXPECT_EQ(line["time"], "1970-01-01T00:00:01.000Z");
    // The result is nested as JSON, not as a string holding JSON, so it equals the parsed object.
    EXPECT_EQ(line["result"], Json::parse(record.result));
    // A printer's bytes that are no UTF-8 never break the export.
    record.problem = "bad \xff byte";
    // The byte 0xff occurs nowhere in UTF-8, and nlohmann's dump throws on such input by default,
    // so JsonLine has to cope with it.
    EXPECT_NO_THROW(Json::parse(JsonLine(record)));
}

// The place follows the XDG base directories: a relative XDG_STATE_HOME is
// ignored as if unset.
TEST(HistoryPath, LivesInTheUsersStateDirectory) {
    test::CScratchDirectory scratch;
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied at once, because the setenv calls below may change or invalidate what getenv
    // returned.
    const std::string oldState = savedState ? savedState : "";
    const std::string oldHome = savedHome ? savedHome : "";
    std::string path;
    std::string error;
    setenv("XDG_STATE_HOME", (scratch.Path() + "/state").c_str(), 1);
    ASSERT_TRUE(DefaultHistoryPath(&path, &error)) << error;
    EXPECT_EQ(path, scratch.Path() + "/state/morvane/history.sqlite3");
    setenv("XDG_STATE_HOME", "relative/state", 1);
    // HOME points into the scratch directory too, so the fallback path does not depend on the
    // user's real home.
    setenv("HOME", (scratch.Path() + "/home").c_str(), 1);
    ASSERT_TRUE(DefaultHistoryPath(&path, &error)) << error;
    EXPECT_EQ(path, scratch.Path() + "/home/.local/state/morvane/history.sqlite3");
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(DefaultHistoryPath(&path, &error));
    EXPECT_NE(error.find("HOME"), std::string::npos);
    // A variable that was unset before is unset again, not left behind as an empty string.
    savedState ? setenv("XDG_STATE_HOME", oldState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    savedHome ? setenv("HOME", oldHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace morvane::history
