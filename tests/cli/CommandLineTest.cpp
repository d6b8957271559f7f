// The command line as the command reads it, in this process: what each
// command takes, what it refuses, and the help that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/HelpText.h"
#include "cli/Subprocess.h"
#include "support/ScratchDirectory.h"

namespace morvane::cli {
namespace {

// Writes one targets file, a target to a line, and returns its path for --targets. It returns a
// value, so it can't use ASSERT; a file that does not open is recorded as a failure and the path
// is returned all the same.
std::string WriteTargets(const test::CScratchDirectory& dir, const char* name, const char* text) {
    const std::string path = dir / name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        std::fputs(text, file);
        std::fclose(file);
    }
    return path;
}

// The virtual printer's options reach virtual targets only: with none they
// are a usage error that says so, never dropped unseen.
TEST(CommandLine, VirtualPrinterOptionsNeedAVirtualTarget) {
    // The parser has to open these files itself: the same options are refused with the first file
    // and taken with the second, and only the lines inside differ.
    const test::CScratchDirectory dir("targets");
    const std::string tcpOnly = WriteTargets(dir, "tcp-only.txt", "tcp:127.0.0.1:9100\nserial:/dev/ttyS0\n");
    const std::string mixed = WriteTargets(dir, "mixed.txt", "tcp:127.0.0.1:9100\nvirtual\n");
    // The one virtual line here names its own profile, which leaves --profile no virtual target to
    // apply to.
    const std::string ownProfiles = WriteTargets(dir, "own-profiles.txt", "virtual:58mm\ntcp:127.0.0.1:9100\n");
    // The refusal is looked for anywhere in the error, so a row need give only the part that
    // matters.
    struct Row {
        std::vector<std::string> arguments;
        const char* refusal;  // nullptr: taken
    };
    // Where several options lack a virtual target, the row expects the first one given: --fault
    // before --set. --profile has a further rule, that at least one virtual target must name no
    // profile. So --virtual=58mm alone refuses --profile 80mm, while --virtual=58mm with a plain
    // --virtual takes it. --set has no such rule and goes with --virtual=58mm. The emulate row
    // names no target and is still taken.
    const Row rows[] = {
        {{"print", "--tcp", "127.0.0.1", "--fault", "offline"}, "--fault applies to the virtual printer only"},
        {{"print", "--tcp", "127.0.0.1", "--profile", "58mm"}, "--profile applies to the virtual printer only"},
        {{"drawer", "0", "--serial", "/dev/ttyS0", "--set", "serial=A1"}, "--set applies to the virtual printer only"},
        {{"status", "--device", "/dev/usb/lp0", "--fault", "cover-open"},
         "--fault applies to the virtual printer only"},
        {{"print", "--usb", "--png", "page.png"}, "--png applies to the virtual printer only"},
        {{"print", "--targets", tcpOnly, "--fault", "near-end"}, "--fault applies to the virtual printer only"},
        {{"print", "--fault", "offline", "--set", "serial=A1", "--tcp", "127.0.0.1"},
         "--fault applies to the virtual printer only"},
        // No target is no virtual one: it is asked for, never assumed.
        {{"print", "--fault", "offline"}, "--fault applies to the virtual printer only"},
        {{"status", "--profile", "58mm"}, "--profile applies to the virtual printer only"},
        {{"print", "--virtual=58mm", "--profile", "80mm"}, "every virtual target names one"},
        {{"print", "--targets", ownProfiles, "--profile", "80mm"}, "every virtual target names one"},
        // A virtual target among others takes them.
        {{"print", "--targets", mixed, "--fault", "offline", "--profile", "58mm"}, nullptr},
        {{"print", "--tcp", "127.0.0.1", "--virtual", "--fault", "offline", "--png", "page.png"}, nullptr},
        {{"print", "--virtual", "--fault", "offline"}, nullptr},
        {{"drawer", "1", "--virtual=58mm", "--virtual", "--profile", "80mm"}, nullptr},
        {{"status", "--virtual=58mm", "--set", "serial=A1"}, nullptr},
        {{"emulate", "--profile", "58mm", "--fault", "offline"}, nullptr},
    };
    // The whole command line becomes the trace label, because many rows share a command and a
    // failure would not otherwise show which one it was.
    for (const Row& row : rows) {
        std::string label;
        for (const std::string& argument : row.arguments) label += argument + " ";
        SCOPED_TRACE(label);
        Invocation invocation;
        std::string error;
        // One comparison covers both kinds of row: the parse must succeed exactly when no refusal
        // is given.
        EXPECT_EQ(ParseCommandLine(row.arguments, &invocation, &error), row.refusal == nullptr) << error;
        if (row.refusal != nullptr) {
            EXPECT_NE(error.find(row.refusal), std::string::npos) << error;
        }
    }
}

// Options a command would ignore are refused, not taken and dropped.
TEST(CommandLine, OptionsACommandIgnoresAreRefused) {
    // Some of these options are known to other commands, --name to print for one, so the refusal
    // must depend on the command and not just on the spelling.
    const std::vector<std::vector<std::string>> rows = {
        {"status", "--name", "Till 7"},
        {"drawer", "0", "--name", "Till 7"},
        {"status", "--library", "libmorvane.so.1"},
        {"emulate", "--library", "libmorvane.so.1"},
        {"decode", "capture.bin", "--quiet"},
        {"list", "--quiet"},
        {"doctor", "--quiet"},
    };
    for (const std::vector<std::string>& row : rows) {
        // The label takes the next to last word: --name in the first row, where a value follows
        // it, but capture.bin in the decode row, which ends in a flag. A row therefore needs at
        // least two words.
        SCOPED_TRACE(row[0] + " " + row[row.size() - 2]);
        Invocation invocation;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(row, &invocation, &error));
        // rfind from position 0 finds a match only at the very start, so this is a prefix test.
        // The option named after the colon is not compared.
        EXPECT_EQ(error.rfind("option not taken by " + row[0] + ": ", 0), 0u) << error;
    }
    // Before the command, --library stays every command's.
    Invocation invocation;
    // The same option that status refuses above is taken here, so its place before the command is
    // what decides.
    std::string error;
    EXPECT_TRUE(ParseCommandLine({"--library", "libmorvane.so.1", "status"}, &invocation, &error)) << error;
}

