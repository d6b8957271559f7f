// Writes the bash completion of the morvane command: TEMPLATE with its line
// "@TABLES@" replaced by the command's tables in bash, so that the
// completion offers what the parser takes.
//
//   morvane_make_completion TEMPLATE OUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "cli/CommandTable.h"

namespace {

using namespace morvane::cli;

// The key of what comes before the command; bash takes no empty key.
const std::string kBeforeCommand = "morvane";

// The words go between double quotes and inside a bash array; a character
// that means something there would make the completion run it.
bool SafeInBash(const std::string& text) { return text.find_first_of("\"$`\\[]'\n") == std::string::npos; }

std::string Join(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// "FORM KIND [ARGUMENT]", as _morvane_value reads it.
std::string ValueEntry(const std::string& form, const ValueCompletion& completion) {
    // The first word says how the value is given, the second how it completes. For kWords the
    // third is the name of a list, which the script finds as the variable _morvane_NAME, so
    // AddList has to be called for the same completion.
    switch (completion.kind) {
    case Completion::kText: return form + " text";
    case Completion::kFile:
        return form + " file" + (completion.extension.empty() ? "" : " " + std::string(completion.extension));
    case Completion::kDirectory: return form + " directory";
    case Completion::kLibrary: return form + " library";
    case Completion::kListed: return form + " listed";
    case Completion::kWords: return form + " words " + std::string(completion.words->name);
    }
    return form + " text";
}

std::string FormName(ValueForm form) {
    switch (form) {
    case ValueForm::kRequired: return "required";
    case ValueForm::kAttachedOnly: return "attached";
    case ValueForm::kUsbId: return "optional";
    // Not reached from AddCommand, which skips options without a value before it asks for the
    // form.
    case ValueForm::kNone: break;
    }
    return "";
}

// Collects the tables in maps and then writes them as bash. The maps are sorted by key, so the
// same tables give the same text on each run.
class CTables {
public:
    std::string Bash() {
        for (const CommandRow& row : CommandRows()) AddCommand(row.command, std::string(row.name));
        AddCommand(Command::kNone, kBeforeCommand);
        std::string commandNames;
        for (const CommandRow& row : CommandRows()) commandNames += std::string(row.name) + " ";
        // Each name brings its own trailing space, so "help" can follow directly. The names are
        // checked for bash when Array writes them as keys of the options table.
        std::string text = "_morvane_commands=\"" + commandNames + "help\"\n";
        for (const auto& [name, words] : lists) text += "_morvane_" + name + "=\"" + Join(words) + "\"\n";
        text += "# The options each command takes after its name, and those before any.\n";
        text += Array("_morvane_options", options);
        text += "# How each option's value is given and completed, by command and option.\n";
        text += Array("_morvane_values", values);
        text += "# How the arguments that are no option complete.\n";
        text += Array("_morvane_arguments", arguments);
        return text;
    }

    // Means something only after Bash(), which makes the checks while it collects and writes.
    bool Safe() const { return safe; }

private:
    void AddCommand(Command command, const std::string& name) {
        std::vector<std::string> names;
        for (const OptionRow& row : OptionRows()) {
            if (!Takes(row, command)) continue;
            names.emplace_back(row.name);
            // Offered both bare and with "=", as the value can only be attached to the name.
            if (row.form == ValueForm::kAttachedOnly) names.push_back(std::string(row.name) + "=");
            // An option without a value is offered by name but gets no entry in the values table,
            // so this comes after the name is added.
            if (row.form == ValueForm::kNone) continue;
            const std::string entry = ValueEntry(FormName(row.form), row.completion);
            values[name + " " + std::string(row.name)] = entry;
            // The short name shares the entry, so its value completes too, although only the long
            // name is offered in the options list.
            if (!row.shortName.empty()) values[name + " " + std::string(row.shortName)] = entry;
            AddList(row.completion);
        }
        options[name] = Join(names);
        // Command::kNone stands for what comes before a command and has no row to look up.
        const CommandRow* commandRow = command == Command::kNone ? nullptr : &RowOf(command);
        if (commandRow != nullptr && commandRow->takeArgument != nullptr) {
            arguments[name] = ValueEntry("argument", commandRow->argumentCompletion);
            AddList(commandRow->argumentCompletion);
        }
    }

    void AddList(const ValueCompletion& completion) {
        if (completion.kind != Completion::kWords) return;
        std::vector<std::string> words = completion.words->words();
        // Join separates words by spaces, so a word with a space inside would be read back as two.
        for (const std::string& word : words) safe = safe && SafeInBash(word) && word.find(' ') == std::string::npos;
        // Options that share a list store it again under the same name, so it is written once.
        lists[std::string(completion.words->name)] = std::move(words);
    }

    std::string Array(const std::string& name, const std::map<std::string, std::string>& entries) {
        // Global: bash-completion sources this file inside a function when
        // it loads it on demand.
        std::string text = "declare -gA " + name + "=(\n";
        for (const auto& [key, value] : entries) {
            // A bad entry still goes into the text; main asks Safe() before it uses any of it.
            safe = safe && SafeInBash(key) && SafeInBash(value);
            text += "    [\"" + key + "\"]=\"" + value + "\"\n";
        }
        return text + ")\n";
    }

    std::map<std::string, std::vector<std::string>> lists;
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> arguments;
    // Each check is and-ed in, so one failure keeps this false for good.
    bool safe = true;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: morvane_make_completion TEMPLATE OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "morvane_make_completion: cannot read " << argv[1] << "\n";
        return 1;
    }
    CTables tables;
    const std::string bash = tables.Bash();
    if (!tables.Safe()) {
        std::cerr << "morvane_make_completion: a name in the command's tables cannot be written into bash as it is\n";
        return 1;
    }
    // Put together in memory, so a template without the tables line leaves OUT untouched.
    std::ostringstream out;
    bool replaced = false;
    for (std::string line; std::getline(in, line);) {
        // The whole line must match; with a space before or after it, it is copied as ordinary
        // text. The tables end in their own newline, so none is added.
        if (line == "@TABLES@") {
            out << bash;
            replaced = true;
        } else {
            out << line << "\n";
        }
    }
    if (!replaced) {
        std::cerr << "morvane_make_completion: " << argv[1] << " has no @TABLES@ line\n";
        return 1;
    }
    // Written next to OUT and renamed over it, so that a failed write does not leave half a script
    // under the final name.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream file(temporary, std::ios::trunc);
    file << out.str();
    file.close();
    // Tested after close, which flushes, so this one check covers a failed open, write or flush.
    // The rename is not tried when any of these failed.
    if (!file || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "morvane_make_completion: cannot write " << argv[2] << "\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
