// What the user asked for, parsed and checked before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/ProfileFields.h"

namespace morvane::cli {

// In the order of the command table's rows.
enum class Command { kNone, kPrint, kDrawer, kStatus, kEmulate, kRender, kDecode, kList, kDoctor, kUi };

enum class TargetKind { kVirtual, kTcp, kSerial, kDevice, kUsb };

struct TargetRequest {
    TargetKind kind;
    std::string address;  // profile (may be empty), HOST[:PORT], a path or VID:PID[:SERIAL] (may be empty)
    uint32_t baud = 0;    // a serial line's own rate; 0 takes --baud
    // The line of the targets file it came from, or its place among the
    // command line's targets (from 1): what the reports call "index".
    size_t index = 0;
};

// Which printers, and how many are tested at once.
struct TargetOptions {
    // Empty for print, drawer and status given none: the run takes the one
    // receipt printer this machine has.
    std::vector<TargetRequest> requests;
    std::string file;  // --targets, read once the options are in ("-": standard input)
    uint32_t jobs = 64;
    bool chosen = false;  // the one target is the machine's only receipt printer, as none was given
};

// How each link to a printer is driven.
struct LinkOptions {
    uint32_t timeoutMilliseconds = 2000;
    uint32_t baud = 9600;
    bool rtsCts = false;
    std::string trace;  // the hex record of both directions
};

// The library's tests and what they check afterwards.
struct TestOptions {
    std::string library;  // empty: beside the command, then installed
    std::string name;     // the printer name on the page
    int32_t drawer = -1;
    uint32_t drawerWaitMilliseconds = 1000;  // how long the drawer sensor is watched after a kick
    bool requireSensor = false;              // an unchanged or unreadable sensor fails the drawer test
};

// The virtual printer, in process, behind emulate and in render.
struct VirtualPrinterOptions {
    std::string profile;                       // empty: the virtual printer's default
    std::vector<vp::ProfileSetting> settings;  // checked as they were read
    vp::FaultPlan faults;
    std::string png;
};

// The words of status --format.
constexpr std::string_view kTextFormat = "text";
constexpr std::string_view kJsonFormat = "json";
constexpr std::string_view kPrometheusFormat = "prometheus";

// In the order of --color's words.
enum class ColorMode { kAuto, kAlways, kNever };

struct OutputOptions {
    bool quiet = false;
    bool json = false;
    std::string format;    // --format's word; empty: text, or json with --json
    std::string file;      // --output: the results go there, put in place whole once the run has ended
    bool verbose = false;  // the library's codes, bytes and timings of each target
    ColorMode color = ColorMode::kAuto;
};

struct EmulatorOptions {
    std::string listen = "127.0.0.1:9100";
    std::string outDir = ".";
    bool oneAtATime = false;
    uint32_t maxConnections = 4096;
    uint32_t idleTimeoutMilliseconds = 30000;
    uint32_t maxConnectionMilliseconds = 300000;
    uint64_t maxCapture = 64ull << 20;
};

// The captured stream render and decode read.
struct CaptureOptions {
    std::string file;
    uint64_t maxInput = 1ull << 30;  // of a pipe or a device
};

// The runs kept between sessions, the ones the window shows.
struct HistoryOptions {
    bool keep = false;       // print, drawer and status keep their results too
    uint32_t limit = 10000;  // runs kept, the oldest going first
};

// The technician's window.
struct UiOptions {
    std::string listen = "127.0.0.1:0";  // port 0: a free one
    bool allowRemote = false;
    bool open = false;                 // hands the address to the desktop's browser
    std::vector<std::string> emulate;  // emulated printers, HOST:PORT each
    uint32_t statusIntervalMilliseconds = 5000;
    bool metrics = false;  // the printers' state at /metrics, for any scraper
};

struct Invocation {
    Command command = Command::kNone;
    bool help = false;
    bool version = false;
    TargetOptions targets;
    LinkOptions link;
    TestOptions test;
    VirtualPrinterOptions printer;
    OutputOptions output;
    EmulatorOptions emulator;
    CaptureOptions capture;
    HistoryOptions history;
    UiOptions ui;
};

// False with a message for a usage error. No arguments at all give an
// invocation of no command, which asks for the overview.
bool ParseCommandLine(const std::vector<std::string>& arguments, Invocation* out, std::string* error);

// The exit status of the command the invocation names; with none, the
// overview and 2.
int RunCommand(const Invocation& invocation);

const char* CommandName(Command command);

}  // namespace morvane::cli
