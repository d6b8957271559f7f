// What the user asked for, parsed and checked before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/ProfileFields.h"

namespace morvane::cli {

enum class Command { kNone, kPrint, kDrawer, kStatus, kEmulate, kRender, kDecode, kList, kDoctor };

enum class TargetKind { kVirtual, kTcp, kSerial, kDevice, kUsb };

struct TargetRequest {
    TargetKind kind;
    std::string address;  // profile (may be empty), HOST[:PORT], a path or VID:PID[:SERIAL] (may be empty)
    uint32_t baud = 0;    // a serial line's own rate; 0 takes --baud
    // The line of the targets file it came from, or its place among the
    // command line's targets (from 1): what the reports call "index".
    size_t index = 0;
};

struct Invocation {
    Command command = Command::kNone;
    bool help = false;
    bool version = false;
    std::vector<TargetRequest> targets;  // never empty for print and drawer
    std::string targetsFile;             // --targets, read once the options are in ("-": standard input)
    std::string profile;              // empty: the virtual printer's default
    std::vector<vp::ProfileSetting> settings;  // checked as they were read
    vp::FaultPlan faults;                      // for virtual targets
    std::string png;
    int32_t drawer = -1;
    uint32_t drawerWaitMilliseconds = 1000;  // how long the drawer sensor is watched after a kick
    bool requireSensor = false;              // an unchanged or unreadable sensor fails the drawer test
    uint32_t timeoutMilliseconds = 2000;
    uint32_t jobs = 64;  // targets tested at once
    std::string name;
    std::string trace;
    std::string library;
    bool quiet = false;
    bool json = false;
    uint32_t baud = 9600;
    bool rtsCts = false;
    std::string listen = "127.0.0.1:9100";
    std::string outDir = ".";
    bool oneAtATime = false;
    uint32_t maxConnections = 64;
    uint32_t idleTimeoutMilliseconds = 30000;
    uint32_t maxConnectionMilliseconds = 300000;
    uint64_t maxCapture = 64ull << 20;
    std::string file;
    uint64_t maxInput = 1ull << 30;  // of a pipe or a device, for render and decode
};

// False with a message for a usage error.
bool ParseCommandLine(const std::vector<std::string>& arguments, Invocation* out, std::string* error);

// The help of one command, or the overview for Command::kNone.
std::string HelpText(Command command);

// The options `command` takes after its name (--help among them), as its
// help lists them.
std::vector<std::string> OptionsTaken(Command command);

const char* CommandName(Command command);

}  // namespace morvane::cli
