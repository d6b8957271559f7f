/*
 * Builds the help texts from the command and option tables, so a row added there shows up without
 * a change here. HelpText picks either the overview or one command's page; both gather their
 * options through OptionItems and lay out each entry with HelpItem. All of it returns strings, and
 * nothing is printed here.
 */
#include "cli/HelpText.h"

#include <algorithm>

#include "cli/CommandTable.h"

namespace morvane::cli {
namespace {

// "-q, --quiet", "--timeout SECONDS", "--virtual[=PROFILE]".
std::string OptionTerm(const OptionRow& row) {
    std::string term =
        row.shortName.empty() ? std::string(row.name) : std::string(row.shortName) + ", " + std::string(row.name);
    const std::string value(row.valueName);
    switch (row.form) {
    case ValueForm::kNone: break;
    case ValueForm::kRequired: term += " " + value; break;
    case ValueForm::kAttachedOnly: term += "[=" + value + "]"; break;
    case ValueForm::kUsbId: term += " [" + value + "]"; break;
    }
    return term;
}

std::string OptionItem(const OptionRow& row) {
    // Some options add a list made at run time to their fixed help words.
    const std::string description = std::string(row.help) + (row.helpList != nullptr ? row.helpList() : "");
    // Link settings are set in by four more columns than other options.
    return HelpItem(OptionTerm(row), description, row.group == HelpGroup::kLinkSettings ? 6 : 2);
}

// An option is listed under the first of its command's sections that holds
// its group.
size_t SectionOf(const CommandRow& command, HelpGroup group) {
    // A section's groups are a set of bits, so one section can hold several groups.
    const auto holds = [group](const HelpSection& section) { return (section.groups & Groups(group)) != 0; };
    // If no section holds the group, this is the number of sections, which equals no valid index,
    // and the option is left off the page.
    return static_cast<size_t>(std::find_if(command.sections.begin(), command.sections.end(), holds) -
                               command.sections.begin());
}

std::string OptionItems(Command command, size_t section) {
    std::string items;
    for (const OptionRow& row : OptionRows()) {
        // An option without help words stays out of every list, though the command takes it.
        if (!Takes(row, command) || row.help.empty()) continue;
        // Command::kNone is not divided into sections, so its options are all listed and the
        // section number is ignored.
        if (command != Command::kNone && SectionOf(RowOf(command), row.group) != section) continue;
        items += OptionItem(row);
    }
    return items;
}

std::string Overview() {
    std::string text =
        "Usage: morvane COMMAND [OPTIONS]   (morvane COMMAND --help for more)\n"
        "Runs the receipt printer hardware tests of the morvane library.\n\n"
        "Commands:\n";
    for (const CommandRow& row : CommandRows()) text += HelpItem(row.name, row.summary);
    return text + "Options (before the command):\n" + OptionItems(Command::kNone, 0);
}

}  // namespace

// A term that leaves no two spaces before column 24 has its description
// start on the next line, so every list lines up alike and manpage.sh tells
// term from text.
std::string HelpItem(std::string_view term, std::string_view description, size_t indent) {
    constexpr size_t kColumn = 24;
    constexpr size_t kWidth = 96;
    std::string text = std::string(indent, ' ') + std::string(term);
    // With an indent of 2, a term of 20 characters just fits (22 + 2 = 24); one of 21 moves its
    // description to the next line.
    if (text.size() + 2 > kColumn) {
        text += "\n" + std::string(kColumn, ' ');
    } else {
        text.resize(kColumn, ' ');
    }
    size_t lineLength = kColumn;
    for (size_t at = 0, end = 0; at < description.size(); at = end + 1) {
        // The last word has no space after it, so the end is capped at the length of the
        // description.
        end = std::min(description.find(' ', at), description.size());
        const std::string_view word = description.substr(at, end - at);
        // The space before the word counts too: at length 90 a word of 5 ends at 96 and stays, one
        // of 6 wraps. A word is not split, even if it is wider than the column.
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

std::string HelpText(Command command) {
    if (command == Command::kNone) return Overview();
    const CommandRow& row = RowOf(command);
    std::string text = "Usage: morvane " + std::string(row.name) + " " + std::string(row.usage) + "\n" +
                       std::string(row.description) + "\n";
    for (size_t section = 0; section < row.sections.size(); ++section) {
        const std::string items = OptionItems(command, section);
        // A section whose options are all left out loses its heading as well.
        if (!items.empty()) text += std::string(row.sections[section].heading) + "\n" + items;
    }
    return text + std::string(row.closing);
}

}  // namespace morvane::cli
