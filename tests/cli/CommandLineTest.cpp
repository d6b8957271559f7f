// The command line as the command reads it, in this process: what each
// command takes, what it refuses, and the help that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "support/TempDirectory.h"

namespace morvane::cli {
namespace {

std::string WriteTargets(const test::CTempDirectory& dir, const char* name, const char* text) {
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
    const test::CTempDirectory dir("targets");
    const std::string tcpOnly = WriteTargets(dir, "tcp-only.txt", "tcp:127.0.0.1:9100\nserial:/dev/ttyS0\n");
    const std::string mixed = WriteTargets(dir, "mixed.txt", "tcp:127.0.0.1:9100\nvirtual\n");
    const std::string ownProfiles = WriteTargets(dir, "own-profiles.txt", "virtual:58mm\ntcp:127.0.0.1:9100\n");
    struct Row {
        std::vector<std::string> arguments;
        const char* refusal;  // nullptr: taken
    };
    const Row rows[] = {
        {{"print", "--tcp", "127.0.0.1", "--fault", "offline"}, "--fault applies to the virtual printer only"},
        {{"print", "--tcp", "127.0.0.1", "--profile", "58mm"}, "--profile applies to the virtual printer only"},
        {{"drawer", "0", "--serial", "/dev/ttyS0", "--set", "serial=A1"}, "--set applies to the virtual printer only"},
        {{"status", "--device", "/dev/usb/lp0", "--fault", "cover-open"}, "--fault applies to the virtual printer only"},
        {{"print", "--usb", "--png", "page.png"}, "--png applies to the virtual printer only"},
        {{"print", "--targets", tcpOnly, "--fault", "near-end"}, "--fault applies to the virtual printer only"},
        {{"print", "--fault", "offline", "--set", "serial=A1", "--tcp", "127.0.0.1"},
         "--fault applies to the virtual printer only"},
        {{"print", "--virtual=58mm", "--profile", "80mm"}, "every virtual target names one"},
        {{"print", "--targets", ownProfiles, "--profile", "80mm"}, "every virtual target names one"},
        // A virtual target among others takes them.
        {{"print", "--targets", mixed, "--fault", "offline", "--profile", "58mm"}, nullptr},
        {{"print", "--tcp", "127.0.0.1", "--virtual", "--fault", "offline", "--png", "page.png"}, nullptr},
        {{"print", "--fault", "offline"}, nullptr},
        {{"drawer", "1", "--virtual=58mm", "--virtual", "--profile", "80mm"}, nullptr},
        {{"status", "--virtual=58mm", "--set", "serial=A1"}, nullptr},
        {{"emulate", "--profile", "58mm", "--fault", "offline"}, nullptr},
    };
    for (const Row& row : rows) {
        std::string label;
        for (const std::string& argument : row.arguments) label += argument + " ";
        SCOPED_TRACE(label);
        Invocation invocation;
        std::string error;
        EXPECT_EQ(ParseCommandLine(row.arguments, &invocation, &error), row.refusal == nullptr) << error;
        if (row.refusal != nullptr) {
            EXPECT_NE(error.find(row.refusal), std::string::npos) << error;
        }
    }
}

// Options a command would ignore are refused, not taken and dropped.
TEST(CommandLine, OptionsACommandIgnoresAreRefused) {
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
        SCOPED_TRACE(row[0] + " " + row[row.size() - 2]);
        Invocation invocation;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(row, &invocation, &error));
        EXPECT_EQ(error.rfind("option not taken by " + row[0] + ": ", 0), 0u) << error;
    }
    // Before the command, --library stays every command's.
    Invocation invocation;
    std::string error;
    EXPECT_TRUE(ParseCommandLine({"--library", "libmorvane.so.1", "status"}, &invocation, &error)) << error;
}

// Each command's help lists as items exactly the options it takes, and every
// item is laid out alike: the term from column 2 (6 for an option of the
// targets above it), its description from column 24, or on the next line
// when the term leaves no two spaces before it; no line wider than 96. The
// help and the parser read one table, so what each command takes is
// written out here: a row the table lost fails both.
TEST(CommandLine, EachHelpListsWhatItsCommandTakesInOneLayout) {
    const std::set<std::string> kTargets{"--baud", "--device", "--fault", "--jobs", "--json", "--profile", "--quiet",
                                         "--rtscts", "--serial", "--set", "--targets", "--tcp", "--timeout", "--trace",
                                         "--usb", "--virtual"};
    const auto with = [](std::set<std::string> options, std::initializer_list<const char*> more) {
        options.insert(more.begin(), more.end());
        return options;
    };
    const std::pair<Command, std::set<std::string>> kAll[] = {
        {Command::kPrint, with(kTargets, {"--library", "--name", "--png"})},
        {Command::kDrawer, with(kTargets, {"--library", "--drawer-wait", "--require-sensor"})},
        {Command::kStatus, kTargets},
        {Command::kEmulate,
         {"--fault", "--idle-timeout", "--listen", "--max-capture", "--max-connection-time", "--max-connections",
          "--one-at-a-time", "--out", "--profile", "--quiet", "--set"}},
        {Command::kRender, {"--max-input", "--png", "--profile", "--quiet", "--set"}},
        {Command::kDecode, {"--max-input"}},
        {Command::kList, {"--json", "--tcp"}},
        {Command::kDoctor, {"--device", "--json", "--serial", "--tcp", "--timeout", "--usb"}},
        {Command::kNone, {"--help", "--library", "--version"}},
    };
    const std::string kColumn(24, ' ');
    for (const auto& [command, options] : kAll) {
        SCOPED_TRACE(CommandName(command));
        std::istringstream lines(HelpText(command));
        std::set<std::string> listed;
        bool termAlone = false;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 96u) << line;
            if (termAlone) {
                EXPECT_EQ(line.rfind(kColumn, 0), 0u) << "a term alone is followed by its description: " << line;
            }
            const size_t indent = line.find_first_not_of(' ');
            const bool item = indent != std::string::npos && indent > 0 && indent < 24;
            termAlone = false;
            if (indent == 24) {
                EXPECT_NE(line[24], ' ') << line;
            }
            if (!item) continue;
            EXPECT_TRUE(indent == 2 || indent == 6) << line;
            const size_t termEnd = line.find("  ", indent);
            if (termEnd == std::string::npos) {
                termAlone = true;
                EXPECT_GT(line.size() + 2, 24u) << "a term that fits has its description beside it: " << line;
            } else {
                EXPECT_LE(termEnd, 22u) << line;
                EXPECT_EQ(line.find_first_not_of(' ', termEnd), 24u) << "the description starts at column 24: " << line;
            }
            if (line.compare(indent, 2, "--") == 0) {
                listed.insert(line.substr(indent, line.find_first_of(" =[", indent) - indent));
            }
        }
        EXPECT_FALSE(termAlone) << "the help ends in a term with no description";
        EXPECT_EQ(listed, options);
        if (command == Command::kNone) continue;
        std::set<std::string> taken;
        for (const std::string& option : OptionsTaken(command)) {
            if (option != "--help") taken.insert(option);
        }
        EXPECT_EQ(taken, options);
    }
}

}  // namespace
}  // namespace morvane::cli
