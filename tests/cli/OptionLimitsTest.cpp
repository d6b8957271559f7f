// The command's own ranges, read through its option table: each number
// option takes its lowest and highest value and refuses one step past either
// with what it takes, and seconds take at most three decimals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace morvane::cli {
namespace {

// Each row is a whole command line parsed by itself; no test is run. The rows go beyond the two
// ends: --drawer-wait 0.0005 lies within 0 to 3600 and is refused for its fourth decimal, and
// --baud 12345 lies within its range but is not a line rate.
TEST(OptionLimits, EachNumberOptionKeepsToItsRange) {
    // These lambdas capture nothing, so they convert to the plain function pointers the table
    // holds. Each widens its field to uint64_t, so one column of expected values serves them all.
    const auto jobs = [](const Invocation& invocation) -> uint64_t { return invocation.targets.jobs; };
    const auto timeout = [](const Invocation& invocation) -> uint64_t { return invocation.link.timeoutMilliseconds; };
    const auto drawerWait = [](const Invocation& invocation) -> uint64_t {
        return invocation.test.drawerWaitMilliseconds;
    };
    const auto baud = [](const Invocation& invocation) -> uint64_t { return invocation.link.baud; };
    const struct {
        std::vector<std::string> arguments;
        uint64_t (*read)(const Invocation&);
        // In milliseconds for the options given in seconds: 1.234 is expected as 1234. The zeros
        // in the refused rows are placeholders for a value that is not to be set.
        uint64_t value;       // what the option sets when it is taken
        const char* refusal;  // the whole message, or nullptr when taken
    } rows[] = {
        {{"print", "--virtual", "--jobs", "1"}, jobs, 1, nullptr},
        {{"print", "--virtual", "--jobs", "10000"}, jobs, 10000, nullptr},
        {{"print", "--virtual", "--jobs", "0"},
         jobs,
         0,
         "bad --jobs 0: give how many targets to test at once, 1 to 10000"},
        {{"print", "--virtual", "--jobs", "10001"},
         jobs,
         0,
         "bad --jobs 10001: give how many targets to test at once, 1 to 10000"},
        {{"print", "--virtual", "--timeout", "0.001"}, timeout, 1, nullptr},
        {{"print", "--virtual", "--timeout", "1.234"}, timeout, 1234, nullptr},
        {{"print", "--virtual", "--timeout", "3600"}, timeout, 3600000, nullptr},
        {{"print", "--virtual", "--timeout", "1.2345"},
         timeout,
         0,
         "bad --timeout 1.2345: give seconds in plain decimal from 0.001 to 3600, such as 2 or 0.5"},
        {{"print", "--virtual", "--timeout", "0.0001"},
         timeout,
         0,
         "bad --timeout 0.0001: give seconds in plain decimal from 0.001 to 3600, such as 2 or 0.5"},
        {{"print", "--virtual", "--timeout", "3600.001"},
         timeout,
         0,
         "bad --timeout 3600.001: give seconds in plain decimal from 0.001 to 3600, such as 2 or 0.5"},
        {{"drawer", "0", "--virtual", "--drawer-wait", "0"}, drawerWait, 0, nullptr},
        {{"drawer", "0", "--virtual", "--drawer-wait", "2.5"}, drawerWait, 2500, nullptr},
        {{"drawer", "0", "--virtual", "--drawer-wait", "0.0005"},
         drawerWait,
         0,
         "bad --drawer-wait 0.0005: give seconds in plain decimal from 0 to 3600, such as 2 or 0.5"},
        // A rate within the range that no serial line takes.
        {{"print", "--serial", "/dev/ttyS0", "--baud", "115200"}, baud, 115200, nullptr},
        {{"print", "--serial", "/dev/ttyS0", "--baud", "12345"},
         baud,
         0,
         "bad --baud 12345: give a rate a serial line takes, in plain digits from 300 to 4000000, such as 9600 or "
         "115200"},
    };
    // To cover another option, add a reader above and rows for its lowest and highest values and
    // for one step past each.
    for (const auto& row : rows) {
        // The option's value comes last in each row, so a failure is reported with the value that
        // caused it.
        SCOPED_TRACE(row.arguments.back());
        // A fresh Invocation for each row keeps a value set by one row from satisfying the next.
        Invocation invocation;
        std::string error;
        const bool taken = ParseCommandLine(row.arguments, &invocation, &error);
        // The message is printed on a mismatch, which shows why a value that should have been
        // taken was refused.
        EXPECT_EQ(taken, row.refusal == nullptr) << error;
        if (taken) {
            EXPECT_EQ(row.read(invocation), row.value);
        } else if (row.refusal != nullptr) {
            // The whole text is compared, so a change of wording or of a limit in the options
            // table must be made in these rows too. The check for nullptr above matters when a row
            // meant to be taken is refused: there is then no text to compare with.
            EXPECT_EQ(error, row.refusal);
        }
    }
}

}  // namespace
}  // namespace morvane::cli