// Each command's help lists as items exactly the options it takes, in the
// order given here, and every item is laid out alike: the term from column
// 2 (6 for an option of the targets above it), its description from column
// 24, or on the next line when the term leaves no two spaces before it; no
// line wider than 96.
TEST(CommandLine, EachHelpListsWhatItsCommandTakesInOneLayout) {
    // The target options that print, drawer and status list as one block. Short and long names are
    // separate entries, since the loop below collects each name of a term. doctor and ui take only
    // some of them and spell out their own lists.
    const std::vector<std::string> kTargets = {"--virtual", "--device", "--usb",     "--tcp", "--serial", "--targets",
                                               "--baud",    "--rtscts", "--timeout", "-j",    "--jobs"};
    // Flattens the groups in the order given. The order matters, because the result is compared
    // with the help item by item.
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // An option added to a command's help, removed from it or moved within it must be changed here
    // as well.
    const struct {
        Command command;
        std::vector<std::string> listed;
    } rows[] = {
        {Command::kPrint,
         join({kTargets,
               {"--name", "--json", "--trace", "-q", "--quiet", "-v", "--verbose", "--color", "--history",
                "--history-limit", "--library", "--profile", "--set", "--fault", "--png"}})},
        {Command::kDrawer, join({{"--drawer-wait", "--require-sensor"},
                                 kTargets,
                                 {"--json", "--trace", "-q", "--quiet", "-v", "--verbose", "--color", "--history",
                                  "--history-limit", "--library", "--profile", "--set", "--fault"}})},
        {Command::kStatus, join({kTargets,
                                 {"--json", "--format", "--output", "--trace", "-q", "--quiet", "-v", "--verbose",
                                  "--color", "--history", "--history-limit", "--profile", "--set", "--fault"}})},
        {Command::kEmulate,
         {"--listen", "--profile", "--set", "--fault", "--out", "--one-at-a-time", "--max-connections",
          "--idle-timeout", "--max-connection-time", "--max-capture", "-q", "--quiet"}},
        {Command::kRender, {"--png", "--profile", "--set", "--max-input", "-q", "--quiet"}},
        {Command::kDecode, {"--json", "--max-input"}},
        {Command::kList, {"--tcp", "--timeout", "--json"}},
        {Command::kDoctor,
         {"--device", "--usb", "--tcp", "--serial", "--baud", "--rtscts", "--timeout", "--json", "--color"}},
        {Command::kUi,
         {"--listen", "--allow-remote", "--open", "--emulate", "--status-interval", "--metrics", "--targets", "--baud",
          "--rtscts", "--timeout", "-j", "--jobs", "--history-limit", "--library", "--profile", "--set", "--fault"}},
        {Command::kNone, {"--version", "--library", "-h", "--help"}},
    };
    // The 24 blanks that a description on a line of its own must start with.
    const std::string kColumn(24, ' ');
    for (const auto& row : rows) {
        SCOPED_TRACE(CommandName(row.command));
        std::istringstream lines(HelpText(row.command));
        std::vector<std::string> listed;
        // Carries over from one line to the next: set when a term had no description beside it, so
        // that the following line is held to be that description.
        bool termAlone = false;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 96u) << line;
            // An empty line fails here too, as it does not begin with 24 blanks; a term cannot be
            // separated from its description by a gap.
            if (termAlone) {
                EXPECT_EQ(line.rfind(kColumn, 0), 0u) << "a term alone is followed by its description: " << line;
            }
            // A blank line gives npos, which the next test must rule out before it compares
            // columns.
            const size_t indent = line.find_first_not_of(' ');
            // Text at column 0 is a heading or prose and text from column 24 on is description;
            // only what starts between them is an item.
            const bool item = indent != std::string::npos && indent > 0 && indent < 24;
            // Cleared once the check above has used it and before the continue below, so a lone
            // term binds just the one line after it.
            termAlone = false;
            if (indent == 24) {
                EXPECT_NE(line[24], ' ') << line;
            }
            if (!item) continue;
            EXPECT_TRUE(indent == 2 || indent == 6) << line;
            // Two blanks end the term. Single ones belong to it, as in "-q, --quiet" or "--timeout
            // SECONDS".
            const size_t termEnd = line.find("  ", indent);
            if (termEnd == std::string::npos) {
                termAlone = true;
                // A term may stand alone only if it has to. A line of 22 characters plus two
                // blanks just reaches column 24 and would fit, so one standing alone must be at
                // least 23 long.
                EXPECT_GT(line.size() + 2, 24u) << "a term that fits has its description beside it: " << line;
            } else {
                // Ending at column 22 at the latest leaves columns 22 and 23 for the two blanks.
                EXPECT_LE(termEnd, 22u) << line;
                EXPECT_EQ(line.find_first_not_of(' ', termEnd), 24u) << "the description starts at column 24: " << line;
            }
            // "-q, --quiet", "--timeout SECONDS", "--virtual[=PROFILE]": the names.
            std::istringstream term(
                line.substr(indent, termEnd == std::string::npos ? std::string::npos : termEnd - indent));
            // Stops at the first word without a dash, which is a value's name such as SECONDS, so
            // an item that does not start with an option adds nothing. The cut at a comma, equals
            // sign or bracket turns "-q," into "-q" and "--virtual[=PROFILE]" into "--virtual".
            for (std::string word; term >> word && word[0] == '-';) {
                listed.push_back(word.substr(0, word.find_first_of(",=[")));
            }
        }
        // Inside the loop a lone term is checked only by the line after it, so one on the last
        // line has to be caught here.
        EXPECT_FALSE(termAlone) << "the help ends in a term with no description";
        // Compares order and number as well as names, so an option listed twice fails like a
        // missing one.
        EXPECT_EQ(listed, row.listed);
    }
}

