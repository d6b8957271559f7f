// The one table of causes: a stable code each, the words and the check the
// results give, every one documented, and the link layer's messages on a
// failed open told apart as the run's own or the printer's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/Causes.h"
#include "cli/ResultTable.h"
#include "port/DeviceAccess.h"

namespace morvane::cli {
namespace {

std::vector<const CauseRow*> EveryCause() {
    std::vector<const CauseRow*> all;
    for (const CauseRow& row : CauseRows()) all.push_back(&row);
    for (const ResultInfo& row : ResultRows()) {
        if (!row.cause.code.empty()) all.push_back(&row.cause);
    }
    return all;
}

// Scripts and metrics key on the codes: each is lower case words joined by
// hyphens, found again by its code, and has the words a headline needs.
TEST(Causes, EveryCodeIsOneRowsOwn) {
    std::set<std::string_view> seen;
    for (const CauseRow* row : EveryCause()) {
        SCOPED_TRACE(std::string(row->code));
        EXPECT_TRUE(seen.insert(row->code).second) << "a code given twice";
        EXPECT_EQ(row->code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string_view::npos);
        EXPECT_NE(row->code.front(), '-');
        EXPECT_NE(row->code.back(), '-');
        EXPECT_EQ(FindCause(row->code), row);
        EXPECT_FALSE(row->title.empty());
        EXPECT_FALSE(row->sentence.empty());
    }
    // Every cause of the printer's and of reaching it says what to check.
    for (Cause cause = Cause::kRefused; cause <= Cause::kDrawerUnreadable; cause = Cause(int(cause) + 1)) {
        EXPECT_FALSE(CauseOf(cause).check.empty()) << CauseOf(cause).code;
    }
    EXPECT_EQ(FindCause("no-such-code"), nullptr);
    EXPECT_EQ(FindCause(""), nullptr);
}

// The manual pages list every code with its words, so a code added to the
// table is documented or this fails.
TEST(Causes, ThePagesListEveryCode) {
    std::ifstream file(std::string(MORVANE_MAN_SOURCES) + "/causes.sections");
    ASSERT_TRUE(file.good());
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto roff = [](std::string_view text) {
        std::string escaped;
        for (const char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        return escaped;
    };
    for (const CauseRow* row : EveryCause()) {
        EXPECT_NE(page.find("\\fB" + roff(row->code) + "\\fR \\(em " + roff(row->title) + "\n" + roff(row->sentence)),
                  std::string::npos)
            << row->code;
    }
}

// A finding's text is its sentence, then what to check; a sentence that
// gives its own advice takes none.
TEST(Causes, AFindingsTextEndsInWhatToCheck) {
    EXPECT_EQ(Find(Cause::kPaperEnd).Text(), "the printer is out of paper; load a new roll and close the cover");
    EXPECT_EQ(Find(Cause::kNoReply, "no answer to status request 2").Text(),
              "no answer to status request 2; check that the printer is on and online, its cable and the baud rate "
              "(raise --timeout for a slow printer)");
    EXPECT_EQ(Find(Cause::kDrawerUnchanged, "", "check connector 1").Text(),
              "the drawer sensor did not change; check connector 1");
    Finding open = Find(Cause::kRefused, "10.0.0.5:9100 refused the connection: check the address");
    open.adviceInSentence = true;
    EXPECT_EQ(open.Text(), "10.0.0.5:9100 refused the connection: check the address");
    EXPECT_EQ(open.Check(), CauseOf(Cause::kRefused).check);
}

// The link layer's words on a failed open, each told by its cause; a
// machine out of descriptors, memory or threads is the run's own problem
// wherever the words come.
TEST(Causes, AFailedOpenIsToldByItsWords) {
    struct Row {
        std::string message;
        Cause cause;
    };
    const Row rows[] = {
        {"10.0.0.5:9100 refused the connection: check the address and that the printer takes raw print jobs on port "
         "9100 (9100 on most network printers)",
         Cause::kRefused},
        {"unknown host till-7.example: check the name, or give the printer's IP address", Cause::kUnknownHost},
        {"cannot look up till-7: Temporary failure in name resolution", Cause::kLookupFailed},
        {"no answer from 10.0.0.5:9100 within 5 s: check the address, that the printer is on and on the same network",
         Cause::kConnectTimeout},
        {"no route to 10.0.0.5:9100: check the address and this machine's network settings", Cause::kNoRoute},
        {tool::PermissionAdvice("/dev/null", "KERNEL==\"lp0\""), Cause::kPermissionDenied},
        {"no such device /dev/usb/lp3: check that the printer is connected and switched on", Cause::kNoDevice},
        {"no such serial port /dev/ttyUSB4: check the name", Cause::kNoDevice},
        {"no USB receipt printer is attached (morvane list shows what this machine sees)", Cause::kNoDevice},
        {"USB device 1234:5678 went away before it could be opened (unplugged or switched off?)", Cause::kNoDevice},
        {"/dev/usb/lp0 has no device behind it: check that the printer is connected and switched on", Cause::kNoDevice},
        {"/tmp/x is a regular file, not a printer device (such as /dev/usb/lp0); nothing was written to it",
         Cause::kNotADevice},
        {"/dev/null is not a serial port (Inappropriate ioctl for device): use --device for a printer device file",
         Cause::kNotADevice},
        {"/dev/usb/lp0 is busy: another program (a print spooler?) holds it; stop that program and retry",
         Cause::kDeviceBusy},
        {"cannot open /dev/usb/lp0: Read-only file system", Cause::kOpenFailed},
        {"cannot connect to 10.0.0.5:9100: " + std::string(std::strerror(EMFILE)), Cause::kLocalResource},
        {"cannot open /dev/ttyUSB0: " + std::string(std::strerror(ENFILE)), Cause::kLocalResource},
        {"no worker thread could be started for it: " + std::string(std::strerror(EAGAIN)), Cause::kLocalResource},
        {"cannot connect to 10.0.0.5:9100: " + std::string(std::strerror(ENOBUFS)), Cause::kLocalResource},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CauseOf(OpenFailureCause(row.message)).code, CauseOf(row.cause).code) << row.message;
    }
}

}  // namespace
}  // namespace morvane::cli
