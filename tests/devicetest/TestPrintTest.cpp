/*
 * Prints whole test pages on a played printer and compares the writes with a page assembled
 * separately from the same profile and moment. RunPage is the common path: it fixes the time,
 * plays the profile, registers a progress log and gathers the outcome in one PageRun. The tests
 * vary the layout, the printer's texts, the way replies are split, or the port call that fails.
 * Golden files serve as a third reference beside the engine's page and the assembled one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/Engine.h"
#include "support/ExpectedPage.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

// Month, day, hour, minute and second are single digits, so a missing leading zero would show in
// the date and time lines.
const LocalDateTime kMoment{2024, 3, 9, 7, 5, 3};
const std::vector<int32_t> kAllReports = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

struct PageRun {
    int32_t result;
    std::vector<Bytes> writes;
    std::vector<int32_t> reports;
    // Runs parallel to reports: the number of writes already made when that report arrived. The
    // failure sweep uses it to work out which reports a cut-short page may have made.
    std::vector<size_t> writesBefore;
    std::vector<PortCall> calls;
};

// Runs one whole page on a played printer; `setUp` may inject faults.
template <typename SetUp>
PageRun RunPage(const FakeProfile& profile, SetUp&& setUp, uint32_t replyChunk = 0) {
    CFixedTime time(kMoment);
    CPauseRecorder pauses;
    CFakePort port;
    port.Play(profile, replyChunk);
    CEngine engine(port.Table());
    // This log is given the port so that it can note the write count with each report.
    CProgressLog log(&port);
    RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
    // Runs after the profile is in place and just before the page, so an injected fault lies over
    // a printer that otherwise answers normally.
    setUp(port);
    // Braced initialisers are evaluated from left to right, so the page is printed before its
    // writes, reports and calls are collected. Parentheses would not promise that order.
    PageRun run{DeviceTestPrint(engine.Handle()), port.Writes(), log.reports, log.writesBefore, port.Calls()};
    return run;
}

PageRun RunPage(const FakeProfile& profile) {
    return RunPage(profile, [](CFakePort&) {});
}

void ExpectSameWrites(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected) {
    // A failed ASSERT returns from this helper only. The calling test goes on, so a caller that
    // must stop has to look at the failure state itself. The size check also keeps the loop inside
    // both vectors.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(Hex(actual[i]), Hex(expected[i])) << "write " << i + 1;
}

FakeProfile Profile(uint32_t code, uint32_t a, uint32_t b, uint32_t mode) {
    FakeProfile profile;
    profile.paperWidthCode = code;
    profile.fontAType = a;
    profile.fontBType = b;
    profile.widthMode = mode;
    return profile;
}

TEST(TestPrint, EveryLayoutPrintsItsWholePage) {
    // Three paper codes, five types for each font and three width modes give 3 * 5 * 5 * 3 = 225
    // pages. The value 2 is included as a type outside the 0/1 and 0x30/0x31 pairs.
    const uint32_t types[] = {0, 1, 0x30, 0x31, 2};
    const uint32_t modes[] = {0, 1, 0x31};
    for (uint32_t code : {2u, 6u, 7u}) {
        for (uint32_t a : types) {
            for (uint32_t b : types) {
                for (uint32_t mode : modes) {
                    SCOPED_TRACE(::testing::Message()
                                 << "code " << code << " types " << a << "/" << b << " mode " << mode);
                    const FakeProfile profile = Profile(code, a, b, mode);
                    const PageRun run = RunPage(profile);
                    ASSERT_EQ(run.result, 1);
                    EXPECT_EQ(run.reports, kAllReports);
                    ExpectSameWrites(run.writes, ExpectedPageWrites(profile, kMoment));
                }
            }
        }
    }
}

TEST(TestPrint, LayoutFiguresOfTheColumnTable) {
    struct Case {
        uint32_t code, a, b, mode, columnsA, columnsB;
    };
    // For code 2 in mode 0, type 0 gives 35 columns and type 1 gives 46. Type 0x31 counts as 1,
    // and type 2 falls back to the figure for 0, hence 46 and 35 in the row with 0x31 and 2. Mode
    // 0x31 gives the same 64 and 64 as mode 0. In mode 1 the two fonts differ even with equal
    // types, as in 42 and 31.
    const Case cases[] = {
        {2, 0, 1, 0, 35, 46}, {6, 1, 1, 0, 64, 64}, {7, 0, 0, 0, 53, 53},    {2, 1, 1, 1, 42, 31},
        {6, 0, 0, 1, 42, 60}, {7, 1, 0, 1, 71, 53}, {2, 0x31, 2, 0, 46, 35}, {6, 1, 1, 0x31, 64, 64},
    };
    for (const Case& c : cases) {
        CFakePort port;
        port.Play(Profile(c.code, c.a, c.b, c.mode));
        CEngine engine(port.Table());
        CPauseRecorder pauses;
        ASSERT_EQ(DeviceTestPrint(engine.Handle()), 1);
        EXPECT_EQ(engine.Object().fontAColumns, c.columnsA) << c.code << "/" << c.a << "/" << c.b << "/" << c.mode;
        EXPECT_EQ(engine.Object().fontBColumns, c.columnsB);
        EXPECT_EQ(engine.Object().paperWidthCode, c.code);
        EXPECT_EQ(engine.Object().widthMode, c.mode) << "the width mode is kept as read";
    }
}

TEST(TestPrint, UnknownPaperWidthStopsBeforePrinting) {
    CFakePort port;
    // The first page fills the engine with known values: code 6 and 64 columns for both fonts.
    // Without it, the later checks could not tell a kept value from one that was never set.
    port.Play(Profile(6, 1, 1, 0));
    CEngine engine(port.Table());
    ASSERT_EQ(DeviceTestPrint(engine.Handle()), 1);
    port.Play(Profile(3, 0x30, 2, 1));
    CProgressLog log;
    RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
    // The port's list of writes runs on across both pages, so the second page is measured from
    // this point.
    const size_t before = port.Writes().size();
    EXPECT_EQ(DeviceTestPrint(engine.Handle()), -9995);
    EXPECT_EQ(port.Writes().size(), before + 4) << "the four queries only";
    EXPECT_EQ(log.reports, std::vector<int32_t>{0});
    const CDeviceTest& object = engine.Object();
    EXPECT_EQ(object.paperWidthCode, 6u);
    EXPECT_EQ(object.fontAColumns, 64u);
    EXPECT_EQ(object.fontBColumns, 64u);
    // The type was played as 0x30 and is stored as 0, while the 2 of the other font stays 2. The
    // readings are therefore stored even though the paper width then ends the page, and only the
    // width and the columns keep their old values.
    EXPECT_EQ(object.fontAType, 0) << "new readings are kept";
    EXPECT_EQ(object.fontBType, 2);
    EXPECT_EQ(object.widthMode, 1);
}

TEST(TestPrint, ReplyForAnotherSettingEndsAfterTheFirstReport) {
    CFakePort port;
    CEngine engine(port.Table());
    // A value no reply here would produce, so any store into the field becomes visible.
    engine.Object().fontAType = 77;
    CProgressLog log;
    RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
    port.ExpectCheck().ExpectWrite(FromHex("1D 28 45 02 00 06 03")).ExpectRead(FromHex("37 27 33 1F 36 00"));
    // The query asks for 6F, which is 111, but the reply carries the digits 31 31 32, which is
    // 112. The reply is well formed and its value is usable, so only a comparison of the setting
    // numbers can refuse it. The first exchange matches: 03 is answered with the digit 33.
    port.ExpectCheck().ExpectWrite(FromHex("1D 28 45 02 00 06 6F")).ExpectRead(FromHex("37 27 31 31 32 1F 30 00"));
    EXPECT_EQ(DeviceTestPrint(engine.Handle()), -50);
    EXPECT_EQ(engine.Object().fontAType, 77) << "a failed read leaves the field alone";
    EXPECT_EQ(log.reports, std::vector<int32_t>{0});
    port.VerifyDone();
}

TEST(TestPrint, SplitRepliesGiveTheSamePage) {
    const FakeProfile profile = Profile(2, 0x30, 0x31, 0);
    const PageRun whole = RunPage(profile);
    // The chunk size of 1 breaks the replies into single bytes, so a reply has to be gathered over
    // several reads before it is interpreted.
    const PageRun split = RunPage(
        profile, [](CFakePort&) {}, 1);
    EXPECT_EQ(split.result, 1);
    ExpectSameWrites(split.writes, whole.writes);
}

TEST(TestPrint, NoCallbackSameBytes) {
    const FakeProfile profile = Profile(6, 0x30, 0x31, 0);
    // Sets up the time and the port by hand because RunPage registers a callback, and its absence
    // is the point here.
    CFixedTime time(kMoment);
    CFakePort port;
    port.Play(profile);
    CEngine engine(port.Table());
    ASSERT_EQ(DeviceTestPrint(engine.Handle()), 1);
    ExpectSameWrites(port.Writes(), ExpectedPageWrites(profile, kMoment));
}

struct IdentityCase {
    const char* name;
    std::string maker;
    std::string serial;
    std::u16string printerName;
    std::vector<std::string> lines;  // maker, printer name, serial lines without LF
};

TEST(TestPrint, IdentificationLines) {
    const std::string longName(300, 'M');
    // An empty serial number prints as NG, while an empty maker or printer name leaves its label
    // alone. Long values are cut to the line: the label takes 18 of the 35 columns, which leaves
    // 17 characters. The unit 0x142 prints as its low byte 0x42, the letter B.
    const IdentityCase cases[] = {
        {"Plain", "ABC", "S1", u"P", {"Maker name      : ABC", "Printer name    : P", "Serial No       : S1"}},
        {"EmptyMakerAndSerial", "", "", u"", {"Maker name      : ", "Printer name    : ", "Serial No       : NG"}},
        {"LongValuesAreCut",
         longName,
         longName,
         std::u16string(259, u'N'),
         {"Maker name      : " + std::string(17, 'M'), "Printer name    : " + std::string(17, 'N'),
          "Serial No       : " + std::string(17, 'M')}},
        {"WideUnitsKeepTheirLowByte",
         "x",
         "y",
         std::u16string{0x41, 0x142},
         {"Maker name      : x", "Printer name    : AB", "Serial No       : y"}},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProfile profile = Profile(2, 0x30, 0x31, 0);  // 35 columns in font A
        profile.maker = c.maker;
        profile.serial = c.serial;
        profile.printerName = c.printerName;
        const PageRun run = RunPage(profile);
        ASSERT_EQ(run.result, 1);
        // Indexes count writes from 0: the maker is write 10, the printer name 11 and the serial
        // number 13. A change that adds or merges an earlier write shifts these positions.
        EXPECT_EQ(Hex(run.writes[10]), Hex(Concat({Text(c.lines[0]), {0x0A}})));
        EXPECT_EQ(Hex(run.writes[11]), Hex(Concat({Text(c.lines[1]), {0x0A}})));
        EXPECT_EQ(Hex(run.writes[13]), Hex(Concat({Text(c.lines[2]), {0x0A}})));
    }
}

// The name comes from the host, so it is printed as text and never reaches
// the printer as a command; each case's line is stated byte by byte, and its
// whole page is the assembled page.
struct NameCase {
    const char* name;
    std::u16string units;
    std::string printed;  // after the label
};

TEST(TestPrint, PrinterNameIsPrintedNeverObeyed) {
    std::u16string everyControlByte;
    // Gives 31 units, 0x01 to 0x1F, which must come out as 31 question marks.
    for (char16_t unit = 0x01; unit < 0x20; ++unit) everyControlByte.push_back(unit);
    // A unit is reduced to its low byte, and a low byte under 0x20 or equal to 0x7F is printed as
    // a question mark. In the first name 041D gives 1D and becomes ?, 0456 gives 56, the letter V,
    // and 0430 gives 30, the digit 0. The test has to be made after narrowing: 0x011B is no
    // control character as a wide unit, but its low byte is.
    const NameCase cases[] = {
        // 041D narrows to GS: the name would otherwise give GS V 0, a full cut.
        {"CyrillicNameWouldCut", u"Kasa \u041D\u0456\u0430", "Kasa ?V0"},
        {"EveryControlByte", everyControlByte, std::string(31, '?')},
        {"ControlLowBytesOfWideUnits", {0x011B, 0x1D0A, 0xFF1F, 0x0140}, "???@"},
        {"DeleteInAnyUnit", {0x41, 0x7F, 0x017F, 0xFF7F}, "A???"},
        {"ZeroLowByteIsNotTheEnd", {0x41, 0x0100, 0x42, 0xFF00, 0x43}, "A?B?C"},
        {"PrintableEdgesKeepTheirLowByte",
         {0x20, 0x7E, 0x80, 0xFF, 0x0120, 0x017E, 0x0180, 0x01FF},
         "\x20\x7E\x80\xFF\x20\x7E\x80\xFF"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProfile profile = Profile(7, 1, 1, 0);  // 71 columns in font A
        profile.printerName = c.units;
        const PageRun run = RunPage(profile);
        ASSERT_EQ(run.result, 1);
        // Guards the index 11 used next.
        ASSERT_GT(run.writes.size(), 11u);
        EXPECT_EQ(Hex(run.writes[11]), Hex(Concat({Text("Printer name    : " + c.printed), {0x0A}})));
        ExpectSameWrites(run.writes, ExpectedPageWrites(profile, kMoment));
    }
}

TEST(TestPrint, UnterminatedPrinterNameIsReadWithinItsArea) {
    FakeProfile profile = Profile(7, 1, 1, 0);
    // The name is 40 units longer than the area and carries no terminator, so only the area's size
    // can stop the read.
    profile.printerName = std::u16string(MORVANE_PRINTER_NAME_UNITS + 40, u'Q');
    profile.unterminatedName = true;
    const PageRun run = RunPage(profile);
    ASSERT_EQ(run.result, 1);
    // The label's 18 characters leave 53 of the 71 columns for the name.
    EXPECT_EQ(Hex(run.writes[11]), Hex(Concat({Text("Printer name    : " + std::string(71 - 18, 'Q')), {0x0A}})));
}

TEST(TestPrint, DateAndTimeLines) {
    FakeProfile profile = Profile(2, 0x30, 0x31, 0);
    const PageRun run = RunPage(profile);
    EXPECT_EQ(Hex(run.writes[7]), Hex(Concat({Text("Date            : 2024/03/09"), {0x0A}})));
    // 18 characters of label, 10 of date and the line feed make 29. The time has 8 characters,
    // which gives 27 below.
    EXPECT_EQ(run.writes[7].size(), 29u);
    EXPECT_EQ(Hex(run.writes[8]), Hex(Concat({Text("Time            : 07:05:03"), {0x0A}})));
    EXPECT_EQ(run.writes[8].size(), 27u);
}

// Golden pages: the files hold the writes, checked here against the figures
// the page is built from, and shared with the Windows host test.
struct GoldenCase {
    const char* file;
    FakeProfile profile;
};

FakeProfile WithSerial(FakeProfile profile, std::string serial) {
    profile.serial = std::move(serial);
    return profile;
}

FakeProfile WithName(FakeProfile profile, std::u16string name) {
    profile.printerName = std::move(name);
    return profile;
}

TEST(TestPrint, GoldenPages) {
    const GoldenCase cases[] = {
        {"58mm-standard.hex", Profile(2, 0x30, 0x31, 0)},
        {"80mm-reduced.hex", Profile(6, 0x30, 0x31, 1)},
        {"80mm-wide.hex", Profile(7, 0x31, 0x30, 0)},
        {"80mm-empty-serial.hex", WithSerial(Profile(6, 0x30, 0x31, 0), "")},
        // Printed "Kasa ?V0 ?@???B": no cut, initialisation or line feed.
        {"80mm-wide-name-with-controls.hex",
         WithName(Profile(7, 0x31, 0x30, 0), u"Kasa \u041D\u0456\u0430 \x1B@\x0A\x7F\u0100\u0142")},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(MORVANE_TEST_DATA) + "/pages/" + c.file;
        const PageRun run = RunPage(c.profile);
        ASSERT_EQ(run.result, 1);
        // After a rewrite the test carries on, so the new file is read back and passes through the
        // same comparisons as an existing one.
        if (std::getenv("MORVANE_WRITE_GOLDEN") != nullptr) {
            // A golden file is rewritten only from a page the assembled page vouches for.
            ExpectSameWrites(run.writes, ExpectedPageWrites(c.profile, kMoment));
            // HasFailure covers the whole test so far, so a mismatch in an earlier case also
            // prevents a rewrite here. The check is needed because a failed comparison inside
            // ExpectSameWrites does not stop this function.
            ASSERT_FALSE(HasFailure()) << "the engine's page is not the assembled page: " << c.file
                                       << " is left as it was";
            WriteWritesFile(path, run.writes);
        }
        ASSERT_TRUE(std::filesystem::exists(path)) << "missing golden file; MORVANE_WRITE_GOLDEN=1 writes it";
        const std::vector<Bytes> golden = ReadWritesFile(path);
        // The file is compared with the assembled page first, then the engine with the file, so
        // the failures show which of the two has drifted.
        ExpectSameWrites(golden, ExpectedPageWrites(c.profile, kMoment));
        ExpectSameWrites(run.writes, golden);
    }
}

TEST(TestPrint, GoldenPageFigures) {
    // Figures that follow from the command set alone, for the 80 mm reduced page.
    const std::vector<Bytes> page = ReadWritesFile(std::string(MORVANE_TEST_DATA) + "/pages/80mm-reduced.hex");
    ASSERT_FALSE(page.empty());
    // Ends as the index of the last write longer than 100 bytes. If there is none it stays 0, and
    // the size check then fails because that write cannot have 1142 bytes.
    size_t raster = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i].size() > 100) raster = i;
    }
    EXPECT_EQ(page[raster].size(), 1142u) << "546 dots: 35 bytes a row";
    EXPECT_EQ(Hex(Bytes(page[raster].begin(), page[raster].begin() + 5)), "1D 28 4C 6A 04");
    EXPECT_EQ(Hex(page.back()), "1B 53 1D 54 00 1B 61 00 1B 21 00");
    EXPECT_EQ(Hex(page[page.size() - 2]), "1D 56 41 00");
}

// Fail the k-th call of an entry for every k of a whole page.
struct SweepCase {
    PortEntry entry;
    uint32_t status;
    int32_t result;
};

TEST(TestPrint, FailingAnyPortCallEndsThePageThere) {
    const FakeProfile profile = Profile(6, 0x30, 0x31, 0);
    const PageRun good = RunPage(profile);
    ASSERT_EQ(good.result, 1);
    // Write appears twice with different statuses to show that the result follows the status and
    // not the entry that failed.
    const SweepCase sweeps[] = {
        {PortEntry::Write, MORVANE_PORT_FAILED_1, -60},  {PortEntry::Write, MORVANE_PORT_ERROR_6, -50},
        {PortEntry::Check, MORVANE_PORT_NO_MEMORY, -45}, {PortEntry::Read, MORVANE_PORT_UNUSABLE, -9999},
        {PortEntry::Name, MORVANE_PORT_FAILED_2, -60},
    };
    for (const SweepCase& sweep : sweeps) {
        uint64_t calls = 0;
        // The undisturbed page tells how often the entry is called, so k reaches its last call
        // without a fixed count that would age with the page.
        for (const PortCall& call : good.calls) calls += call.entry == sweep.entry ? 1 : 0;
        ASSERT_GT(calls, 0u);
        for (uint64_t k = 1; k <= calls; ++k) {
            SCOPED_TRACE(::testing::Message() << EntryName(sweep.entry) << " call " << k);
            const PageRun run = RunPage(profile, [&](CFakePort& port) { port.FailCall(sweep.entry, k, sweep.status); });
            ASSERT_EQ(run.result, sweep.result);
            ASSERT_EQ(run.calls.back().entry, sweep.entry) << "no port call after the failing one";
            // The writes are the good page's up to the failure.
            ASSERT_LE(run.writes.size(), good.writes.size());
            for (size_t i = 0; i < run.writes.size(); ++i) ASSERT_EQ(run.writes[i], good.writes[i]);
            // The reports are those the good page made before that point: all
            // made before the last write that went through, none after the
            // first that did not.
            size_t atLeast = 0;
            // Bounds on the number of reports. Suppose 5 writes went through: a report made after
            // 4 writes must be there, and one made after 6 cannot be. One made after exactly 5 is
            // certain only if the sixth write is what failed. A failing check, read or name call
            // may lie on either side of it, so that report counts towards the upper bound alone.
            size_t atMost = 0;
            const bool writeFailed = sweep.entry == PortEntry::Write;
            for (size_t before : good.writesBefore) {
                if (before < run.writes.size() || (writeFailed && before == run.writes.size())) ++atLeast;
                if (before <= run.writes.size()) ++atMost;
            }
            EXPECT_GE(run.reports.size(), atLeast);
            EXPECT_LE(run.reports.size(), atMost);
            // A page that fails must stop short of the full list, so the closing 100 is never
            // reported for it.
            ASSERT_LT(run.reports.size(), kAllReports.size());
            // Having checked the length, compares the content: the reports must be an unbroken
            // prefix of the full list, with no step skipped or repeated.
            EXPECT_EQ(run.reports, std::vector<int32_t>(kAllReports.begin(), kAllReports.begin() + run.reports.size()));
        }
    }
}

TEST(TestPrint, PortReadyTurningZeroAtAnyCall) {
    const FakeProfile profile = Profile(2, 0x31, 0x30, 1);
    const PageRun good = RunPage(profile);
    // Moves the moment at which the flag drops through the page, up to its last call.
    for (uint64_t n = 2; n <= good.calls.size(); ++n) {
        SCOPED_TRACE(n);
        const PageRun run = RunPage(profile, [&](CFakePort& port) { port.PortReadyOffBeforeCall(n); });
        ASSERT_EQ(run.result, -9999);
        // With n = 5 the run must hold exactly 4 calls. The flag therefore has to be read again
        // before each port call, since a single look at the start of the page would let later
        // calls through.
        ASSERT_EQ(run.calls.size(), n - 1) << "no call once PortReady is zero";
    }
}

}  // namespace
}  // namespace morvane::test
