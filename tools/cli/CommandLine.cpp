#include "cli/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "cli/TargetsFile.h"
#include "common/ChoiceList.h"
#include "port/CSerialPort.h"

namespace morvane::cli {
namespace {

enum CommandBit : unsigned {
    kPrintBit = 1,
    kDrawerBit = 2,
    kEmulateBit = 4,
    kRenderBit = 8,
    kDecodeBit = 16,
    kStatusBit = 32,
    kListBit = 64,
    kDoctorBit = 128,
    kTestBits = kPrintBit | kDrawerBit | kStatusBit,
    kAllBits = 255,
};

enum class Option {
    kHelp, kLibrary, kVirtual, kDevice, kUsb, kTcp, kSerial, kBaud, kRtsCts, kTimeout, kName, kQuiet, kJson, kTrace,
    kProfile, kSet, kFault, kPng, kListen, kOut, kDrawerWait, kRequireSensor, kOneAtATime, kMaxConnections,
    kIdleTimeout, kMaxConnectionTime, kMaxCapture, kMaxInput, kTargets, kJobs,
};

// Each job is a thread and a link; past this the machine, not the printers,
// sets the pace.
constexpr uint32_t kMostJobs = 10000;

// kOptionalUsbId: attached, or the next argument when it has the shape of
// VID:PID (a drawer number after it stays the drawer number).
enum class Value { kNone, kRequired, kOptionalAttached, kOptionalUsbId };

struct OptionRow {
    std::string_view name;
    Option option;
    Value value;
    unsigned commands;
};

constexpr std::array<OptionRow, 31> kOptions{{
    {"--help", Option::kHelp, Value::kNone, kAllBits},
    {"-h", Option::kHelp, Value::kNone, kAllBits},
    // Before the command every command takes it; after it, only those that
    // load the library.
    {"--library", Option::kLibrary, Value::kRequired, kPrintBit | kDrawerBit},
    {"--virtual", Option::kVirtual, Value::kOptionalAttached, kTestBits},
    {"--device", Option::kDevice, Value::kRequired, kTestBits | kDoctorBit},
    {"--usb", Option::kUsb, Value::kOptionalUsbId, kTestBits | kDoctorBit},
    {"--tcp", Option::kTcp, Value::kRequired, kTestBits | kListBit | kDoctorBit},
    {"--serial", Option::kSerial, Value::kRequired, kTestBits | kDoctorBit},
    {"--targets", Option::kTargets, Value::kRequired, kTestBits},
    {"--baud", Option::kBaud, Value::kRequired, kTestBits},
    {"--rtscts", Option::kRtsCts, Value::kNone, kTestBits},
    {"--timeout", Option::kTimeout, Value::kRequired, kTestBits | kDoctorBit},
    {"--jobs", Option::kJobs, Value::kRequired, kTestBits},
    {"--name", Option::kName, Value::kRequired, kPrintBit},  // only the page shows it
    {"--quiet", Option::kQuiet, Value::kNone, kTestBits | kEmulateBit | kRenderBit},
    {"--json", Option::kJson, Value::kNone, kTestBits | kListBit | kDoctorBit},
    {"--trace", Option::kTrace, Value::kRequired, kTestBits},
    {"--profile", Option::kProfile, Value::kRequired, kTestBits | kEmulateBit | kRenderBit},
    {"--set", Option::kSet, Value::kRequired, kTestBits | kEmulateBit | kRenderBit},
    {"--fault", Option::kFault, Value::kRequired, kTestBits | kEmulateBit},
    {"--png", Option::kPng, Value::kRequired, kPrintBit | kRenderBit},
    {"--listen", Option::kListen, Value::kRequired, kEmulateBit},
    {"--out", Option::kOut, Value::kRequired, kEmulateBit},
    {"--drawer-wait", Option::kDrawerWait, Value::kRequired, kDrawerBit},
    {"--require-sensor", Option::kRequireSensor, Value::kNone, kDrawerBit},
    {"--one-at-a-time", Option::kOneAtATime, Value::kNone, kEmulateBit},
    {"--max-connections", Option::kMaxConnections, Value::kRequired, kEmulateBit},
    {"--idle-timeout", Option::kIdleTimeout, Value::kRequired, kEmulateBit},
    {"--max-connection-time", Option::kMaxConnectionTime, Value::kRequired, kEmulateBit},
    {"--max-capture", Option::kMaxCapture, Value::kRequired, kEmulateBit},
    {"--max-input", Option::kMaxInput, Value::kRequired, kRenderBit | kDecodeBit},
}};

struct CommandRow {
    std::string_view name;
    Command command;
    unsigned bit;
};

constexpr std::array<CommandRow, 8> kCommands{{
    {"print", Command::kPrint, kPrintBit},
    {"drawer", Command::kDrawer, kDrawerBit},
    {"status", Command::kStatus, kStatusBit},
    {"emulate", Command::kEmulate, kEmulateBit},
    {"render", Command::kRender, kRenderBit},
    {"decode", Command::kDecode, kDecodeBit},
    {"list", Command::kList, kListBit},
    {"doctor", Command::kDoctor, kDoctorBit},
}};

using tool::Excerpt;

// A number on the command line is plain decimal digits: no sign, space, base
// prefix or exponent, so that "0x10" or "1e-9" cannot mean something else
// than the user thought.
bool IsPlainDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <typename Number>
bool ParseWholeNumber(std::string_view text, Number lowest, Number highest, Number* value) {
    Number parsed{};
    if (!IsPlainDigits(text)) return false;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (status != std::errc() || end != text.data() + text.size() || parsed < lowest || parsed > highest) return false;
    *value = parsed;
    return true;
}

// A byte count as a plain decimal, with an optional K, M or G (binary).
bool ParseByteCount(std::string_view name, const std::string& text, uint64_t* bytes, std::string* error) {
    constexpr uint64_t kMost = 1ull << 40;
    std::string_view number = text;
    uint64_t unit = 1;
    if (!number.empty()) {
        const char suffix = number.back();
        unit = suffix == 'K' ? 1ull << 10 : suffix == 'M' ? 1ull << 20 : suffix == 'G' ? 1ull << 30 : 1;
        if (unit != 1) number.remove_suffix(1);
    }
    uint64_t count = 0;
    if (!ParseWholeNumber<uint64_t>(number, 0, kMost / unit, &count)) {
        *error = "bad " + std::string(name) + " " + Excerpt(text) +
                 ": give bytes from 0 to 1099511627776, or with K, M or G (64M)";
        return false;
    }
    *bytes = count * unit;
    return true;
}

// The emulator plays the printer's own faults; its link is a real socket.
vp::FaultSet FaultsOf(Command command) {
    return command == Command::kEmulate ? vp::FaultSet::kPrinterOnly : vp::FaultSet::kAll;
}

bool ParseFault(const std::string& fault, Command command, vp::FaultPlan* faults, std::string* error) {
    std::string why;
    if (vp::ParseFault(fault, faults, &why, FaultsOf(command))) return true;
    *error = "bad --fault " + Excerpt(fault) + ": " + why;
    return false;
}

bool ParseSetting(const std::string& keyValue, std::vector<vp::ProfileSetting>* settings, std::string* error) {
    vp::ProfileSetting setting;
    std::string why;
    if (!vp::ParseProfileSetting(keyValue, &setting, &why)) {
        *error = "bad --set " + Excerpt(keyValue) + ": " + why;
        return false;
    }
    settings->push_back(std::move(setting));
    return true;
}

// One item of a help list: the term from `indent`, its description from
// column 24, wrapped at word ends before column 96. A term that leaves no
// two spaces before column 24 has its description start on the next line,
// so every list lines up alike and manpage.sh tells term from text.
std::string HelpItem(std::string_view term, std::string_view description, size_t indent = 2) {
    constexpr size_t kColumn = 24;
    constexpr size_t kWidth = 96;
    std::string text = std::string(indent, ' ') + std::string(term);
    if (text.size() + 2 > kColumn) {
        text += "\n" + std::string(kColumn, ' ');
    } else {
        text.resize(kColumn, ' ');
    }
    size_t lineLength = kColumn;
    for (size_t at = 0, end = 0; at < description.size(); at = end + 1) {
        end = std::min(description.find(' ', at), description.size());
        const std::string_view word = description.substr(at, end - at);
        if (at > 0 && lineLength + 1 + word.size() > kWidth) {
            text += "\n" + std::string(kColumn, ' ');
            lineLength = kColumn;
        } else if (at > 0) {
            text += ' ';
            ++lineLength;
        }
        text += word;
        lineLength += word.size();
    }
    return text + "\n";
}

// Both lines come from the tables the parser reads, so the help names every
// field and every fault there is.
std::string SetHelp() { return HelpItem("--set KEY=VALUE", "override a profile field: " + vp::ProfileFieldList()); }
std::string MaxInputHelp() {
    return HelpItem("--max-input BYTES", "how much of a pipe or a device to read, K, M or G allowed (default 1G); a "
                                         "regular file is read to its end");
}
std::string FaultHelp(Command command) {
    return HelpItem("--fault KIND", "make the virtual printer misbehave: " + vp::FaultKindList(FaultsOf(command)));
}
std::string ProfileHelp(std::string_view whose) {
    return HelpItem("--profile NAME",
                    std::string(whose) + ": 58mm, 58mm-reduced, 80mm (default), 80mm-reduced, 80mm-wide");
}

// Seconds as plain digits with at most three decimals ("2", "0.5",
// "0.125"): above 0 (or 0 itself when `zero`), at most an hour, in
// milliseconds.
bool ParseSeconds(const char* option, const std::string& value, bool zero, uint32_t* milliseconds, std::string* error) {
    const std::string_view text = value;
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    uint64_t total = 0;
    bool good = IsPlainDigits(whole) && (point == std::string_view::npos || IsPlainDigits(fraction)) &&
                fraction.size() <= 3 && whole.size() <= 7;
    for (size_t i = 0; good && i < whole.size(); ++i) total = total * 10 + static_cast<uint64_t>(whole[i] - '0');
    for (size_t i = 0; good && i < 3; ++i) total = total * 10 + static_cast<uint64_t>(i < fraction.size() ? fraction[i] - '0' : 0);
    if (!good || (total == 0 && !zero) || total > 3600 * 1000) {
        *error = "bad " + std::string(option) + " " + Excerpt(value) + ": give seconds in plain decimal from " +
                 (zero ? "0" : "0.001") + " to 3600, such as 2 or 0.5";
        return false;
    }
    *milliseconds = static_cast<uint32_t>(total);
    return true;
}

void AddTarget(TargetKind kind, const std::string& address, Invocation* out) {
    out->targets.push_back({kind, address, 0, out->targets.size() + 1});
}

// The targets file, read once every option is in; its targets stand alone,
// so each report's index is the file's line.
bool ReadFleet(Invocation* out, std::string* error) {
    if (out->targetsFile.empty()) return true;
    if (!out->targets.empty()) {
        *error = "give the targets either as options or in --targets " + out->targetsFile + ", not both";
        return false;
    }
    if (!ReadTargetsFile(out->targetsFile, &out->targets, error)) return false;
    if (out->targets.empty()) {
        *error = "--targets " + out->targetsFile + " names no target";
        return false;
    }
    return true;
}

// Options whose value is kept as given, with no check of its own to refuse
// an empty one.
bool TakenVerbatim(Option option) {
    switch (option) {
        case Option::kLibrary:
        case Option::kVirtual:
        case Option::kTargets:
        case Option::kName:
        case Option::kProfile: return true;
        default: return false;
    }
}

// Options only the virtual printer reads; print, drawer and status refuse
// them when no target is virtual, rather than drop them unseen.
bool ForTheVirtualPrinter(Option option) {
    switch (option) {
        case Option::kProfile:
        case Option::kSet:
        case Option::kFault:
        case Option::kPng: return true;
        default: return false;
    }
}

// A virtual printer's option given with no target to take it: false with a
// message. `given` is the first such option named, `profileGiven` whether
// --profile was.
bool CheckVirtualOptions(const Invocation& invocation, const std::string& given, bool profileGiven,
                         std::string* error) {
    if (given.empty()) return true;
    const auto& targets = invocation.targets;
    const bool anyVirtual = std::any_of(targets.begin(), targets.end(), [](const TargetRequest& target) {
        return target.kind == TargetKind::kVirtual;
    });
    if (!anyVirtual) {
        *error = given + " applies to the virtual printer only, and no target is virtual";
        return false;
    }
    const bool anyWithoutProfile = std::any_of(targets.begin(), targets.end(), [](const TargetRequest& target) {
        return target.kind == TargetKind::kVirtual && target.address.empty();
    });
    if (profileGiven && !anyWithoutProfile) {
        *error = "--profile applies to a virtual printer that names no profile of its own, and every virtual "
                 "target names one";
        return false;
    }
    return true;
}

// Applies one option; false with a message.
bool Apply(Option option, const std::string& value, Invocation* out, std::string* error) {
    switch (option) {
        case Option::kHelp: out->help = true; return true;
        case Option::kLibrary: out->library = value; return true;
        case Option::kVirtual: AddTarget(TargetKind::kVirtual, value, out); return true;
        case Option::kDevice: AddTarget(TargetKind::kDevice, value, out); return true;
        case Option::kUsb: AddTarget(TargetKind::kUsb, value, out); return true;
        case Option::kTcp: AddTarget(TargetKind::kTcp, value, out); return true;
        case Option::kSerial: AddTarget(TargetKind::kSerial, value, out); return true;
        case Option::kTargets:
            if (!out->targetsFile.empty()) {
                *error = "--targets is given twice; put the whole fleet in one file";
                return false;
            }
            out->targetsFile = value;
            return true;
        case Option::kBaud: {
            const tool::BaudRange range = tool::SupportedBaudRange();
            if (!ParseWholeNumber(value, range.slowest, range.fastest, &out->baud) || !tool::IsSupportedBaud(out->baud)) {
                *error = "bad --baud " + Excerpt(value) + ": give a rate a serial line takes, in plain digits from " +
                         std::to_string(range.slowest) + " to " + std::to_string(range.fastest) +
                         ", such as 9600 or 115200";
                return false;
            }
            return true;
        }
        case Option::kRtsCts: out->rtsCts = true; return true;
        case Option::kTimeout: return ParseSeconds("--timeout", value, false, &out->timeoutMilliseconds, error);
        case Option::kDrawerWait:
            return ParseSeconds("--drawer-wait", value, true, &out->drawerWaitMilliseconds, error);
        case Option::kRequireSensor: out->requireSensor = true; return true;
        case Option::kJobs:
            if (!ParseWholeNumber<uint32_t>(value, 1, kMostJobs, &out->jobs)) {
                *error = "bad --jobs " + Excerpt(value) + ": give how many targets to test at once, 1 to " +
                         std::to_string(kMostJobs);
                return false;
            }
            return true;
        case Option::kName: out->name = value; return true;
        case Option::kQuiet: out->quiet = true; return true;
        case Option::kJson: out->json = true; return true;
        case Option::kTrace:
            if (value.empty()) {
                *error = "--trace needs a file name";
                return false;
            }
            out->trace = value;
            return true;
        case Option::kProfile: out->profile = value; return true;
        case Option::kSet: return ParseSetting(value, &out->settings, error);
        case Option::kFault: return ParseFault(value, out->command, &out->faults, error);
        case Option::kPng:
            if (value.empty()) {
                *error = "--png needs a file name";
                return false;
            }
            out->png = value;
            return true;
        case Option::kListen: out->listen = value; return true;
        case Option::kOut: out->outDir = value; return true;
        case Option::kOneAtATime: out->oneAtATime = true; return true;
        case Option::kMaxConnections:
            if (!ParseWholeNumber<uint32_t>(value, 1, 1024, &out->maxConnections)) {
                *error = "bad --max-connections " + Excerpt(value) + ": give a number from 1 to 1024";
                return false;
            }
            return true;
        case Option::kIdleTimeout:
            return ParseSeconds("--idle-timeout", value, false, &out->idleTimeoutMilliseconds, error);
        case Option::kMaxConnectionTime:
            return ParseSeconds("--max-connection-time", value, false, &out->maxConnectionMilliseconds, error);
        case Option::kMaxCapture: return ParseByteCount("--max-capture", value, &out->maxCapture, error);
        case Option::kMaxInput: return ParseByteCount("--max-input", value, &out->maxInput, error);
    }
    return false;
}

bool TakePositional(const std::string& argument, Invocation* out, std::string* error) {
    const std::string extra = "unexpected argument " + Excerpt(argument);
    switch (out->command) {
        case Command::kDrawer:
            if (out->drawer >= 0) break;
            if (argument != "0" && argument != "1") {
                *error = "bad drawer " + Excerpt(argument) + ": give 0 or 1";
                return false;
            }
            out->drawer = argument[0] - '0';
            return true;
        case Command::kRender:
        case Command::kDecode:
            if (!out->file.empty()) break;
            out->file = argument;
            return true;
        default:
            break;
    }
    *error = extra;
    return false;
}

}  // namespace

const char* CommandName(Command command) {
    for (const CommandRow& row : kCommands) {
        if (row.command == command) return row.name.data();
    }
    return "morvane";
}

bool ParseCommandLine(const std::vector<std::string>& arguments, Invocation* out, std::string* error) {
    *out = Invocation{};
    size_t next = 0;
    // Options of every command may also come before it.
    while (next < arguments.size() && arguments[next].rfind("-", 0) == 0) {
        const std::string& argument = arguments[next];
        // An empty path would quietly load the default library instead.
        if (argument == "--library=" ||
            (argument == "--library" && next + 1 < arguments.size() && arguments[next + 1].empty())) {
            *error = "--library needs a value";
            return false;
        }
        if (argument == "--help" || argument == "-h") {
            out->help = true;
        } else if (argument == "--version") {
            out->version = true;
        } else if (argument == "--library" && next + 1 < arguments.size()) {
            out->library = arguments[++next];
        } else if (argument.rfind("--library=", 0) == 0) {
            out->library = argument.substr(10);
        } else {
            *error = "unknown option " + Excerpt(argument) + " before the command";
            return false;
        }
        ++next;
    }
    if (next == arguments.size()) {
        if (out->help || out->version) return true;
        *error = "no command given";
        return false;
    }
    std::string commandWord = arguments[next++];
    if (commandWord == "help") {
        out->help = true;
        if (next == arguments.size()) return true;
        commandWord = arguments[next++];
    }
    unsigned bit = 0;
    for (const CommandRow& row : kCommands) {
        if (row.name == commandWord) {
            out->command = row.command;
            bit = row.bit;
        }
    }
    if (bit == 0) {
        *error = "unknown command " + Excerpt(commandWord);
        return false;
    }

    bool optionsEnded = false;
    std::string virtualOption;  // the first of the virtual printer's options given
    bool profileGiven = false;
    for (; next < arguments.size(); ++next) {
        const std::string& argument = arguments[next];
        if (optionsEnded || argument == "-" || argument.rfind("-", 0) != 0) {
            if (!TakePositional(argument, out, error)) return false;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : kOptions) {
            if (candidate.name == name) row = &candidate;
        }
        if (row == nullptr || (row->commands & bit) == 0) {
            *error = (row == nullptr ? "unknown option " : "option not taken by " + commandWord + ": ") + Excerpt(name);
            return false;
        }
        std::string value;
        if (equals != std::string::npos) {
            if (row->value == Value::kNone) {
                *error = Excerpt(name) + " takes no value";
                return false;
            }
            value = argument.substr(equals + 1);
        } else if (row->value == Value::kOptionalUsbId && next + 1 < arguments.size() &&
                   arguments[next + 1].find(':') != std::string::npos && arguments[next + 1].rfind("-", 0) != 0) {
            value = arguments[++next];
        } else if (row->value == Value::kRequired) {
            if (next + 1 == arguments.size()) {
                *error = Excerpt(name) + " needs a value";
                return false;
            }
            value = arguments[++next];
        }
        // An empty value, such as an unset shell variable, would otherwise
        // stand for the default: --targets "" would test the virtual printer.
        const bool valueGiven = row->value == Value::kRequired || equals != std::string::npos;
        if (valueGiven && value.empty() && TakenVerbatim(row->option)) {
            *error = std::string(name) + " needs a value";
            return false;
        }
        if (!Apply(row->option, value, out, error)) return false;
        if (ForTheVirtualPrinter(row->option) && virtualOption.empty()) virtualOption = std::string(name);
        profileGiven = profileGiven || row->option == Option::kProfile;
    }
    if (out->help) return true;

    switch (out->command) {
        case Command::kDrawer:
            if (out->drawer < 0) {
                *error = "drawer needs the drawer number, 0 or 1";
                return false;
            }
            [[fallthrough]];
        case Command::kPrint:
        case Command::kStatus:
            if (!ReadFleet(out, error)) return false;
            if (out->targets.empty()) AddTarget(TargetKind::kVirtual, "", out);
            if (!CheckVirtualOptions(*out, virtualOption, profileGiven, error)) return false;
            if (out->command == Command::kPrint && out->png.empty()) out->png = "testpage.png";
            break;
        case Command::kRender:
            if (out->file.empty() || out->png.empty()) {
                *error = "render needs the captured FILE and --png OUT";
                return false;
            }
            break;
        case Command::kDecode:
            if (out->file.empty()) {
                *error = "decode needs the captured FILE (- for standard input)";
                return false;
            }
            break;
        default:
            break;
    }
    return true;
}

namespace {

// The targets and options of print, drawer and status: each lists only what
// it uses.
std::string TestOptionsHelp(Command command) {
    std::string text =
        "Targets (any number, --jobs at a time, one engine each; --virtual when none is given):\n" +
        HelpItem("--virtual[=PROFILE]", "the built-in virtual printer") +
        HelpItem("--device PATH", "a printer device file such as /dev/usb/lp0") +
        HelpItem("--usb [VID:PID[:SERIAL]]", "a USB printer reached through libusb, by its hex IDs (default: the only "
                                             "receipt printer attached; morvane list shows them)") +
        HelpItem("--tcp HOST[:PORT]", "a raw TCP printer (port 9100 by default)") +
        HelpItem("--serial PATH", "a serial port, 8N1, no flow control") +
        HelpItem("--targets FILE", "one target a line (- reads standard input): tcp:HOST[:PORT], serial:PATH[@BAUD], "
                                   "device:PATH, usb:VID:PID[:SERIAL], virtual[:PROFILE]; blank lines and # comments "
                                   "are skipped") +
        HelpItem("--baud N", "the rate of every serial line (default 9600)", 6) +
        HelpItem("--rtscts", "RTS/CTS flow control on every serial line", 6) +
        "Options:\n" +
        HelpItem("--timeout SECONDS", "how long to wait for each printer reply (default 2; a TCP connect waits at "
                                      "least 5)") +
        HelpItem("--jobs N", "how many targets to test at once (default 64); each is a thread and a link");
    if (command == Command::kPrint) {
        text += HelpItem("--name NAME", "the printer name on the page (default: path or host:port)");
    }
    text += HelpItem("--json", "one JSON object a line on standard output as each target ends; \"index\" is its line "
                               "in --targets or its place among the target options") +
            HelpItem("--trace FILE", "a timestamped hex record of both directions") +
            HelpItem("--quiet", "no progress line (on a terminal: the run's counts, then the failures by cause)");
    if (command != Command::kStatus) {
        text += HelpItem("--library PATH",
                         "the morvane library to load (default: next to this program, then installed)");
    }
    text += "Virtual printer options (refused when no target is virtual):\n" +
            ProfileHelp("the profile of a virtual target that names none") + SetHelp() + FaultHelp(command);
    if (command == Command::kPrint) {
        text += HelpItem("--png FILE", "where the page goes (default testpage.png; with several virtual targets "
                                       "testpage-1.png, testpage-2.png and so on)");
    }
    return text + "Exit status: 0 when every target succeeded, 1 when a test failed or a file could not be written,\n"
                  "2 for a usage error, 130 or 143 when SIGINT or SIGTERM stopped the tests (each result so far is\n"
                  "still given, marked interrupted; a second signal ends the command at once).\n";
}

}  // namespace

std::string HelpText(Command command) {
    switch (command) {
        case Command::kPrint:
            return "Usage: morvane print [TARGETS] [OPTIONS]\n"
                   "Prints the test page. On the virtual printer the page is written as a PNG.\n\n" +
                   TestOptionsHelp(command);
        case Command::kDrawer:
            return "Usage: morvane drawer 0|1 [TARGETS] [OPTIONS]\n"
                   "Kicks cash drawer 0 or 1 and watches the drawer sensor: read before the kick,\n"
                   "polled after it; the virtual printer also reports the kick it saw.\n\n"
                   "Drawer options:\n" +
                   HelpItem("--drawer-wait SECONDS", "how long to watch the sensor after the kick (default 1)") +
                   HelpItem("--require-sensor", "fail when the sensor did not change or cannot be read") + "\n" +
                   TestOptionsHelp(command);
        case Command::kStatus:
            return "Usage: morvane status [TARGETS] [OPTIONS]\n"
                   "Reads and shows every target's status without printing. Exit 0 when every\n"
                   "printer is online with no error, 1 otherwise, 2 for a usage error.\n\n" +
                   TestOptionsHelp(command);
        case Command::kEmulate:
            return "Usage: morvane emulate [OPTIONS]\n"
                   "Turns this machine into a raw TCP receipt printer (default 127.0.0.1:9100) that answers\n"
                   "queries. Each connection that sends anything leaves DIR/NNN.bin (bytes received),\n"
                   "DIR/NNN.png (the page) and DIR/NNN.txt (the commands), numbered in the order the\n"
                   "connections began to send. Connections are served at once, each with its own printer\n"
                   "(its paper, its drawer and its faults afresh), until Ctrl-C. A file that cannot be\n"
                   "written is reported and makes the exit status 1; when captures cannot be kept the\n"
                   "emulator stops.\n\n"
                   "Options:\n" +
                   HelpItem("--listen HOST:PORT", "the address to serve on (default 127.0.0.1:9100; [::1]:9100 for an "
                                                  "IPv6 address, port 0 for any free port)") +
                   ProfileHelp("the printer's profile") + SetHelp() + FaultHelp(Command::kEmulate) +
                   HelpItem("--out DIR", "where the files go (default: the current directory; made if missing)") +
                   HelpItem("--one-at-a-time", "serve one connection after another, as some printers do") +
                   HelpItem("--max-connections N", "connections served at once (default 64, at most 1024); more wait "
                                                   "in the listen queue") +
                   HelpItem("--idle-timeout SECONDS", "close a connection when nothing moved either way for this long "
                                                      "(default 30)") +
                   HelpItem("--max-connection-time SECONDS", "close any connection once it has lasted this long "
                                                             "(default 300)") +
                   HelpItem("--max-capture BYTES", "bytes kept per connection, K, M or G allowed (default 64M); more "
                                                   "are counted, not kept, and the notes say so") +
                   HelpItem("--quiet", "no line for where it listens, nor for the count when it stops");
        case Command::kRender:
            return "Usage: morvane render FILE --png OUT [OPTIONS]\n"
                   "Draws a captured byte stream as the virtual printer would print it (- reads standard\n"
                   "input). The picture appears under OUT only once whole.\n\n"
                   "Options:\n" +
                   HelpItem("--png OUT", "the picture to write") + ProfileHelp("the printer's profile") + SetHelp() +
                   MaxInputHelp() + HelpItem("--quiet", "no line once the picture is written");
        case Command::kDecode:
            return "Usage: morvane decode FILE [OPTIONS]\n"
                   "Lists the commands of a captured byte stream (- reads standard input), one a line:\n"
                   "offset, name, parameters.\n\n"
                   "Options:\n" +
                   MaxInputHelp();
        case Command::kList:
            return "Usage: morvane list [--json] [--tcp HOST[:PORT]]...\n"
                   "Lists the printers this machine can reach, one a line with the target to pass to the other\n"
                   "commands: USB printers (IDs, maker, product, serial, interface class, the kernel driver that\n"
                   "holds it, whether you may open it), printer device files, serial ports with a device behind\n"
                   "them, and the network printers given with --tcp whose port is open.\n\n"
                   "Options:\n" +
                   HelpItem("--tcp HOST[:PORT]", "a network printer to check (port 9100 by default); no address range "
                                                 "is scanned") +
                   HelpItem("--json", "one JSON object per printer on standard output") +
                   "Exit status: 0 when the machine could be looked at, 1 when it could not, 2 for a usage error.\n";
        case Command::kDoctor:
            return "Usage: morvane doctor [TARGET] [--json] [--timeout SECONDS]\n"
                   "Says why a printer cannot be reached: for the target given, or for each printer morvane list\n"
                   "finds, the checks a support engineer would make, each with a verdict and what to do.\n\n"
                   "Targets:\n" +
                   HelpItem("--usb [VID:PID[:SERIAL]]", "a USB printer (default: the only receipt printer attached)") +
                   HelpItem("--device PATH", "a printer device file such as /dev/usb/lp0") +
                   HelpItem("--serial PATH", "a serial port") +
                   HelpItem("--tcp HOST[:PORT]", "a raw TCP printer (port 9100 by default)") + "Options:\n" +
                   HelpItem("--timeout SECONDS",
                            "how long to wait for the network printer's status reply (default 2)") +
                   HelpItem("--json", "one JSON object per target on standard output") +
                   "Exit status: 0 when no check failed, 1 when one did, 2 for a usage error.\n";
        case Command::kNone:
            break;
    }
    return "Usage: morvane COMMAND [OPTIONS]   (morvane COMMAND --help for more)\n"
           "Runs the receipt printer hardware tests of the morvane library.\n\n"
           "Commands:\n" +
           HelpItem("print", "print the test page (on the virtual printer unless a target is given)") +
           HelpItem("drawer", "kick cash drawer 0 or 1") + HelpItem("status", "read and show each printer's status") +
           HelpItem("emulate", "act as a raw TCP receipt printer") +
           HelpItem("render", "draw a captured byte stream as a PNG") +
           HelpItem("decode", "list the commands of a captured byte stream") +
           HelpItem("list", "list the printers this machine can reach") +
           HelpItem("doctor", "say why a printer cannot be reached") + "Options (before the command):\n" +
           HelpItem("--version", "the command's version, and the version and file of the library it loads") +
           HelpItem("--library PATH", "the morvane library to load") +
           HelpItem("--help", "this overview; morvane COMMAND --help shows a command's options");
}

std::vector<std::string> OptionsTaken(Command command) {
    unsigned bit = 0;
    for (const CommandRow& row : kCommands) {
        if (row.command == command) bit = row.bit;
    }
    std::vector<std::string> names;
    for (const OptionRow& row : kOptions) {
        if ((row.commands & bit) != 0 && row.name.rfind("--", 0) == 0) names.emplace_back(row.name);
    }
    return names;
}

}  // namespace morvane::cli
