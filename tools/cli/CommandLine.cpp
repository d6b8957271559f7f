#include "cli/CommandLine.h"

#include <cstdio>

#include "cli/CommandTable.h"
#include "cli/HelpText.h"
#include "cli/Nearest.h"
#include "common/ChoiceList.h"

namespace morvane::cli {
namespace {

using tool::Excerpt;
using Arguments = std::vector<std::string>;

// "; did you mean --json?", or nothing when no candidate is near.
std::string Hint(std::string_view typed, const std::vector<std::string_view>& candidates) {
    const std::string nearest = Nearest(typed, candidates);
    return nearest.empty() ? "" : "; did you mean " + nearest + "?";
}

// The names `command` takes, Command::kNone's before any command.
std::vector<std::string_view> NamesTaken(Command command) {
    std::vector<std::string_view> names;
    for (const OptionRow& row : OptionRows()) {
        if (!Takes(row, command)) continue;
        names.push_back(row.name);
        if (!row.shortName.empty()) names.push_back(row.shortName);
    }
    return names;
}

std::vector<std::string_view> CommandWords() {
    std::vector<std::string_view> words;
    for (const CommandRow& row : CommandRows()) words.push_back(row.name);
    words.push_back("help");
    return words;
}

std::string OptionRefused(std::string_view name, const OptionRow* row, Command command) {
    if (command == Command::kNone) {
        return "unknown option " + Excerpt(name) + " before the command" + Hint(name, NamesTaken(command));
    }
    if (row == nullptr) return "unknown option " + Excerpt(name) + Hint(name, NamesTaken(command));
    return "option not taken by " + std::string(CommandName(command)) + ": " + Excerpt(name);
}

// The value of `row` given as `name`: attached after "=", or taken from the
// arguments at `next` as the row's form says. `given` tells a value the
// user wrote, empty or not, from one left out.
bool TakeValue(const OptionRow& row, std::string_view name, const std::string* attached, const Arguments& arguments,
               size_t* next, std::string* value, bool* given, std::string* error) {
    if (attached != nullptr) {
        if (row.form == ValueForm::kNone) {
            *error = Excerpt(name) + " takes no value";
            return false;
        }
        *value = *attached;
        *given = true;
        return true;
    }
    switch (row.form) {
    case ValueForm::kNone:
    case ValueForm::kAttachedOnly: return true;
    case ValueForm::kUsbId:
        if (*next < arguments.size() && arguments[*next].find(':') != std::string::npos &&
            arguments[*next].rfind("-", 0) != 0) {
            *value = arguments[(*next)++];
        }
        return true;
    case ValueForm::kRequired:
        if (*next == arguments.size()) {
            *error = Excerpt(name) + " needs a value";
            return false;
        }
        *value = arguments[(*next)++];
        *given = true;
        return true;
    }
    return false;
}

// The option at `next` with its value; `next` is past both afterwards. A
// short name stands alone (-j 4), so that a mistyped -json is told as such
// and never read as -j son.
bool ReadOption(const Arguments& arguments, size_t* next, Command command, Invocation* out, Seen* seen,
                std::string* error) {
    const std::string& argument = arguments[(*next)++];
    const size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
    const std::string_view name = std::string_view(argument).substr(0, equals);
    const std::string attached = equals == std::string::npos ? "" : argument.substr(equals + 1);
    const OptionRow* row = FindOption(name, command);
    if (row == nullptr || !Takes(*row, command)) {
        *error = OptionRefused(name, row, command);
        return false;
    }
    std::string value;
    bool given = false;
    if (!TakeValue(*row, name, equals == std::string::npos ? nullptr : &attached, arguments, next, &value, &given,
                   error)) {
        return false;
    }
    // An empty value, such as an unset shell variable, would otherwise
    // stand for the default: --targets "" would test the virtual printer.
    if (given && value.empty() && !row->ifEmpty.empty()) {
        *error = std::string(row->name) + " " + std::string(row->ifEmpty);
        return false;
    }
    if (!row->set(*row, value, out, error)) return false;
    if (row->group == HelpGroup::kVirtualPrinter && seen->virtualOption.empty()) seen->virtualOption = row->name;
    seen->profile = seen->profile || row->name == "--profile";
    return true;
}

// Everything after the command's name: its options, and the arguments that
// are none (all of them after "--").
bool ReadCommandArguments(const CommandRow& command, const Arguments& arguments, size_t next, Invocation* out,
                          Seen* seen, std::string* error) {
    bool optionsEnded = false;
    while (next < arguments.size()) {
        const std::string& argument = arguments[next];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            ++next;
        } else if (optionsEnded || argument == "-" || argument.rfind("-", 0) != 0) {
            if (command.takeArgument == nullptr) {
                *error = "unexpected argument " + Excerpt(argument);
                return false;
            }
            if (!command.takeArgument(argument, out, error)) return false;
            ++next;
        } else if (!ReadOption(arguments, &next, command.command, out, seen, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseCommandLine(const Arguments& arguments, Invocation* out, std::string* error) {
    *out = Invocation{};
    Seen seen;
    size_t next = 0;
    while (next < arguments.size() && arguments[next].rfind("-", 0) == 0) {
        if (!ReadOption(arguments, &next, Command::kNone, out, &seen, error)) return false;
    }
    if (next == arguments.size()) {
        if (arguments.empty() || out->help || out->version) return true;
        *error = "no command given";
        return false;
    }
    if (arguments[next] == "help") {
        out->help = true;
        if (++next == arguments.size()) return true;
    }
    const CommandRow* command = FindCommand(arguments[next]);
    if (command == nullptr) {
        *error = "unknown command " + Excerpt(arguments[next]) + Hint(arguments[next], CommandWords());
        return false;
    }
    out->command = command->command;
    if (!ReadCommandArguments(*command, arguments, next + 1, out, &seen, error)) return false;
    if (out->help || command->finish == nullptr) return true;
    return command->finish(seen, out, error);
}

int RunCommand(const Invocation& invocation) {
    // A bare morvane has not said what to do: the overview shows what it
    // can, and the status says that nothing ran.
    if (invocation.command == Command::kNone) {
        std::fputs(HelpText(Command::kNone).c_str(), stdout);
        return 2;
    }
    return RowOf(invocation.command).run(invocation);
}

}  // namespace morvane::cli
