// What list and doctor find, as facts: the survey and the checks fill them
// and ResultOutput writes them for people or as JSON.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/Causes.h"
#include "cli/CommandLine.h"

namespace morvane::cli {

// What a USB printer tells of itself.
struct UsbFacts {
    std::string id;  // VID:PID
    std::string maker;
    std::string product;
    std::string serial;
    int interfaceClass = -1;     // of the interface printed through; -1 for none
    bool bidirectional = false;  // a bulk IN endpoint for replies
};

// One printer this machine can reach.
struct FoundPrinter {
    TargetKind kind = TargetKind::kDevice;
    std::string target;  // the options to pass, such as "--usb 1234:5678:A100"
    // Its line in a targets file, such as "usb:1234:5678:A100"; empty when
    // no line reads back as this printer (a serial number with a " #" in it).
    std::string targetsLine;
    std::string path;  // the device file, or HOST:PORT
    std::optional<UsbFacts> usb;
    std::string driver;           // the kernel driver that holds it; empty for none
    std::optional<bool> mayOpen;  // this user may open it; unset for TCP
    std::optional<bool> answers;  // TCP: the port took a connection
    std::string error;            // TCP: why it did not
};

enum class CheckVerdict { kPass, kFail, kNote };

struct DoctorCheck {
    std::string name = {};  // such as "exists", "access"
    CheckVerdict verdict = CheckVerdict::kPass;
    std::string detail = {};
    std::string remedy = {};  // what to do; empty when nothing is to be done
    // What a failure, or a note that warns, comes to in the one table of
    // causes; null for a pass and for a note that only informs.
    const CauseRow* cause = nullptr;
    // What the headline says to do where the remedy is too long for one
    // line (a permission's group and udev rule); empty: the remedy.
    std::string headlineRemedy = {};

    const std::string& HeadlineRemedy() const { return headlineRemedy.empty() ? remedy : headlineRemedy; }
};

struct DoctorReport {
    std::string target;  // the label, such as "usb:1234:5678"
    std::vector<DoctorCheck> checks;
    // The printer answered its status requests, so its state is known.
    bool answered = false;
    // A serial line, asked at one rate after another: the rate the printer
    // answered at, 0 for none.
    bool serial = false;
    uint32_t baud = 0;

    bool Failed() const {
        return std::any_of(checks.begin(), checks.end(),
                           [](const DoctorCheck& check) { return check.verdict == CheckVerdict::kFail; });
    }
};

}  // namespace morvane::cli
