// The printers the window holds: a fleet of ten thousand read a page at a
// time, sorted and filtered, with the counts of the whole; one thing at a
// time on each.
#include <gtest/gtest.h>

#include "ui/CPrinterBook.h"

namespace morvane::ui {
namespace {

UiPrinter Printer(int number, const std::string& verdict) {
    UiPrinter printer;
    printer.origin = PrinterOrigin::kTargetsFile;
    printer.request = {.kind = cli::TargetKind::kTcp,
                       .address = "10.0." + std::to_string(number / 250) + "." + std::to_string(number % 250)};
    printer.label = "tcp:" + printer.request.address + ":9100";
    printer.line = "tcp:" + printer.request.address;
    printer.verdict = verdict;
    printer.cause = verdict == "fail" ? "the printer's cover is open" : "";
    return printer;
}

PrinterQuery Query(size_t offset, size_t limit, std::string sort = "id", bool descending = false,
                   std::string verdict = "", std::string text = "") {
    PrinterQuery query;
    query.offset = offset;
    query.limit = limit;
    query.sort = std::move(sort);
    query.descending = descending;
    query.verdict = std::move(verdict);
    query.text = std::move(text);
    return query;
}

TEST(PrinterBook, TenThousandPrintersAreReadAPageAtATime) {
    CPrinterBook book;
    for (int i = 0; i < 10000; ++i) book.Add(Printer(i, i % 10 == 0 ? "fail" : i % 10 == 1 ? "" : "pass"));
    // The same printer twice keeps its first place.
    bool added = true;
    EXPECT_EQ(book.Add(Printer(7, "pass"), &added), 8);
    EXPECT_FALSE(added);
    const Json page = book.List(Query(9950, 100));
    EXPECT_EQ(page["total"], 10000);
    EXPECT_EQ(page["matched"], 10000);
    EXPECT_EQ(page["rows"].size(), 50u);
    EXPECT_EQ(page["rows"][0]["id"], 9951);
    const Json failed = book.List(Query(0, 3, "label", true, "fail"));
    EXPECT_EQ(failed["matched"], 1000);
    EXPECT_EQ(failed["rows"][0]["label"], "tcp:10.0.9.90:9100");
    EXPECT_EQ(failed["rows"][0]["cause"], "the printer's cover is open");
    EXPECT_EQ(book.List(Query(0, 50, "id", false, "none"))["matched"], 1000);
    EXPECT_EQ(book.List(Query(0, 50, "id", false, "", "10.0.39."))["matched"], 250);
    const Json counts = book.Counts();
    EXPECT_EQ(counts["printers"], 10000);
    EXPECT_EQ(counts["pass"], 8000);
    EXPECT_EQ(counts["fail"], 1000);
    EXPECT_EQ(counts["none"], 1000);
}

TEST(PrinterBook, AClickClaimsAPrinterAndAStatusReadHoldsIt) {
    CPrinterBook book;
    const int64_t id = book.Add(Printer(1, ""));
    EXPECT_TRUE(book.TryHold(id));         // a status read
    EXPECT_TRUE(book.Claim(id, "print"));  // a click waits for it, claimed meanwhile
    EXPECT_FALSE(book.Claim(id, "drawer"));
    EXPECT_FALSE(book.TryHold(id));
    EXPECT_EQ(book.Find(id)->activity, "print");
    book.Release(id, false);  // the read ends
    book.Hold(id);            // the click's test begins
    EXPECT_TRUE(book.Idle(false).empty());
    book.Release(id, true);
    EXPECT_EQ(book.Find(id)->activity, "");
    EXPECT_EQ(book.Idle(false), std::vector<int64_t>{id});
    EXPECT_FALSE(book.Claim(99, "print"));
}

}  // namespace
}  // namespace morvane::ui
