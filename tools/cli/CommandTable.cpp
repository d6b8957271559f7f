/*
 * Holds the command line's grammar as two constant tables, one row for each form of an option and
 * one for each command, with the lookups that read them. The parser finds a command's row, then
 * looks up each option by name and command; the option's row says how its value is read and which
 * setter stores it in the Invocation. The command's row then gives the closing check and the
 * function that runs it. Help and completion draw on the same rows, so an option is described in
 * one place. Static assertions check at build time the order and uniqueness the lookups rely on.
 */
#include "cli/CommandTable.h"

#include <array>

#include "cli/CommandChecks.h"
#include "cli/Doctor.h"
#include "cli/MachineSurvey.h"
#include "cli/OptionValues.h"
#include "cli/TestRunner.h"
#include "cli/VirtualCommands.h"
#include "cli/WindowCommand.h"

namespace morvane::cli {
namespace {

using C = Command;
using G = HelpGroup;
using Form = ValueForm;
using vp::FaultSet;

// Each job is a thread and a link; past this the machine, not the printers,
// sets the pace.
constexpr uint64_t kMostJobs = 10000;
// One hour in milliseconds, 3,600,000, the unit of the fields that the options given in seconds
// fill. It bounds --timeout, --drawer-wait, --status-interval and the emulator's two time limits,
// and is far below what their uint32_t fields hold.
constexpr uint64_t kHour = 3600 * 1000;
// The most runs --history-limit accepts. HistoryOptions::limit is a uint32_t, which holds about
// 4.29 billion, so a larger bound would have to stay below that.
constexpr uint64_t kMostHistory = 10000000;

// The virtual printer's profiles; the command checks a name when it makes
// the profile.
constexpr std::array<std::string_view, 5> kProfiles{"58mm", "58mm-reduced", "80mm", "80mm-reduced", "80mm-wide"};
// This marks a name in the help and sets nothing: with no --profile given,
// VirtualPrinterOptions::profile stays empty and the virtual printer uses its own default. If that
// default changes, this name must change with it, or the help will mark the wrong profile. It must
// also be one of kProfiles for the mark to appear at all.
constexpr std::string_view kDefaultProfile = "80mm";

// Gives the end of --profile's help sentence: "58mm, 58mm-reduced, 80mm (default), 80mm-reduced,
// 80mm-wide". The separator is left out while the list is still empty, so the first name has no
// comma before it.
std::string ProfileList() {
    std::string list;
    for (const std::string_view name : kProfiles) {
        list += (list.empty() ? "" : ", ") + std::string(name) + (name == kDefaultProfile ? " (default)" : "");
    }
    return list;
}
// Gives --set's help its field names from the virtual printer's own table, so a field added there
// shows up in the help without a change here. The wrapper sits beside ProfileList and FaultList as
// the row's helpList.
std::string FieldList() { return vp::ProfileFieldList(); }
// The fault set is a template argument because a row's helpList is called without arguments: each
// set gets a function of its own whose address fits the table. The set here must be the one given
// to SetFault and to the completion in the same row, or the help would offer faults that the
// option refuses.
template <FaultSet faults>
std::string FaultList() {
    return vp::FaultKindList(faults);
}

// Copies the names into strings, the form every word list returns, since other lists build theirs
// at run time. The words carry no "(default)" mark, unlike ProfileList, because a completed word
// goes onto the command line as it stands.
std::vector<std::string> ProfileWords() { return {kProfiles.begin(), kProfiles.end()}; }
// The fault kinds as a user begins to type them. A kind with a maximum takes a number, so its word
// ends in "=" and the cursor is left where the number goes; a kind whose maximum is zero stands
// complete.
template <FaultSet faults>
std::vector<std::string> FaultWords() {
    std::vector<std::string> words;
    for (const vp::FaultKind& kind : vp::FaultKinds()) {
        // With kAll the first half is true and each kind passes. With kPrinterOnly a kind marked
        // linkOnly is left out, because emulate serves a real socket and cannot play faults of the
        // simulated link.
        if (faults == FaultSet::kAll || !kind.linkOnly)
            words.push_back(std::string(kind.name) + (kind.maximum ? "=" : ""));
    }
    return words;
}
// The fields a user names; a setting number and info.X take digits and a
// letter of their own.
std::vector<std::string> FieldWords() {
    std::vector<std::string> words;
    for (const vp::ProfileField& field : vp::ProfileFields()) {
        // An info field's key ends in a placeholder for the user's letter: "info.X" loses its last
        // character and is offered as "info.". No "=" is added, as the letter has to come first.
        // The substr relies on the key not being empty, since a size of 0 minus 1 would wrap
        // around and keep the whole key.
        if (field.shape == vp::FieldShape::kInfo) words.emplace_back(field.key.substr(0, field.key.size() - 1));
        // Numbered fields get no word at all, because their key needs digits that no fixed word
        // can supply. The info shape is excluded again here, or its key would be offered a second
        // time with the placeholder still in it. What remains are plain keys, for which "=" leads
        // straight on to the value.
        if (field.shape != vp::FieldShape::kNumbered && field.shape != vp::FieldShape::kInfo) {
            words.push_back(std::string(field.key) + "=");
        }
    }
    return words;
}
// The rates offered when completing --baud. They are the same five that doctor's --baud help says
// are tried when a printer does not answer, and that its --timeout help counts as five waits, so a
// rate added to one belongs in the others too.
std::vector<std::string> RateWords() { return {"9600", "19200", "38400", "57600", "115200"}; }
std::vector<std::string> DrawerWords() { return {"0", "1"}; }
// Built from the header's constants rather than spelled out again, because FinishStatus compares
// the chosen word with kJsonFormat: a word offered here and the word tested there then cannot
// drift apart.
std::vector<std::string> FormatWords() {
    return {std::string(kTextFormat), std::string(kJsonFormat), std::string(kPrometheusFormat)};
}
// In ColorMode's order.
std::vector<std::string> ColorWords() { return {"auto", "always", "never"}; }

// Each list pairs a name with the function that makes its words. The table keeps the function's
// address because a constexpr object cannot hold a vector of strings, and because the fault and
// field words come from the virtual printer's tables when asked for. The two fault lists carry
// different names since their contents differ: printer_faults leaves out the kinds marked
// linkOnly.
constexpr WordList kProfileWords{"profiles", &ProfileWords};
constexpr WordList kFaultWords{"faults", &FaultWords<FaultSet::kAll>};
constexpr WordList kPrinterFaultWords{"printer_faults", &FaultWords<FaultSet::kPrinterOnly>};
constexpr WordList kFieldWords{"fields", &FieldWords};
constexpr WordList kRateWords{"rates", &RateWords};
constexpr WordList kDrawerWords{"drawers", &DrawerWords};
constexpr WordList kFormatWords{"formats", &FormatWords};
constexpr WordList kColorWords{"colors", &ColorWords};

constexpr ValueCompletion kAnyFile{.kind = Completion::kFile};
constexpr ValueCompletion kListed{.kind = Completion::kListed};
// Keeps the address of the list, not a copy, so the argument must have static storage, as the
// constants above do. The compiler enforces this for the constexpr tables: the address of a local
// or temporary list would not be a constant there.
constexpr ValueCompletion Words(const WordList& list) { return {.kind = Completion::kWords, .words = &list}; }

// Texts for a row's ifEmpty. ReadOption puts the option's name before them, so --name "" ends as
// "--name needs a value". They concern a value that was written but is empty; one left out
// altogether is reported by TakeValue. A row without ifEmpty, such as --device or --set, passes
// the empty value on, and its setter decides.
constexpr std::string_view kNeedsValue = "needs a value";
constexpr std::string_view kNeedsFileName = "needs a file name";

// The commands that take --help after their name. Command::kNone is not among them, because --help
// before any command has a row of its own with a text; including it would give kNone two rows of
// one name and fail the uniqueness check below. A new command has to be added here, or its own
// --help is refused as an option it does not take.
constexpr CommandSet kEveryCommand =
    kTestCommands | Taking(C::kEmulate, C::kRender, C::kDecode, C::kList, C::kDoctor, C::kUi);

// A command's help lists its options in this order, under the headings of
// its sections.
constexpr auto kOptions = std::to_array<OptionRow>({
    // Before the command.
    {.name = "--version",
     .set = SetFlag<&Invocation::version>,
     .commands = Taking(C::kNone),
     .help = "the command's version, and the version and file of the library it loads"},
    {.name = "--library",
     .form = Form::kRequired,
     .valueName = "PATH",
     .set = SetText<&Invocation::test, &TestOptions::library>,
     .ifEmpty = kNeedsValue,
     .commands = Taking(C::kNone),
     .help = "the morvane library to load",
     .completion = {.kind = Completion::kLibrary}},
    {.name = "--help",
     .shortName = "-h",
     .set = SetFlag<&Invocation::help>,
     .commands = Taking(C::kNone),
     .help = "this overview; morvane COMMAND --help shows a command's options"},
    // After it; each help is about itself and lists no --help.
    {.name = "--help", .shortName = "-h", .set = SetFlag<&Invocation::help>, .commands = kEveryCommand},

    // The window's own.
    {.name = "--listen",
     .form = Form::kRequired,
     .valueName = "HOST:PORT",
     .set = SetText<&Invocation::ui, &UiOptions::listen>,
     .ifEmpty = kNeedsValue,
     .commands = Taking(C::kUi),
     .help = "the address to serve on (default 127.0.0.1:0, a free port on loopback)"},
    {.name = "--allow-remote",
     .set = SetFlag<&Invocation::ui, &UiOptions::allowRemote>,
     .commands = Taking(C::kUi),
     .help = "let --listen name an address other machines reach: whoever has the address with its token may then "
             "test these printers and read their history, over plain HTTP"},
    {.name = "--open",
     .set = SetFlag<&Invocation::ui, &UiOptions::open>,
     .commands = Taking(C::kUi),
     .help = "hand the address to the desktop's browser (xdg-open)"},
    {.name = "--emulate",
     .form = Form::kRequired,
     .valueName = "HOST:PORT",
     .set = AddEmulated,
     .ifEmpty = kNeedsValue,
     .commands = Taking(C::kUi),
     .help = "start an emulated printer there, whose receipts the page shows (port 0 for any free one; may be given "
             "more than once)"},
    {.name = "--status-interval",
     .form = Form::kRequired,
     .valueName = "SECONDS",
     .set = SetSeconds<&Invocation::ui, &UiOptions::statusIntervalMilliseconds>,
     .lowest = 0,
     .highest = kHour,
     .commands = Taking(C::kUi),
     .help = "how often each idle printer's status is read (default 5; 0: only on a click)"},
    {.name = "--metrics",
     .set = SetFlag<&Invocation::ui, &UiOptions::metrics>,
     .commands = Taking(C::kUi),
     .help = "serve the printers' last status reads as Prometheus metrics at /metrics on the listening address, "
             "without the token: whoever reaches the address may read them, and nothing else"},
    {.name = "--drawer-wait",
     .form = Form::kRequired,
     .valueName = "SECONDS",
     .set = SetSeconds<&Invocation::test, &TestOptions::drawerWaitMilliseconds>,
     .lowest = 0,
     .highest = kHour,
     .commands = Taking(C::kDrawer),
     .group = G::kDrawer,
     .help = "how long to watch the sensor after the kick (default 1)"},
    {.name = "--require-sensor",
     .set = SetFlag<&Invocation::test, &TestOptions::requireSensor>,
     .commands = Taking(C::kDrawer),
     .group = G::kDrawer,
     .help = "fail when the sensor did not change or cannot be read"},

    {.name = "--virtual",
     .form = Form::kAttachedOnly,
     .valueName = "PROFILE",
     .set = SetTarget<TargetKind::kVirtual>,
     .ifEmpty = kNeedsValue,
     .commands = kTestCommands,
     .group = G::kTargets,
     .help = "the built-in virtual printer; its results are marked simulated",
     .completion = Words(kProfileWords)},
    {.name = "--device",
     .form = Form::kRequired,
     .valueName = "PATH",
     .set = SetTarget<TargetKind::kDevice>,
     .commands = kTestCommands | Taking(C::kDoctor),
     .group = G::kTargets,
     .help = "a printer device file such as /dev/usb/lp0",
     .completion = kListed},
    {.name = "--usb",
     .form = Form::kUsbId,
     .valueName = "VID:PID[:SERIAL]",
     .set = SetTarget<TargetKind::kUsb>,
     .commands = kTestCommands,
     .group = G::kTargets,
     .help = "a USB printer reached through libusb, by its hex IDs (default: the only receipt printer attached; "
             "morvane list shows them)",
     .completion = kListed},
    {.name = "--usb",
     .form = Form::kUsbId,
     .valueName = "VID:PID[:SERIAL]",
     .set = SetTarget<TargetKind::kUsb>,
     .commands = Taking(C::kDoctor),
     .group = G::kTargets,
     .help = "a USB printer (default: the only receipt printer attached)",
     .completion = kListed},
    {.name = "--tcp",
     .form = Form::kRequired,
     .valueName = "HOST[:PORT]",
     .set = SetTarget<TargetKind::kTcp>,
     .commands = kTestCommands | Taking(C::kDoctor),
     .group = G::kTargets,
     .help = "a raw TCP printer (port 9100 by default)"},
    {.name = "--tcp",
     .form = Form::kRequired,
     .valueName = "HOST[:PORT]",
     .set = SetTarget<TargetKind::kTcp>,
     .commands = Taking(C::kList),
     .group = G::kTargets,
     .help = "a network printer to check (port 9100 by default); no address range is scanned"},
    {.name = "--serial",
     .form = Form::kRequired,
     .valueName = "PATH",
     .set = SetTarget<TargetKind::kSerial>,
     .commands = kTestCommands,
     .group = G::kTargets,
     .help = "a serial port, 8N1, no flow control",
     .completion = kListed},
    {.name = "--serial",
     .form = Form::kRequired,
     .valueName = "PATH",
     .set = SetTarget<TargetKind::kSerial>,
     .commands = Taking(C::kDoctor),
     .group = G::kTargets,
     .help = "a serial port",
     .completion = kListed},
    {.name = "--targets",
     .form = Form::kRequired,
     .valueName = "FILE",
     .set = SetTargetsFile,
     .ifEmpty = kNeedsValue,
     .commands = kTestCommands | Taking(C::kUi),
     .group = G::kTargets,
     .help = "one target a line (- reads standard input): HOST[:PORT] or tcp:HOST[:PORT], serial:PATH[@BAUD], "
             "device:PATH, usb:VID:PID[:SERIAL], virtual[:PROFILE]; blank lines, # comments and a byte-order mark "
             "before the first line are skipped",
     .completion = kAnyFile},
    {.name = "--baud",
     .form = Form::kRequired,
     .valueName = "N",
     .set = SetBaud,
     .commands = kTestCommands | Taking(C::kUi),
     .group = G::kLinkSettings,
     .help = "the rate of every serial line (default 9600)",
     .completion = Words(kRateWords)},
    {.name = "--baud",
     .form = Form::kRequired,
     .valueName = "N",
     .set = SetBaud,
     .commands = Taking(C::kDoctor),
     .group = G::kLinkSettings,
     .help = "the rate the serial printer is asked at first (default 9600); where it does not answer, 9600, 19200, "
             "38400, 57600 and 115200 are tried",
     .completion = Words(kRateWords)},
    {.name = "--rtscts",
     .set = SetFlag<&Invocation::link, &LinkOptions::rtsCts>,
     .commands = kTestCommands | Taking(C::kUi, C::kDoctor),
     .group = G::kLinkSettings,
     .help = "RTS/CTS flow control on every serial line"},

    {.name = "--timeout",
     .form = Form::kRequired,
     .valueName = "SECONDS",
     .set = SetSeconds<&Invocation::link, &LinkOptions::timeoutMilliseconds>,
     .lowest = 1,
     .highest = kHour,
     .commands = kTestCommands | Taking(C::kUi),
     .help = "how long to wait for each printer reply (default 2; a TCP connect waits at least 5)"},
    {.name = "--timeout",
     .form = Form::kRequired,
     .valueName = "SECONDS",
     .set = SetSeconds<&Invocation::link, &LinkOptions::timeoutMilliseconds>,
     .lowest = 1,
     .highest = kHour,
     .commands = Taking(C::kDoctor),
     .help = "how long to wait for each status reply (default 2; a TCP connect waits at least 5); a serial printer "
             "silent at every rate costs five such waits"},
    {.name = "--timeout",
     .form = Form::kRequired,
     .valueName = "SECONDS",
     .set = SetSeconds<&Invocation::link, &LinkOptions::timeoutMilliseconds>,
     .lowest = 1,
     .highest = kHour,
     .commands = Taking(C::kList),
     .help = "how long to wait for each network printer's port to answer (default 2)"},
    {.name = "--jobs",
     .shortName = "-j",
     .form = Form::kRequired,
     .valueName = "N",
     .set = SetCount<&Invocation::targets, &TargetOptions::jobs>,
     .lowest = 1,
     .highest = kMostJobs,
     .expected = "how many targets to test at once,",
     .commands = kTestCommands | Taking(C::kUi),
     .help = "how many targets to test at once (default 64); each is a thread and a link"},
    // Only the page shows it.
    {.name = "--name",
     .form = Form::kRequired,
     .valueName = "NAME",
     .set = SetText<&Invocation::test, &TestOptions::name>,
     .ifEmpty = kNeedsValue,
     .commands = Taking(C::kPrint),
     .help = "the printer name on the page (default: path or host:port)"},
    {.name = "--json",
     .set = SetFlag<&Invocation::output, &OutputOptions::json>,
     .commands = kTestCommands,
     .help = "one JSON object a line on standard output as each target ends; \"index\" is its line in --targets or "
             "its place among the target options"},
    {.name = "--format",
     .form = Form::kRequired,
     .valueName = "FORMAT",
     .set = SetChoice<&Invocation::output, &OutputOptions::format>,
     .commands = Taking(C::kStatus),
     .help = "text (the default), json (as --json) or prometheus: every target's state as Prometheus metrics, "
             "written once all have ended (a run a signal stopped writes none)",
     .completion = Words(kFormatWords)},
    {.name = "--output",
     .form = Form::kRequired,
     .valueName = "FILE",
     .set = SetText<&Invocation::output, &OutputOptions::file>,
     .ifEmpty = kNeedsFileName,
     .commands = Taking(C::kStatus),
     .help = "write the results to FILE rather than standard output: under a temporary name beside it, renamed "
             "over it once the run has ended, so a reader never sees a part (as the node exporter's textfile "
             "collector needs)",
     .completion = kAnyFile},
    {.name = "--json",
     .set = SetFlag<&Invocation::output, &OutputOptions::json>,
     .commands = Taking(C::kList),
     .help = "one JSON object per printer on standard output"},
    {.name = "--json",
     .set = SetFlag<&Invocation::output, &OutputOptions::json>,
     .commands = Taking(C::kDoctor),
     .help = "one JSON object per target on standard output"},
    {.name = "--json",
     .set = SetFlag<&Invocation::output, &OutputOptions::json>,
     .commands = Taking(C::kDecode),
     .help = "one JSON object per command on standard output: offset, bytes, name, words"},
    {.name = "--trace",
     .form = Form::kRequired,
     .valueName = "FILE",
     .set = SetText<&Invocation::link, &LinkOptions::trace>,
     .ifEmpty = kNeedsFileName,
     .commands = kTestCommands,
     .help = "a timestamped hex record of both directions",
     .completion = kAnyFile},
    {.name = "--listen",
     .form = Form::kRequired,
     .valueName = "HOST:PORT",
     .set = SetText<&Invocation::emulator, &EmulatorOptions::listen>,
     .commands = Taking(C::kEmulate),
     .help = "the address to serve on (default 127.0.0.1:9100; [::1]:9100 for an IPv6 address, port 0 for any free "
             "port)"},
    {.name = "--png",
     .form = Form::kRequired,
     .valueName = "OUT",
     .set = SetText<&Invocation::printer, &VirtualPrinterOptions::png>,
     .ifEmpty = kNeedsFileName,
     .commands = Taking(C::kRender),
     .help = "the picture to write (- sends it to standard output, which must not be a terminal)",
     .completion = {.kind = Completion::kFile, .extension = "png"}},
    {.name = "--quiet",
     .shortName = "-q",
     .set = SetFlag<&Invocation::output, &OutputOptions::quiet>,
     .commands = kTestCommands,
     .help = "no progress line on a terminal"},
    {.name = "--verbose",
     .shortName = "-v",
     .set = SetFlag<&Invocation::output, &OutputOptions::verbose>,
     .commands = kTestCommands,
     .help = "each target's bytes, time and the library's progress too, and each cause's code"},
    {.name = "--color",
     .form = Form::kRequired,
     .valueName = "WHEN",
     .set = SetChoice<&Invocation::output, &OutputOptions::color>,
     .commands = kTestCommands | Taking(C::kDoctor),
     .help = "colour the headline's word: auto (on a terminal, unless NO_COLOR is set or TERM is dumb), always "
             "or never",
     .completion = Words(kColorWords)},
    {.name = "--history",
     .set = SetFlag<&Invocation::history, &HistoryOptions::keep>,
     .commands = kTestCommands,
     .help = "keep every result in the history morvane ui shows ($XDG_STATE_HOME/morvane/history.sqlite3)"},
    {.name = "--history-limit",
     .form = Form::kRequired,
     .valueName = "N",
     .set = SetCount<&Invocation::history, &HistoryOptions::limit>,
     .lowest = 1,
     .highest = kMostHistory,
     .expected = "how many runs to keep,",
     .commands = kTestCommands | Taking(C::kUi),
     .help = "how many runs the history keeps, the oldest going first (default 10000)"},
    // Before the command every command takes it; after it, only those that
    // load the library.
    {.name = "--library",
     .form = Form::kRequired,
     .valueName = "PATH",
     .set = SetText<&Invocation::test, &TestOptions::library>,
     .ifEmpty = kNeedsValue,
     .commands = Taking(C::kPrint, C::kDrawer, C::kUi),
     .help = "the morvane library to load (default: next to this program, then installed)",
     .completion = {.kind = Completion::kLibrary}},

    {.name = "--profile",
     .form = Form::kRequired,
     .valueName = "NAME",
     .set = SetText<&Invocation::printer, &VirtualPrinterOptions::profile>,
     .ifEmpty = kNeedsValue,
     .commands = kTestCommands,
     .group = G::kVirtualPrinter,
     .help = "the profile of a virtual target that names none: ",
     .helpList = ProfileList,
     .completion = Words(kProfileWords)},
    {.name = "--profile",
     .form = Form::kRequired,
     .valueName = "NAME",
     .set = SetText<&Invocation::printer, &VirtualPrinterOptions::profile>,
     .ifEmpty = kNeedsValue,
     .commands = Taking(C::kEmulate, C::kRender, C::kUi),
     .group = G::kVirtualPrinter,
     .help = "the printer's profile: ",
     .helpList = ProfileList,
     .completion = Words(kProfileWords)},
    {.name = "--set",
     .form = Form::kRequired,
     .valueName = "KEY=VALUE",
     .set = SetSetting,
     .commands = kTestCommands | Taking(C::kEmulate, C::kRender, C::kUi),
     .group = G::kVirtualPrinter,
     .help = "override a profile field: ",
     .helpList = FieldList,
     .completion = Words(kFieldWords)},
    {.name = "--fault",
     .form = Form::kRequired,
     .valueName = "KIND",
     .set = SetFault<FaultSet::kAll>,
     .commands = kTestCommands | Taking(C::kUi),
     .group = G::kVirtualPrinter,
     .help = "make the virtual printer misbehave: ",
     .helpList = FaultList<FaultSet::kAll>,
     .completion = Words(kFaultWords)},
    // The emulator plays the printer's own faults; its link is a real socket.
    {.name = "--fault",
     .form = Form::kRequired,
     .valueName = "KIND",
     .set = SetFault<FaultSet::kPrinterOnly>,
     .commands = Taking(C::kEmulate),
     .group = G::kVirtualPrinter,
     .help = "make the virtual printer misbehave: ",
     .helpList = FaultList<FaultSet::kPrinterOnly>,
     .completion = Words(kPrinterFaultWords)},
    {.name = "--png",
     .form = Form::kRequired,
     .valueName = "FILE",
     .set = SetText<&Invocation::printer, &VirtualPrinterOptions::png>,
     .ifEmpty = kNeedsFileName,
     .commands = Taking(C::kPrint),
     .group = G::kVirtualPrinter,
     .help = "where the page goes (default testpage.png; with several virtual targets testpage-1.png, "
             "testpage-2.png and so on; - sends the one page to standard output, which must not be a terminal, and "
             "the results then to standard error)",
     .completion = {.kind = Completion::kFile, .extension = "png"}},

    {.name = "--out",
     .form = Form::kRequired,
     .valueName = "DIR",
     .set = SetText<&Invocation::emulator, &EmulatorOptions::outDir>,
     .commands = Taking(C::kEmulate),
     .help = "where the files go (default: the current directory; made if missing)",
     .completion = {.kind = Completion::kDirectory}},
    {.name = "--one-at-a-time",
     .set = SetFlag<&Invocation::emulator, &EmulatorOptions::oneAtATime>,
     .commands = Taking(C::kEmulate),
     .help = "serve one connection after another, as some printers do"},
    {.name = "--max-connections",
     .form = Form::kRequired,
     .valueName = "N",
     .set = SetCount<&Invocation::emulator, &EmulatorOptions::maxConnections>,
     .lowest = 1,
     .highest = 1000000,
     .expected = "a number from",
     .commands = Taking(C::kEmulate),
     .help = "connections open at once, idle ones included (default 4096; fewer when the descriptor limit cannot "
             "hold them); more wait in the listen queue"},
    {.name = "--idle-timeout",
     .form = Form::kRequired,
     .valueName = "SECONDS",
     .set = SetSeconds<&Invocation::emulator, &EmulatorOptions::idleTimeoutMilliseconds>,
     .lowest = 1,
     .highest = kHour,
     .commands = Taking(C::kEmulate),
     .help = "close a connection when nothing moved either way for this long (default 30)"},
    {.name = "--max-connection-time",
     .form = Form::kRequired,
     .valueName = "SECONDS",
     .set = SetSeconds<&Invocation::emulator, &EmulatorOptions::maxConnectionMilliseconds>,
     .lowest = 1,
     .highest = kHour,
     .commands = Taking(C::kEmulate),
     .help = "close any connection once it has lasted this long (default 300)"},
    {.name = "--max-capture",
     .form = Form::kRequired,
     .valueName = "BYTES",
     .set = SetBytes<&Invocation::emulator, &EmulatorOptions::maxCapture>,
     .lowest = 0,
     .highest = 1ull << 40,
     .commands = Taking(C::kEmulate),
     .help = "bytes kept per connection, K, M or G allowed (default 64M); more are counted, not kept, and the notes "
             "say so"},
    {.name = "--max-input",
     .form = Form::kRequired,
     .valueName = "BYTES",
     .set = SetBytes<&Invocation::capture, &CaptureOptions::maxInput>,
     .lowest = 0,
     .highest = 1ull << 40,
     .commands = Taking(C::kRender, C::kDecode),
     .help = "how much of a pipe or a device to read, K, M or G allowed (default 1G); a regular file is read to its "
             "end"},
    {.name = "--quiet",
     .shortName = "-q",
     .set = SetFlag<&Invocation::output, &OutputOptions::quiet>,
     .commands = Taking(C::kEmulate),
     .help = "no line for where it listens, nor for each connection as it ends, nor for the count when it stops"},
    {.name = "--quiet",
     .shortName = "-q",
     .set = SetFlag<&Invocation::output, &OutputOptions::quiet>,
     .commands = Taking(C::kRender),
     .help = "no line once the picture is written"},
});

// All five help groups, for sections that should take in whatever a command has. A group added to
// HelpGroup belongs here too: otherwise a row in it, taken by a command whose help has just the
// one Options heading, stops the build at the heading check.
constexpr unsigned kEveryGroup = Groups(G::kDrawer, G::kTargets, G::kLinkSettings, G::kGeneral, G::kVirtualPrinter);

// Shared by print, drawer and status, so their help reads alike. Rows in the drawer group are
// taken by drawer alone, which leaves the first heading without options for the other two. The
// link settings stand under Targets rather than Options, as they say how those targets are
// reached.
constexpr HelpSection kTestSections[] = {
    {.heading = "Drawer options:", .groups = Groups(G::kDrawer)},
    {.heading = "Targets (any number, --jobs at a time; with none, the one receipt printer here):",
     .groups = Groups(G::kTargets, G::kLinkSettings)},
    {.heading = "Options:", .groups = Groups(G::kGeneral)},
    {.heading = "Virtual printer options (refused when no target is virtual):", .groups = Groups(G::kVirtualPrinter)},
};
// For emulate, render, decode and list, which show everything under one heading. It needs each
// group, not just the general one: list's --tcp is in the target group, and the --profile and
// --set of emulate and render are in the virtual printer's.
constexpr HelpSection kOptionSection[] = {{.heading = "Options:", .groups = kEveryGroup}};
// The window has no heading for the drawer group, as it takes no option from it; giving ui such an
// option means adding the group here. Its targets and link settings are few, so they share the
// heading of the general options.
constexpr HelpSection kUiSections[] = {
    {.heading = "Options:", .groups = Groups(G::kTargets, G::kLinkSettings, G::kGeneral)},
    {.heading = "Virtual printer options (emulated printers take its profile and printer faults):",
     .groups = Groups(G::kVirtualPrinter)},
};
// Targets and link settings come first because doctor is about a target. Its general options,
// --timeout, --json and --color, get their heading from the second section, whose wider set of
// groups also covers a row of another group given to doctor later.
constexpr HelpSection kDoctorSections[] = {
    {.heading = "Targets:", .groups = Groups(G::kTargets, G::kLinkSettings)},
    {.heading = "Options:", .groups = kEveryGroup},
};

// One text for the three test commands, so that their exit statuses are documented alike. The
// higher numbers follow the shell's convention of 128 plus the signal: 130 is SIGINT (2), 143 is
// SIGTERM (15) and 141 is SIGPIPE (13). Lines are broken by hand, so an edit has to keep them
// short enough for a terminal.
constexpr std::string_view kTestsExitStatus =
    "Exit status: 0 when every target succeeded, 1 when a test failed or a file or the results\n"
    "could not be written, 2 for a usage error (also no target given and no receipt printer here,\n"
    "or several), 130 or 143 when SIGINT or SIGTERM stopped the tests (each result so far is still\n"
    "given, marked interrupted; a second signal ends the command at once), 141 when the reader of\n"
    "the results went away.\n";

// The rows stand in Command's order without kNone, as RowOf indexes them by the enum's value. A
// field left out has a meaning: without takeArgument the parser refuses any argument that is not
// an option, as for print or list, and without finish the parse succeeds as soon as the arguments
// are read, as for emulate, list and doctor. finish runs during parsing and may refuse; run is
// called later by RunCommand and returns the exit status, so it can count on the checks having
// passed.
constexpr auto kCommands = std::to_array<CommandRow>({
    {.command = C::kPrint,
     .name = "print",
     .summary = "print the test page",
     .usage = "[TARGETS] [OPTIONS]",
     .description = "Prints the test page. On the virtual printer the page is written as a PNG.\n",
     .sections = kTestSections,
     .closing = kTestsExitStatus,
     .finish = FinishTests,
     .run = RunEngineTests},
    {.command = C::kDrawer,
     .name = "drawer",
     .summary = "kick cash drawer 0 or 1",
     .usage = "0|1 [TARGETS] [OPTIONS]",
     .description = "Kicks cash drawer 0 or 1 and watches the drawer sensor: read before the kick,\n"
                    "polled after it; the virtual printer also reports the kick it saw.\n",
     .sections = kTestSections,
     .closing = kTestsExitStatus,
     .takeArgument = TakeDrawerNumber,
     .argumentCompletion = Words(kDrawerWords),
     .finish = FinishDrawer,
     .run = RunEngineTests},
    {.command = C::kStatus,
     .name = "status",
     .summary = "read and show each printer's status",
     .usage = "[TARGETS] [OPTIONS]",
     .description = "Reads and shows every target's status without printing. Exit 0 when every\n"
                    "printer is online with no error, 1 otherwise, 2 for a usage error.\n",
     .sections = kTestSections,
     .closing = kTestsExitStatus,
     .finish = FinishStatus,
     .run = RunStatus},
    {.command = C::kEmulate,
     .name = "emulate",
     .summary = "act as a raw TCP receipt printer",
     .usage = "[OPTIONS]",
     .description = "Turns this machine into a raw TCP receipt printer (default 127.0.0.1:9100) that answers\n"
                    "queries. Each connection that sends anything leaves DIR/NNN.bin (bytes received),\n"
                    "DIR/NNN.png (the page) and DIR/NNN.txt (the commands, then the page's notes), numbered in\n"
                    "the order the connections began to send. Connections are served at once, each with its own\n"
                    "printer (its paper, its drawer and its faults afresh); a connection that says nothing holds\n"
                    "up no other. As each ends, a line names the host, the bytes, the page file, the cuts, the\n"
                    "drawer kicks, the faults and the page's notes. A file that cannot be written is reported\n"
                    "and makes the exit status 1; when captures cannot be kept the emulator stops. Ctrl-C stops\n"
                    "taking connections and, within a few seconds, lets those still sending finish and draws\n"
                    "what it can (a page it could not draw is noted in its NNN.txt); a second Ctrl-C ends it at\n"
                    "once, each capture kept whole.\n",
     .sections = kOptionSection,
     .run = RunEmulate},
    {.command = C::kRender,
     .name = "render",
     .summary = "draw a captured byte stream as a PNG",
     .usage = "FILE --png OUT [OPTIONS]",
     .description = "Draws a captured byte stream as the virtual printer would print it (- reads standard\n"
                    "input). The picture appears under OUT only once whole.\n",
     .sections = kOptionSection,
     .takeArgument = TakeCaptureFile,
     .argumentCompletion = kAnyFile,
     .finish = FinishRender,
     .run = RunRender},
    {.command = C::kDecode,
     .name = "decode",
     .summary = "list the commands of a captured byte stream",
     .usage = "FILE [OPTIONS]",
     .description = "Lists the commands of a captured byte stream (- reads standard input), one a line:\n"
                    "offset, name, parameters.\n",
     .sections = kOptionSection,
     .takeArgument = TakeCaptureFile,
     .argumentCompletion = kAnyFile,
     .finish = FinishDecode,
     .run = RunDecode},
    {.command = C::kList,
     .name = "list",
     .summary = "list the printers this machine can reach",
     .usage = "[--json] [--timeout SECONDS] [--tcp HOST[:PORT]]...",
     .description = "Lists the printers this machine can reach, one a line with the target to pass to the other\n"
                    "commands: USB printers (IDs, maker, product, serial, interface class, the kernel driver that\n"
                    "holds it, whether you may open it), printer device files, serial ports with a device behind\n"
                    "them, and the network printers given with --tcp whose port is open.\n",
     .sections = kOptionSection,
     .closing = "Exit status: 0 when the machine could be looked at, 1 when it could not, 2 for a usage error.\n",
     .run = RunList},
    {.command = C::kDoctor,
     .name = "doctor",
     .summary = "say why a printer cannot be reached",
     .usage = "[TARGET] [--json] [--timeout SECONDS]",
     .description = "Says why a printer cannot be reached: for the target given, or for each printer morvane list\n"
                    "finds, the checks a support engineer would make, each with a verdict and what to do, then\n"
                    "the printer's answers to its four status requests, judged as morvane status judges them\n"
                    "(offline, cover open, paper end or an error fail). A serial printer is asked at --baud,\n"
                    "then at the usual rates until one answers, and the rate is named. Each target's lines\n"
                    "open with its headline: PASS, WARN, FAIL or UNCONFIRMED (the link carries no replies),\n"
                    "the target and the first cause with what to do; several end with a summary line.\n",
     .sections = kDoctorSections,
     .closing = "Exit status: 0 when no check failed, 1 when one did or no printer was found to check, 2 for a\n"
                "usage error.\n",
     .run = RunDoctor},
    {.command = C::kUi,
     .name = "ui",
     .summary = "the technician's window: printers, their state and tests in a web page",
     .usage = "[OPTIONS]",
     .description = "Opens the technician's window: a web page on this machine that shows every printer it can\n"
                    "reach with its state, runs the test print, the drawer test, the status and the doctor on a\n"
                    "click, shows the verdict and the page, shows the receipts emulated printers get, and keeps\n"
                    "the history of runs. It prints the page's address with its access token; Ctrl-C stops it\n"
                    "(a test running then ends as interrupted).\n",
     .sections = kUiSections,
     .closing = "Exit status: 0 when Ctrl-C or SIGTERM stopped it, 1 when it could not start, 2 for a usage\n"
                "error.\n",
     .finish = FinishUi,
     .run = RunUi},
});

// RowOf finds a command's row by its place.
constexpr bool RowsInCommandOrder() {
    // Command::kNone is 0 and has no row, so the row at place i must hold the value i + 1: print
    // is 1 at place 0, drawer 2 at place 1, and ui 9 at place 8. A row moved or put in at the
    // wrong place breaks the match from there on.
    for (size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<size_t>(kCommands[i].command) != i + 1) return false;
    }
    return true;
}
// Without this, two rows swapped by mistake would still compile, and RowOf would run one command
// under the other's name. The walk goes over the rows, so a value added to Command needs its row
// added in the same change.
static_assert(RowsInCommandOrder());

// Every row is taken by some command, says how its value is shown when it
// takes one, and a command takes each name once. (Whether a pointer is set
// is left to the build's warning: GCC's null sanitizer makes that test no
// constant.)
constexpr bool OptionRowsAreWhole() {
    for (size_t i = 0; i < kOptions.size(); ++i) {
        const OptionRow& row = kOptions[i];
        // An empty set of commands would leave a row that no lookup accepts and no help shows,
        // most likely a forgotten .commands field.
        if (row.commands == 0) return false;
        // Both sides must agree: an option without a value has no valueName, and one with a value
        // has it. --open passes with kNone and an empty name; give it a valueName and true !=
        // false stops the build, as does a --tcp row that loses its HOST[:PORT].
        if ((row.form == Form::kNone) != row.valueName.empty()) return false;
        // Compares each pair of rows once, the later with the earlier. The work grows with the
        // square of the table but is done by the compiler, so it costs nothing when the command
        // runs.
        for (size_t j = 0; j < i; ++j) {
            // Short names are compared just when this row has one. Otherwise --open and --metrics,
            // both without a short name and both taken by ui, would count as the same option
            // because their two empty names are equal.
            const bool sameName =
                kOptions[j].name == row.name || (!row.shortName.empty() && kOptions[j].shortName == row.shortName);
            // One name may have several rows as long as no command takes two of them. The two
            // --listen rows pass, one for ui and one for emulate, as their bits do not meet;
            // adding ui to the second would make the AND nonzero. This is how an option gets a
            // different help text, default or field for each command.
            if (sameName && (kOptions[j].commands & row.commands) != 0) return false;
        }
    }
    return true;
}
// FindOption stops at the first row that fits, so this uniqueness is what makes its answer
// independent of the rows' order. That leaves the order free to serve the help.
static_assert(OptionRowsAreWhole());

// Each command's help has a heading for every option it lists.
constexpr bool EveryListedOptionHasAHeading() {
    for (const CommandRow& command : kCommands) {
        for (const OptionRow& row : kOptions) {
            // Rows without a help text are accepted by the parser but not listed, so they need no
            // heading. That is the case of the --help row for use after a command, which would
            // otherwise demand a place in each command's sections.
            if (!Takes(row, command.command) || row.help.empty()) continue;
            bool headed = false;
            // A section's groups are bits, and Groups turns the row's single group into its bit,
            // so a nonzero AND means this section lists the row. One section that has the group is
            // enough; headed stays true over the sections that follow.
            for (const HelpSection& section : command.sections)
                headed = headed || (section.groups & Groups(row.group)) != 0;
            if (!headed) return false;
        }
    }
    return true;
}
// An option whose group no section names would be accepted but missing from the command's help.
// Letting ui take --drawer-wait, for example, fails here, since kUiSections leaves out the drawer
// group. Options before the command are not covered, as Command::kNone has no row in kCommands to
// walk.
static_assert(EveryListedOptionHasAHeading());

}  // namespace