// Each option, under its long or short name and attached or not, reaches
// its own field, with the unit the command works in.
TEST(CommandLine, EachOptionSetsItsField) {
    using Check = bool (*)(const Invocation&);
    // Times are given in seconds and kept in milliseconds: 0.5 becomes 500 and 3600 becomes
    // 3600000. Several rows sit on the edge of what is taken, such as --jobs=10000 and
    // --drawer-wait 0, where zero is a value like any other.
    const struct {
        std::vector<std::string> arguments;
        Check check;
    } rows[] = {
        {{"print", "-q"}, [](const Invocation& in) { return in.output.quiet; }},
        {{"print", "--quiet", "--json"}, [](const Invocation& in) { return in.output.quiet && in.output.json; }},
        {{"emulate", "-q"}, [](const Invocation& in) { return in.output.quiet; }},
        {{"render", "x", "--png", "y.png", "-q"}, [](const Invocation& in) { return in.output.quiet; }},
        {{"print", "-j", "8"}, [](const Invocation& in) { return in.targets.jobs == 8; }},
        {{"print", "--jobs=10000"}, [](const Invocation& in) { return in.targets.jobs == 10000; }},
        {{"status", "--timeout", "0.5"}, [](const Invocation& in) { return in.link.timeoutMilliseconds == 500; }},
        {{"doctor", "--timeout=3600"}, [](const Invocation& in) { return in.link.timeoutMilliseconds == 3600000; }},
        {{"list", "--tcp", "192.0.2.7", "--timeout", "0.25"},
         [](const Invocation& in) { return in.link.timeoutMilliseconds == 250 && in.targets.requests.size() == 1; }},
        {{"drawer", "1", "--drawer-wait", "0"},
         [](const Invocation& in) { return in.test.drawer == 1 && in.test.drawerWaitMilliseconds == 0; }},
        {{"drawer", "0", "--require-sensor"}, [](const Invocation& in) { return in.test.requireSensor; }},
        {{"print", "--serial", "/dev/ttyS1", "--baud", "115200", "--rtscts"},
         [](const Invocation& in) {
             // The device path must land in the one target, while speed and handshake go to the
             // link options beside it.
             return in.link.baud == 115200 && in.link.rtsCts && in.targets.requests.size() == 1 &&
                    in.targets.requests[0].kind == TargetKind::kSerial &&
                    in.targets.requests[0].address == "/dev/ttyS1";
         }},
        // A drawer number after a bare --usb stays the drawer number.
        {{"drawer", "--usb", "1"},
         [](const Invocation& in) {
             // An empty address is what a bare --usb leaves behind. In the next row the word after
             // --usb has the form 1234:5678 and does become the address.
             return in.test.drawer == 1 && in.targets.requests.size() == 1 && in.targets.requests[0].address.empty();
         }},
        {{"drawer", "0", "--usb", "1234:5678"},
         [](const Invocation& in) { return in.targets.requests.at(0).address == "1234:5678"; }},
        {{"print", "--tcp", "a", "--virtual=58mm"},
         [](const Invocation& in) {
             // Targets keep their order on the command line and are numbered from 1, so the second
             // has index 2 though it sits at position 1 in the vector.
             return in.targets.requests.size() == 2 && in.targets.requests[1].kind == TargetKind::kVirtual &&
                    in.targets.requests[1].address == "58mm" && in.targets.requests[1].index == 2;
         }},
        {{"print", "--virtual", "--name", "Till 7", "--trace", "t.log", "--png", "p.png"},
         [](const Invocation& in) {
             // One command line fills three separate groups of options: the test, the link and the
             // printer.
             return in.test.name == "Till 7" && in.link.trace == "t.log" && in.printer.png == "p.png";
         }},
        // No target: none is made up; the run looks for the machine's printer.
        {{"print"},
         [](const Invocation& in) { return in.printer.png == "testpage.png" && in.targets.requests.empty(); }},
        {{"status", "-v"},
         [](const Invocation& in) { return in.output.verbose && in.output.color == ColorMode::kAuto; }},
        {{"drawer", "0", "--verbose", "--color", "never"},
         [](const Invocation& in) { return in.output.verbose && in.output.color == ColorMode::kNever; }},
        {{"print", "--color=always"}, [](const Invocation& in) { return in.output.color == ColorMode::kAlways; }},
        {{"print", "--color", "auto"}, [](const Invocation& in) { return in.output.color == ColorMode::kAuto; }},
        {{"--library", "x.so", "status"}, [](const Invocation& in) { return in.test.library == "x.so"; }},
        {{"print", "--library=y.so"}, [](const Invocation& in) { return in.test.library == "y.so"; }},
        {{"emulate", "--listen", "[::1]:0", "--out", "captures", "--one-at-a-time", "--max-connections", "1024",
          "--idle-timeout", "0.25", "--max-connection-time", "2", "--max-capture", "64K"},
         [](const Invocation& in) {
             // K counts in 1024s, so 64K is 64 * 1024 = 65536. The two times become 250 and 2000
             // milliseconds, and the listen address is kept as the text given, brackets and port
             // included.
             const EmulatorOptions& e = in.emulator;
             return e.listen == "[::1]:0" && e.outDir == "captures" && e.oneAtATime && e.maxConnections == 1024 &&
                    e.idleTimeoutMilliseconds == 250 && e.maxConnectionMilliseconds == 2000 && e.maxCapture == 65536;
         }},
        {{"render", "-", "--png", "o.png", "--max-input", "2G", "--profile", "58mm"},
         [](const Invocation& in) {
             // 2G is 2 * 2^30 = 2147483648, one more than a 32-bit int can hold, hence the ull. A
             // lone dash is taken as the file and not as an option.
             return in.capture.file == "-" && in.capture.maxInput == (2ull << 30) && in.printer.profile == "58mm";
         }},
        {{"decode", "--", "--odd-name.bin"}, [](const Invocation& in) { return in.capture.file == "--odd-name.bin"; }},
        {{"print", "--virtual", "--fault", "busy=3", "--fault", "offline", "--set", "serial=A1"},
         [](const Invocation& in) {
             // Repeated faults add up: busy=3 must still be set after offline has been read.
             return in.printer.faults.busyEveryNthWrite == 3 && in.printer.faults.offline &&
                    in.printer.settings.size() == 1;
         }},
        {{"status", "--history", "--history-limit", "500"},
         [](const Invocation& in) { return in.history.keep && in.history.limit == 500; }},
        {{"print"}, [](const Invocation& in) { return !in.history.keep && in.history.limit == 10000; }},
        {{"ui"},
         [](const Invocation& in) {
             // These are the values with no option given: loopback only, a port of 0, a status
             // interval of five seconds and no target.
             const UiOptions& u = in.ui;
             return u.listen == "127.0.0.1:0" && !u.allowRemote && !u.open && u.emulate.empty() &&
                    u.statusIntervalMilliseconds == 5000 && in.targets.requests.empty();
         }},
        {{"ui", "--listen", "0.0.0.0:8080", "--allow-remote", "--open", "--emulate", "127.0.0.1:9100", "--emulate",
          "127.0.0.1:0", "--status-interval", "0", "-j", "4", "--fault", "cover-open"},
         [](const Invocation& in) {
             // Each --emulate appends, in the order given, rather than replacing the one before. A
             // status interval of 0 is taken and must not fall back to the 5000 of the row above.
             const UiOptions& u = in.ui;
             return u.listen == "0.0.0.0:8080" && u.allowRemote && u.open &&
                    u.emulate == std::vector<std::string>{"127.0.0.1:9100", "127.0.0.1:0"} &&
                    u.statusIntervalMilliseconds == 0 && in.targets.jobs == 4 && in.printer.faults.coverOpen;
         }},
        {{"help", "drawer"}, [](const Invocation& in) { return in.help && in.command == Command::kDrawer; }},
        {{"-h"}, [](const Invocation& in) { return in.help && in.command == Command::kNone; }},
        {{"status", "-h"}, [](const Invocation& in) { return in.help && in.command == Command::kStatus; }},
        {{}, [](const Invocation& in) { return !in.help && in.command == Command::kNone; }},
    };
    for (const auto& row : rows) {
        std::string label;
        for (const std::string& argument : row.arguments) label += argument + " ";
        SCOPED_TRACE(label);
        // Made afresh for each row, so that a field set by one command line cannot satisfy the
        // check of the next.
        Invocation invocation;
        std::string error;
        // A refused line ends the whole test here, since its fields would mean nothing to the
        // check; later rows are then not run.
        ASSERT_TRUE(ParseCommandLine(row.arguments, &invocation, &error)) << error;
        EXPECT_TRUE(row.check(invocation));
    }
}

