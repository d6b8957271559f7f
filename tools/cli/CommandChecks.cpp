/*
 * Checks an invocation once its arguments are read, fills in defaults that depend on several of
 * them and refuses combinations that cannot work together. The command table names a Finish
 * function for a command, and ParseCommandLine calls it last, unless help was asked for.
 * FinishStatus and FinishDrawer check their own options, then hand on to FinishTests, which reads
 * the targets file before it looks at the targets and settles the picture's name before it looks
 * at standard output. A failed check returns false with its message in *error, which ends the
 * parse before anything runs.
 */
#include "cli/CommandChecks.h"

#include <algorithm>

#include "cli/OptionValues.h"
#include "cli/Platform.h"
#include "cli/TargetsFile.h"

namespace morvane::cli {
namespace {

// The targets file, read once every option is in; its targets stand alone,
// so each report's index is the file's line.
bool ReadFleet(Invocation* out, std::string* error) {
    const std::string& file = out->targets.file;
    if (file.empty()) return true;
    // An index is either a line of the file or a place among the options, so the two sources
    // cannot share one list.
    if (!out->targets.requests.empty()) {
        *error = "give the targets either as options or in --targets " + file + ", not both";
        return false;
    }
    if (!ReadTargetsFile(file, &out->targets.requests, error)) return false;
    // A file of comments alone would otherwise look like no target given, and a test would turn to
    // this machine's own printer.
    if (out->targets.requests.empty()) {
        *error = "--targets " + file + " names no target";
        return false;
    }
    return true;
}

// The virtual printer's options reach virtual targets only; with none to
// take them they are refused rather than dropped unseen.
bool CheckVirtualOptions(const Seen& seen, const std::vector<TargetRequest>& targets, std::string* error) {
    if (seen.virtualOption.empty()) return true;
    const bool anyVirtual = std::any_of(targets.begin(), targets.end(), [](const TargetRequest& target) {
        return target.kind == TargetKind::kVirtual;
    });
    if (!anyVirtual) {
        *error = seen.virtualOption + " applies to the virtual printer only, and no target is virtual";
        return false;
    }
    const bool anyWithoutProfile = std::any_of(targets.begin(), targets.end(), [](const TargetRequest& target) {
        return target.kind == TargetKind::kVirtual && target.address.empty();
    });
    // --virtual=58mm --profile 80mm is refused, as the target's own name leaves --profile nothing
    // to apply to; --virtual --profile 80mm passes.
    if (seen.profile && !anyWithoutProfile) {
        *error =
            "--profile applies to a virtual printer that names no profile of its own, and every virtual "
            "target names one";
        return false;
    }
    return true;
}

// A picture on standard output goes to a file or a program, never to a
// terminal, and only one page fits there.
bool CheckPageOnStandardOutput(const Invocation& invocation, std::string* error) {
    if (!PageGoesToStandardOutput(invocation)) return true;
    if (platform::OutputGoesToTerminal()) {
        *error =
            "--png - writes the picture to standard output, which is a terminal: send it to a file or a program "
            "(--png - > page.png)";
        return false;
    }
    const auto virtualTargets =
        std::count_if(invocation.targets.requests.begin(), invocation.targets.requests.end(),
                      [](const TargetRequest& target) { return target.kind == TargetKind::kVirtual; });
    // render draws one picture, so the count matters to print alone: two virtual targets would put
    // two PNGs on one stream.
    if (invocation.command == Command::kPrint && virtualTargets > 1) {
        *error = "--png - takes the page of one virtual printer, and " + std::to_string(virtualTargets) +
                 " targets are virtual: give --png a file name";
        return false;
    }
    return true;
}

}  // namespace

bool PageGoesToStandardOutput(const Invocation& invocation) {
    return invocation.printer.png == "-" &&
           (invocation.command == Command::kPrint || invocation.command == Command::kRender);
}

bool FinishTests(const Seen& seen, Invocation* out, std::string* error) {
    if (!ReadFleet(out, error)) return false;
    // With no target the run takes the machine's one receipt printer,
    // never the virtual printer unasked.
    if (!CheckVirtualOptions(seen, out->targets.requests, error)) return false;
    // The default comes after the virtual options' check, which goes by what the user typed, and
    // before the last check, which needs the final name.
    if (out->command == Command::kPrint && out->printer.png.empty()) out->printer.png = "testpage.png";
    return CheckPageOnStandardOutput(*out, error);
}

bool FinishStatus(const Seen& seen, Invocation* out, std::string* error) {
    OutputOptions& output = out->output;
    // --json with --format json agrees and passes; --json with --format text is refused.
    if (output.json && !output.format.empty() && output.format != kJsonFormat) {
        *error = "--json and --format " + output.format + " ask for two formats; give one";
        return false;
    }
    if (output.format == kJsonFormat) output.json = true;
    return FinishTests(seen, out, error);
}

bool FinishDrawer(const Seen& seen, Invocation* out, std::string* error) {
    // The number starts at -1 and stays there when the argument was left out.
    if (out->test.drawer < 0) {
        *error = "drawer needs the drawer number, 0 or 1";
        return false;
    }
    return FinishTests(seen, out, error);
}

// Virtual options are not refused here for want of a virtual target, since the printers --emulate
// starts take them too.
bool FinishUi(const Seen&, Invocation* out, std::string* error) { return ReadFleet(out, error); }

bool FinishRender(const Seen&, Invocation* out, std::string* error) {
    if (out->capture.file.empty() || out->printer.png.empty()) {
        *error = "render needs the captured FILE and --png OUT";
        return false;
    }
    return CheckPageOnStandardOutput(*out, error);
}

bool FinishDecode(const Seen&, Invocation* out, std::string* error) {
    if (out->capture.file.empty()) {
        *error = "decode needs the captured FILE (- for standard input)";
        return false;
    }
    return true;
}

}  // namespace morvane::cli
