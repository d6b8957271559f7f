// What one target's test came to, as facts: the runner fills it and
// ResultOutput writes it for people or as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Causes.h"
#include "cli/CommandLine.h"
#include "cli/PrinterStatus.h"

namespace morvane::cli {

// A drawer kick the virtual printer saw.
struct DrawerKickSeen {
    int connector;
    uint32_t onMillis;
    uint32_t offMillis;
};

// What a target itself tells after the test, beyond its link; a real link
// tells nothing.
struct TargetFacts {
    std::optional<std::string> pagePath;                     // the page was written there
    bool pageOnStandardOutput = false;                       // "there" is standard output, no file to read back
    std::optional<std::vector<DrawerKickSeen>> drawerKicks;  // the target watches the drawer
    std::string error;  // the page (the target's own output) could not be written: path and cause
};

// The drawer sensor's level (true: high) before the kick and after it;
// nullopt where it could not be read.
struct DrawerSensorReading {
    std::optional<bool> before;
    std::optional<bool> after;
    // Whether the level changed; nullopt when either reading is missing.
    std::optional<bool> Changed() const;
};

enum class Verdict { kPass, kFail, kUnconfirmed, kInterrupted };

struct TargetResult {
    size_t index = 0;    // the targets file's line, or the place on the command line
    std::string target;  // the label, such as "tcp:10.0.0.5:9100"
    TargetKind kind = TargetKind::kVirtual;
    Command test = Command::kNone;
    bool simulated = false;  // the built-in virtual printer, not a printer at all
    bool chosen = false;     // no target was given: the only receipt printer this machine has
    bool opened = false;
    int32_t code = 0;  // the library's result; only once opened
    std::vector<int32_t> progress;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    double seconds = 0;
    std::string openError;  // why the target did not open
    Cause openCause = Cause::kOpenFailed;
    std::string linkError;  // why the link stopped working, if it did
    // "SIGINT" or "SIGTERM" when that signal stopped the test before its
    // end; `code` is then only what the library gave as its port was stopped.
    std::string interruptedBy;
    TargetFacts facts;
    // What the checks around the test found (for status, instead of one).
    std::vector<Finding> problems;  // beyond the open, the library and the target
    std::vector<Finding> warnings;
    std::optional<bool> confirmed;  // nullopt: the link carries no replies, or nothing was asked
    std::optional<PrinterStatus> printerStatus;
    std::optional<DrawerSensorReading> drawerSensor;  // the drawer test only

    bool Succeeded() const;
    Verdict Judge() const;
};

// Every problem of `result`, the one to deal with first first: the open,
// the stop or the library's result, the target's output, then what the
// checks found.
std::vector<Finding> Problems(const TargetResult& result);

// "-60 MORVANE_RESULT_PORT_FAILED"
std::string CodeAndName(int32_t code);

}  // namespace morvane::cli