// A word the command does not know is told whole, with the nearest it
// takes where one is near; an option's value is read only as its row says.
TEST(CommandLine, UnknownWordsSuggestTheNearest) {
    // The error is compared whole, so the limits and examples in these texts are fixed here too. A
    // value just past its limit shows where the limit lies: 1000001 for at most 1000000, 3600.001
    // for at most 3600. 2T fails because T is not among the suffixes, although the largest size,
    // 1099511627776, is 1024^4. A bad value is told under the long name even when -j was typed. In
    // the status row --jobs is taken, so --png is the one named.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } rows[] = {
        {{"prnt"}, "unknown command prnt; did you mean print?"},
        {{"statsu"}, "unknown command statsu; did you mean status?"},
        {{"docto", "--usb"}, "unknown command docto; did you mean doctor?"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"help", "lst"}, "unknown command lst; did you mean list?"},
        {{"print", "--jsn"}, "unknown option --jsn; did you mean --json?"},
        {{"print", "-json"}, "unknown option -json; did you mean --json?"},
        {{"print", "-j4"}, "unknown option -j4; did you mean -j?"},
        {{"print", "--tiemout", "2"}, "unknown option --tiemout; did you mean --timeout?"},
        {{"emulate", "--max-conections", "2"}, "unknown option --max-conections; did you mean --max-connections?"},
        {{"render", "x", "--max-inptu", "1"}, "unknown option --max-inptu; did you mean --max-input?"},
        {{"print", "--frobnicate"}, "unknown option --frobnicate"},
        {{"print", "-x"}, "unknown option -x"},
        // Known to another command: no hint, the command is named.
        {{"print", "--max-input", "1"}, "option not taken by print: --max-input"},
        {{"status", "--jobs", "2", "--png", "p.png"}, "option not taken by status: --png"},
        {{"--verison"}, "unknown option --verison before the command; did you mean --version?"},
        {{"--json", "print"}, "unknown option --json before the command"},
        {{"--library"}, "--library needs a value"},
        {{"--help=x"}, "--help takes no value"},
        {{"print", "--jobs"}, "--jobs needs a value"},
        {{"print", "-j"}, "-j needs a value"},
        {{"print", "-j", "0"}, "bad --jobs 0: give how many targets to test at once, 1 to 10000"},
        {{"decode", "x", "-q"}, "option not taken by decode: -q"},
        {{"print", "--json=yes"}, "--json takes no value"},
        {{"print", "--jobs", "0"}, "bad --jobs 0: give how many targets to test at once, 1 to 10000"},
        {{"emulate", "--max-connections", "1000001"}, "bad --max-connections 1000001: give a number from 1 to 1000000"},
        {{"drawer", "0", "--drawer-wait", "3600.001"},
         "bad --drawer-wait 3600.001: give seconds in plain decimal from 0 to 3600, such as 2 or 0.5"},
        {{"emulate", "--max-capture", "2T"},
         "bad --max-capture 2T: give bytes from 0 to 1099511627776, or with K, M or G (64M)"},
        {{"print", "--trace="}, "--trace needs a file name"},
        {{"status", "--color", "yes"}, "bad --color yes: give auto, always or never"},
        {{"print", "--color"}, "--color needs a value"},
        {{"list", "-v"}, "option not taken by list: -v"},
        {{"--version", "print", "extra"}, "unexpected argument extra"},
    };
    for (const auto& row : rows) {
        std::string label;
        for (const std::string& argument : row.arguments) label += argument + " ";
        SCOPED_TRACE(label);
        Invocation invocation;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(row.arguments, &invocation, &error));
        // Equality, not a search: a hint added where none is near, as for frobnicate, fails just
        // as a missing one does.
        EXPECT_EQ(error, row.error);
    }
}

// With no argument at all the command shows what it can do, and says
// through its status that it did nothing.
TEST(CommandLine, ABareMorvaneShowsTheOverview) {
    // Runs the real program, since the exit status and the choice of output stream can't be seen
    // through the parser.
    const clitest::ProgramRun run = clitest::RunProgram(MORVANE_CLI_PROGRAM, {});
    EXPECT_EQ(run.exitCode, 2);
    // The usage goes to standard output even though the status is 2, so it can be piped into a
    // pager.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: morvane COMMAND [OPTIONS]", 0), 0u) << run.out;
    // The line break and two blanks in front tie each word to the start of an item, and the blanks
    // after it to the end of the term; a mention within a sentence would not match.
    for (const char* line : {"\n  print   ", "\n  doctor   ", "\n  --version   "}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " not in:\n" << run.out;
    }
    // Asking for help prints the very same text, and only the status differs: 0 here, 2 above.
    const clitest::ProgramRun help = clitest::RunProgram(MORVANE_CLI_PROGRAM, {"help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, run.out);
}

}  // namespace
}  // namespace morvane::cli
