// The metrics status writes and the window serves, byte for byte: the node
// exporter and Prometheus refuse a whole file for one bad line, and alerts
// key on these names, labels and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cli/StatusMetrics.h"

namespace morvane::cli {
namespace {

StatusSample Answered(const char* target, const char* transport, std::array<uint8_t, 4> bytes, const char* cause) {
    return {.target = target,
            .transport = transport,
            .status = DecodeStatus(bytes),
            .cause = cause,
            .seconds = 0.0125,
            .endedMillis = 1767225600123};
}

StatusSample Unanswered(const char* target, const char* cause) {
    return {.target = target,
            .transport = "tcp",
            .status = std::nullopt,
            .cause = cause,
            .seconds = 2,
            .endedMillis = 1767225601000};
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A printer with its cover open beside one that refused the connection:
// every family once with its help, the answering printer's conditions, and
// for the other only what is known without a status reply.
TEST(StatusMetrics, WriteEveryFamilyOnceAndOnlyWhatIsKnown) {
    const std::vector<StatusSample> samples = {
        Answered("virtual:80mm", "virtual", {0x1E, 0x16, 0x12, 0x12}, "cover-open"),
        Unanswered("tcp:127.0.0.1:1", "refused"),
    };
    const std::string expected =
        "# HELP morvane_printer_up Whether the printer answered the status requests (1) or could not be reached or "
        "did not answer (0).\n"
        "# TYPE morvane_printer_up gauge\n"
        "morvane_printer_up{target=\"virtual:80mm\",transport=\"virtual\"} 1\n"
        "morvane_printer_up{target=\"tcp:127.0.0.1:1\",transport=\"tcp\"} 0\n"
        "# HELP morvane_printer_online Whether the printer says it is online; only for a printer that answered.\n"
        "# TYPE morvane_printer_online gauge\n"
        "morvane_printer_online{target=\"virtual:80mm\",transport=\"virtual\"} 0\n"
        "# HELP morvane_printer_cover_open Whether the printer's cover is open; only for a printer that answered.\n"
        "# TYPE morvane_printer_cover_open gauge\n"
        "morvane_printer_cover_open{target=\"virtual:80mm\",transport=\"virtual\"} 1\n"
        "# HELP morvane_printer_paper_end Whether the printer is out of paper; only for a printer that answered.\n"
        "# TYPE morvane_printer_paper_end gauge\n"
        "morvane_printer_paper_end{target=\"virtual:80mm\",transport=\"virtual\"} 0\n"
        "# HELP morvane_printer_paper_near_end Whether the paper roll is nearly out; only for a printer that "
        "answered.\n"
        "# TYPE morvane_printer_paper_near_end gauge\n"
        "morvane_printer_paper_near_end{target=\"virtual:80mm\",transport=\"virtual\"} 0\n"
        "# HELP morvane_printer_error Whether the printer reports an error of this kind (other: an error it names no "
        "kind for); only for a printer that answered.\n"
        "# TYPE morvane_printer_error gauge\n"
        "morvane_printer_error{target=\"virtual:80mm\",transport=\"virtual\",kind=\"mechanical\"} 0\n"
        "morvane_printer_error{target=\"virtual:80mm\",transport=\"virtual\",kind=\"autocutter\"} 0\n"
        "morvane_printer_error{target=\"virtual:80mm\",transport=\"virtual\",kind=\"unrecoverable\"} 0\n"
        "morvane_printer_error{target=\"virtual:80mm\",transport=\"virtual\",kind=\"auto-recoverable\"} 0\n"
        "morvane_printer_error{target=\"virtual:80mm\",transport=\"virtual\",kind=\"other\"} 0\n"
        "# HELP morvane_drawer_open Whether the drawer connector's sensor reads high, which most drawers give when "
        "open; only for a printer that answered.\n"
        "# TYPE morvane_drawer_open gauge\n"
        "morvane_drawer_open{target=\"virtual:80mm\",transport=\"virtual\"} 1\n"
        "# HELP morvane_status_failure 1 for a printer whose status read failed, with the code of its first cause "
        "(cover-open, paper-end, no-reply, refused, ...); no series for a printer that passed.\n"
        "# TYPE morvane_status_failure gauge\n"
        "morvane_status_failure{target=\"virtual:80mm\",transport=\"virtual\",cause=\"cover-open\"} 1\n"
        "morvane_status_failure{target=\"tcp:127.0.0.1:1\",transport=\"tcp\",cause=\"refused\"} 1\n"
        "# HELP morvane_status_duration_seconds How long reading the printer's status took.\n"
        "# TYPE morvane_status_duration_seconds gauge\n"
        "morvane_status_duration_seconds{target=\"virtual:80mm\",transport=\"virtual\"} 0.013\n"
        "morvane_status_duration_seconds{target=\"tcp:127.0.0.1:1\",transport=\"tcp\"} 2.000\n"
        "# HELP morvane_status_last_run_timestamp_seconds When the printer's status was last read, in seconds since "
        "the epoch.\n"
        "# TYPE morvane_status_last_run_timestamp_seconds gauge\n"
        "morvane_status_last_run_timestamp_seconds{target=\"virtual:80mm\",transport=\"virtual\"} 1767225600.123\n"
        "morvane_status_last_run_timestamp_seconds{target=\"tcp:127.0.0.1:1\",transport=\"tcp\"} 1767225601.000\n";
    EXPECT_EQ(MetricsText(samples), expected);
}

// Each condition of the status bytes lands on its own series, and an error
// the printer names no kind for is "other" only then.
TEST(StatusMetrics, EachConditionHasItsSeries) {
    struct Row {
        const char* label;
        std::array<uint8_t, 4> bytes;
        std::vector<std::string> ones;
    };
    const Row rows[] = {
        {"all well", {0x12, 0x12, 0x12, 0x12}, {"morvane_printer_up", "morvane_printer_online"}},
        {"offline", {0x1A, 0x12, 0x12, 0x12}, {"morvane_printer_up"}},
        {"paper end",
         {0x12, 0x12, 0x12, 0x72},
         {"morvane_printer_up", "morvane_printer_online", "morvane_printer_paper_end"}},
        {"paper near end",
         {0x12, 0x12, 0x12, 0x1E},
         {"morvane_printer_up", "morvane_printer_online", "morvane_printer_paper_near_end"}},
        {"autocutter error",
         {0x12, 0x52, 0x1A, 0x12},
         {"morvane_printer_up", "morvane_printer_online", "morvane_printer_error{kind=\"autocutter\"}"}},
        {"mechanical error",
         {0x12, 0x52, 0x16, 0x12},
         {"morvane_printer_up", "morvane_printer_online", "morvane_printer_error{kind=\"mechanical\"}"}},
        {"unrecoverable error",
         {0x12, 0x52, 0x32, 0x12},
         {"morvane_printer_up", "morvane_printer_online", "morvane_printer_error{kind=\"unrecoverable\"}"}},
        {"auto-recoverable error",
         {0x12, 0x52, 0x52, 0x12},
         {"morvane_printer_up", "morvane_printer_online", "morvane_printer_error{kind=\"auto-recoverable\"}"}},
        {"an error of no kind",
         {0x12, 0x52, 0x12, 0x12},
         {"morvane_printer_up", "morvane_printer_online", "morvane_printer_error{kind=\"other\"}"}},
        {"drawer sensor high",
         {0x16, 0x12, 0x12, 0x12},
         {"morvane_printer_up", "morvane_printer_online", "morvane_drawer_open"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::vector<StatusSample> samples = {Answered("tcp:shop:9100", "tcp", row.bytes, "")};
        const std::string text = MetricsText(samples);
        size_t ones = 0;
        size_t lines = 0;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line[0] == '#' || line.find("_seconds{") != std::string::npos) continue;
            ++lines;
            if (line.substr(line.size() - 2) != " 1") continue;
            ++ones;
            // The name with the row's own label, if any, stands for the line.
            const std::string name = line.substr(0, line.find('{'));
            const size_t kind = line.find(",kind=");
            const std::string shown =
                kind == std::string::npos ? name : name + "{" + line.substr(kind + 1, line.find('}') - kind - 1) + "}";
            EXPECT_NE(std::find(row.ones.begin(), row.ones.end(), shown), row.ones.end()) << line;
        }
        EXPECT_EQ(ones, row.ones.size()) << text;
        // Every condition is there, set or not; a passing read has no failure.
        EXPECT_EQ(lines, 11u) << text;
    }
}

// Label values carry whatever the target's name holds, quoted as the format
// quotes them, and a byte that is no UTF-8 as U+FFFD.
TEST(StatusMetrics, LabelValuesAreQuotedAndValid) {
    const std::vector<StatusSample> samples = {
        Unanswered("device:/dev/a\"b\\c\nd", "no-device"),
        Unanswered("device:/dev/\xFF\xC3(\xE2\x82\xAC\xF0\x9F\x96\xA8", "no-device"),
    };
    const std::string text = MetricsText(samples);
    EXPECT_NE(text.find("morvane_printer_up{target=\"device:/dev/a\\\"b\\\\c\\nd\",transport=\"tcp\"} 0\n"),
              std::string::npos)
        << text;
    // The lone FF and the cut-off C3 each become one U+FFFD; the euro sign
    // and the printer emoji are whole sequences and stay.
    EXPECT_NE(text.find("target=\"device:/dev/\xEF\xBF\xBD\xEF\xBF\xBD(\xE2\x82\xAC\xF0\x9F\x96\xA8\""),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\xFF'), std::string::npos);
}

// A targets file that names a printer twice still makes a valid file: the
// first read stands for it.
TEST(StatusMetrics, ATargetGivenTwiceIsWrittenOnce) {
    const std::vector<StatusSample> samples = {
        Answered("tcp:shop:9100", "tcp", {0x12, 0x16, 0x12, 0x12}, "cover-open"),
        Unanswered("tcp:shop:9100", "no-reply"),
    };
    const std::string text = MetricsText(samples);
    EXPECT_EQ(Count(text, "morvane_printer_up{"), 1u) << text;
    EXPECT_EQ(Count(text, "morvane_status_failure{"), 1u) << text;
    EXPECT_NE(text.find("cause=\"cover-open\"} 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("no-reply\"}"), std::string::npos) << text;
}

// A sample takes the result's label, its transport, what the printer said
// and how long it took.
TEST(StatusMetrics, SampleOfAResult) {
    const struct {
        TargetKind kind;
        const char* transport;
    } kinds[] = {
        {TargetKind::kVirtual, "virtual"}, {TargetKind::kTcp, "tcp"}, {TargetKind::kSerial, "serial"},
        {TargetKind::kDevice, "device"},   {TargetKind::kUsb, "usb"},
    };
    for (const auto& kind : kinds) {
        TargetResult result;
        result.target = "label";
        result.kind = kind.kind;
        result.test = Command::kStatus;
        result.opened = true;
        result.seconds = 0.5;
        result.confirmed = true;
        result.printerStatus = DecodeStatus({0x12, 0x16, 0x12, 0x12});
        const StatusSample sample = SampleOf(result, 42);
        EXPECT_EQ(sample.transport, kind.transport);
        EXPECT_EQ(sample.target, "label");
        ASSERT_TRUE(sample.status);
        EXPECT_TRUE(sample.status->coverOpen);
        EXPECT_EQ(sample.seconds, 0.5);
        EXPECT_EQ(sample.endedMillis, 42);
    }
    TargetResult refused;
    refused.target = "tcp:127.0.0.1:1";
    refused.kind = TargetKind::kTcp;
    refused.test = Command::kStatus;
    refused.openError = "127.0.0.1:1 refused the connection";
    refused.openCause = Cause::kRefused;
    EXPECT_FALSE(SampleOf(refused, 0).status);
    EXPECT_EQ(SampleOf(refused, 0).cause, "refused");
}

// A failure's cause is the first the result gives, by its code; a pass,
// with a warning or not, has none.
TEST(StatusMetrics, TheCauseIsTheResultsFirst) {
    TargetResult result;
    result.target = "tcp:shop:9100";
    result.kind = TargetKind::kTcp;
    result.test = Command::kStatus;
    result.opened = true;
    result.confirmed = true;
    result.printerStatus = DecodeStatus({0x1A, 0x16, 0x12, 0x72});
    result.warnings = {Find(Cause::kPaperNearEnd)};
    EXPECT_EQ(SampleOf(result, 0).cause, "");
    result.problems = {Find(Cause::kPaperEnd), Find(Cause::kCoverOpen), Find(Cause::kOffline)};
    EXPECT_EQ(SampleOf(result, 0).cause, "paper-end");
    result.interruptedBy = "SIGTERM";
    EXPECT_EQ(SampleOf(result, 0).cause, "interrupted");
}

// The edges of well-formed UTF-8 in a label: the last character before the
// surrogates and the last of all stay; a surrogate, an overlong form and a
// character past U+10FFFF are no UTF-8, each of their bytes a U+FFFD.
TEST(StatusMetrics, OnlyWellFormedUtf8StaysInALabel) {
    const std::string kBad = "\xEF\xBF\xBD";
    const struct {
        const char* label;
        std::string bytes;
        std::string quoted;
    } rows[] = {
        {"U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"U+0800", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"a surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
        {"an overlong slash", "\xE0\x80\xAF", kBad + kBad + kBad},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", kBad + kBad + kBad + kBad},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
        {"a two-byte overlong", "\xC1\xBF", kBad + kBad},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string target = "device:/dev/" + row.bytes;
        const std::vector<StatusSample> samples = {Unanswered(target.c_str(), "no-device")};
        const std::string text = MetricsText(samples);
        EXPECT_NE(text.find("target=\"device:/dev/" + row.quoted + "\""), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace morvane::cli