// Both spans look into constant tables with static storage, so they and the rows' addresses stay
// valid for the whole run. Callers may keep pointers to rows without owning them.
std::span<const CommandRow> CommandRows() { return kCommands; }
std::span<const OptionRow> OptionRows() { return kOptions; }

// Matches the whole name, with no abbreviations: "stat" finds nothing, and the parser then reports
// an unknown command with the nearest name as a hint. "help" has no row either; ParseCommandLine
// handles that word before it asks here. The null result has to be checked before use.
const CommandRow* FindCommand(std::string_view name) {
    for (const CommandRow& row : kCommands) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// The enum's value less one is the row's place: kPrint, 1, gives row 0 and kUi, 9, gives row 8.
// The command must not be kNone: 0 - 1 wraps around to the largest size_t and indexes far outside
// the table. RunCommand and CommandName both deal with kNone before they call this.
const CommandRow& RowOf(Command command) { return kCommands[static_cast<size_t>(command) - 1]; }

// Has three outcomes, which the parser's messages tell apart: a row the command takes, a row of
// that name that it does not take, or null when no row has the name. So "render --jobs 4" gets the
// --jobs row back and is told the option is not taken by render, while a misspelt name gets null
// and a hint. A caller therefore has to test Takes on the result as well as null, as ReadOption
// does.
const OptionRow* FindOption(std::string_view name, Command command) {
    const OptionRow* named = nullptr;
    for (const OptionRow& row : kOptions) {
        // Matches the long or the short name in full. The test for an empty short name keeps an
        // empty `name` from matching the many rows that have none.
        if (row.name != name && (row.shortName.empty() || row.shortName != name)) continue;
        // The search goes on past rows of the right name that belong to other commands. For
        // doctor, the first --timeout row is for the tests and ui and is passed over; the second
        // is doctor's own and is returned, with the limits and text that apply there.
        if (Takes(row, command)) return &row;
        // Remembers the first row of that name as the fallback. It is returned after the loop,
        // once no later row has turned out to be the command's own.
        if (named == nullptr) named = &row;
    }
    return named;
}

// The row's name is a string_view, and data() passes as a C string because the table's names are
// string literals, which end in a null character. A name cut from a longer string would lose its
// end here. kNone has no row, so it gets the program's own name, which also keeps it away from
// RowOf.
const char* CommandName(Command command) { return command == Command::kNone ? "morvane" : RowOf(command).name.data(); }

}  // namespace morvane::cli
