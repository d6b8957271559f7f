// The command line as data: one table of commands and one of options. The
// parser, the help, the manual pages (made from the help) and the shell
// completion (made from the tables when the command is built) all read
// them, so an option or a command is added as one row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

namespace morvane::cli {

// Which commands take an option: a bit for each, Command::kNone's for
// "before the command".
using CommandSet = unsigned;

constexpr CommandSet Taking(Command command) { return 1u << static_cast<unsigned>(command); }
template <typename... More>
constexpr CommandSet Taking(Command command, More... more) {
    return Taking(command) | Taking(more...);
}
constexpr CommandSet kTestCommands = Taking(Command::kPrint, Command::kDrawer, Command::kStatus);

// How an option takes its value.
enum class ValueForm : uint8_t {
    kNone,          // a switch
    kRequired,      // attached (--timeout=2) or the next argument
    kAttachedOnly,  // --virtual=58mm; a bare --virtual takes none
    // Attached, or the next argument when it has the shape of VID:PID, so
    // that a drawer number after --usb stays the drawer number.
    kUsbId,
};

// Where an option is listed in the help; a command's sections say under
// which heading each group goes.
enum class HelpGroup : uint8_t {
    kDrawer,
    kTargets,
    kLinkSettings,  // settings of the links listed above them, indented under them
    kGeneral,
    kVirtualPrinter,  // print, drawer and status refuse these when no target is virtual
};

// A named list of words: what the completion offers, and all a choice
// (SetChoice) takes.
struct WordList {
    std::string_view name;  // the completion's variable is _morvane_NAME
    std::vector<std::string> (*words)();
};

// How the shell completes a value.
enum class Completion : uint8_t {
    kText,  // nothing to offer
    kFile,  // a file, of `extension` when one is given
    kDirectory,
    kLibrary,  // a shared library file
    kListed,   // what `morvane list` gives for this option (--usb, --device, --serial)
    kWords,    // the words of `words`
};

struct ValueCompletion {
    Completion kind = Completion::kText;
    std::string_view extension = {};
    const WordList* words = nullptr;
};

struct OptionRow;
using OptionSetter = bool (*)(const OptionRow& row, std::string_view value, Invocation* out, std::string* error);

// A row names the fields it sets; the others keep these defaults. Every
// row sets those without one, and the build warns of a row that does not.
struct OptionRow {
    std::string_view name;            // "--timeout"
    std::string_view shortName = {};  // "-q"
    ValueForm form = ValueForm::kNone;
    std::string_view valueName = {};  // "SECONDS", as the help shows the value
    OptionSetter set;                 // sets the field; false with a message
    // The range of a number (seconds in milliseconds), and for a count how
    // a bad one's message asks for it ("give a number from 1 to 1024").
    uint64_t lowest = 0;
    uint64_t highest = 0;
    std::string_view expected = {};
    // What an empty value is told ("needs a value"); empty: the setter
    // judges it.
    std::string_view ifEmpty = {};
    CommandSet commands = 0;
    HelpGroup group = HelpGroup::kGeneral;
    std::string_view help = {};           // empty: not listed
    std::string (*helpList)() = nullptr;  // appended to the help, from another table
    ValueCompletion completion = {};
};

// One heading of a command's help and the groups of options under it.
struct HelpSection {
    std::string_view heading;
    unsigned groups;  // bits of 1 << HelpGroup
};

constexpr unsigned Groups(HelpGroup group) { return 1u << static_cast<unsigned>(group); }
template <typename... More>
constexpr unsigned Groups(HelpGroup group, More... more) {
    return Groups(group) | Groups(more...);
}

// What the parser saw beyond the fields it set, for a command's last checks.
struct Seen {
    std::string virtualOption;  // the first of the virtual printer's options given
    bool profile = false;       // whether --profile was
};

// As for options, the fields without a default are every row's.
struct CommandRow {
    Command command;
    std::string_view name;
    std::string_view summary;      // its line in the overview
    std::string_view usage;        // after "Usage: morvane "
    std::string_view description;  // the help's paragraph under the usage, wrapped
    std::span<const HelpSection> sections;
    std::string_view closing = {};  // the help's last lines, such as the exit status
    // The argument that is no option (the drawer number, the capture);
    // null: none. False with a message.
    bool (*takeArgument)(const std::string& argument, Invocation* out, std::string* error) = nullptr;
    ValueCompletion argumentCompletion = {};
    // The checks once every argument is in, and what they fill in; null: none.
    bool (*finish)(const Seen& seen, Invocation* out, std::string* error) = nullptr;
    int (*run)(const Invocation& invocation);
};

std::span<const CommandRow> CommandRows();
std::span<const OptionRow> OptionRows();

const CommandRow* FindCommand(std::string_view name);
// Of a command, not of Command::kNone.
const CommandRow& RowOf(Command command);
// The row of `name` (a long or a short name) that `command` takes, else the
// first row of that name; null when no row has it.
const OptionRow* FindOption(std::string_view name, Command command);

constexpr bool Takes(const OptionRow& row, Command command) { return (row.commands & Taking(command)) != 0; }

}  // namespace morvane::cli
