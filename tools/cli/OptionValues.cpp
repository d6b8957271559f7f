/*
 * Checks option values and stores them in the invocation, or fills `error` with a message that
 * quotes the value and says what would be accepted. The Read functions turn text into numbers or
 * list positions for the setter templates in the header, while the others write their fields
 * themselves. Numeric values pass a strict digit check before conversion, and a refused number
 * leaves its output as it was. The Take functions handle arguments that are no option and accept
 * one each.
 */
#include "cli/OptionValues.h"

#include <algorithm>
#include <charconv>

#include "common/ChoiceList.h"
#include "port/CSerialPort.h"

namespace morvane::cli {
namespace {

using tool::Excerpt;

bool IsPlainDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digit test comes first and refuses empty text, signs and spaces. from_chars then reports
// overflow, as for 18446744073709551616, one past the 64-bit limit. Leading zeros are accepted, so
// "007" is 7.
bool ParseWholeNumber(std::string_view text, uint64_t lowest, uint64_t highest, uint64_t* value) {
    uint64_t parsed = 0;
    if (!IsPlainDigits(text)) return false;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (status != std::errc() || end != text.data() + text.size() || parsed < lowest || parsed > highest) return false;
    *value = parsed;
    return true;
}

std::string Refusal(const OptionRow& row, std::string_view value, const std::string& wanted) {
    return "bad " + std::string(row.name) + " " + Excerpt(value) + ": give " + wanted;
}

// Milliseconds as the user writes seconds: 1 is "0.001", 3600000 "3600".
std::string SecondsText(uint64_t milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    if (milliseconds % 1000 == 0) return text;
    // Adding 1000 keeps the leading zeros: 1 becomes "1001", then "001". Trailing zeros go next,
    // so 500 gives "5" and the text "0.5". The remainder is not zero here, so a digit is left.
    std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return text + "." + fraction;
}

}  // namespace

bool ReadCount(const OptionRow& row, std::string_view value, uint64_t* count, std::string* error) {
    if (ParseWholeNumber(value, row.lowest, row.highest, count)) return true;
    *error =
        Refusal(row, value,
                std::string(row.expected) + " " + std::to_string(row.lowest) + " to " + std::to_string(row.highest));
    return false;
}

bool ReadSeconds(const OptionRow& row, std::string_view value, uint64_t* milliseconds, std::string* error) {
    const size_t point = value.find('.');
    const std::string_view whole = value.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
    uint64_t total = 0;
    // Both sides of a point need digits, so "2." and ".5" are refused. Seven whole digits and
    // three decimals make at most ten digits, which cannot overflow the 64-bit total.
    const bool good = IsPlainDigits(whole) && (point == std::string_view::npos || IsPlainDigits(fraction)) &&
                      fraction.size() <= 3 && whole.size() <= 7;
    for (size_t i = 0; good && i < whole.size(); ++i) total = total * 10 + static_cast<uint64_t>(whole[i] - '0');
    // Exactly three decimals are taken, with zeros for those not given: "0.5" adds 5, 0 and 0 and
    // makes 500, and "2" makes 2000.
    for (size_t i = 0; good && i < 3; ++i) {
        total = total * 10 + static_cast<uint64_t>(i < fraction.size() ? fraction[i] - '0' : 0);
    }
    if (good && total >= row.lowest && total <= row.highest) {
        *milliseconds = total;
        return true;
    }
    *error = Refusal(row, value,
                     "seconds in plain decimal from " + SecondsText(row.lowest) + " to " + SecondsText(row.highest) +
                         ", such as 2 or 0.5");
    return false;
}

bool ReadBytes(const OptionRow& row, std::string_view value, uint64_t* bytes, std::string* error) {
    std::string_view number = value;
    uint64_t unit = 1;
    if (!number.empty()) {
        const char suffix = number.back();
        // Only capital K, M and G are units. Any other last character stays in the number, where
        // the digit check refuses it unless it is a digit.
        unit = suffix == 'K' ? 1ull << 10 : suffix == 'M' ? 1ull << 20 : suffix == 'G' ? 1ull << 30 : 1;
        if (unit != 1) number.remove_suffix(1);
    }
    uint64_t count = 0;
    // Dividing the upper limit by the unit bounds the count before the multiplication, so count *
    // unit can neither overflow nor pass row.highest. "64M" gives 64 * 1048576 = 67108864, while
    // "K" alone leaves no digits and is refused.
    if (!ParseWholeNumber(number, row.lowest, row.highest / unit, &count)) {
        *error = Refusal(row, value,
                         "bytes from " + std::to_string(row.lowest) + " to " + std::to_string(row.highest) +
                             ", or with K, M or G (64M)");
        return false;
    }
    *bytes = count * unit;
    return true;
}

// The match is exact, case included, and the result is the word's position, so an enum set from it
// must keep the list's order. A row without a word list refuses every value.
bool ReadChoice(const OptionRow& row, std::string_view value, size_t* choice, std::string* error) {
    const std::vector<std::string> words =
        row.completion.words != nullptr ? row.completion.words->words() : std::vector<std::string>();
    const auto found = std::find(words.begin(), words.end(), value);
    if (found != words.end()) {
        *choice = static_cast<size_t>(found - words.begin());
        return true;
    }
    *error = Refusal(row, value, tool::ChoiceList(words));
    return false;
}

bool AddTarget(TargetKind kind, std::string_view address, Invocation* out) {
    std::vector<TargetRequest>& requests = out->targets.requests;
    // The number is taken from the size before the push, so the first target gets 1 and the order
    // on the command line is kept.
    requests.push_back({kind, std::string(address), 0, requests.size() + 1});
    return true;
}

bool SetTargetsFile(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    // A non-empty name marks that a file was already given; a second one is an error rather than a
    // silent replacement.
    if (!out->targets.file.empty()) {
        *error = std::string(row.name) + " is given twice; put the whole fleet in one file";
        return false;
    }
    out->targets.file = value;
    return true;
}

bool AddEmulated(const OptionRow&, std::string_view value, Invocation* out, std::string*) {
    out->ui.emulate.emplace_back(value);
    return true;
}

bool SetBaud(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    // The limits come from the serial port code and not from the row, so the message names what
    // this system supports.
    const tool::BaudRange range = tool::SupportedBaudRange();
    uint64_t baud = 0;
    // The range test runs first, so a huge number is refused before it is narrowed to 32 bits.
    // Being in range is not enough: the rate itself must also be supported.
    if (ParseWholeNumber(value, range.slowest, range.fastest, &baud) && tool::IsSupportedBaud(uint32_t(baud))) {
        out->link.baud = uint32_t(baud);
        return true;
    }
    *error = Refusal(row, value,
                     "a rate a serial line takes, in plain digits from " + std::to_string(range.slowest) + " to " +
                         std::to_string(range.fastest) + ", such as 9600 or 115200");
    return false;
}

bool SetSetting(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    vp::ProfileSetting setting;
    std::string why;
    // Parsed into a local first, so a bad setting adds nothing to the list. Good ones are kept in
    // the order given.
    if (!vp::ParseProfileSetting(value, &setting, &why)) {
        *error = "bad " + std::string(row.name) + " " + Excerpt(value) + ": " + why;
        return false;
    }
    out->printer.settings.push_back(std::move(setting));
    return true;
}

bool ReadFault(vp::FaultSet faults, const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    std::string why;
    // The parser works directly on the invocation's fault set, so repeated options all reach the
    // same set. `faults` is the set the option's row was made for.
    if (vp::ParseFault(value, &out->printer.faults, &why, faults)) return true;
    *error = "bad " + std::string(row.name) + " " + Excerpt(value) + ": " + why;
    return false;
}

bool TakeDrawerNumber(const std::string& argument, Invocation* out, std::string* error) {
    // A negative drawer means none was given yet, so the field must start below zero. This comes
    // before the value check: a second argument is called unexpected even when it is 0 or 1.
    if (out->test.drawer >= 0) {
        *error = "unexpected argument " + Excerpt(argument);
        return false;
    }
    if (argument != "0" && argument != "1") {
        *error = "bad drawer " + Excerpt(argument) + ": give 0 or 1";
        return false;
    }
    // The check above leaves just "0" or "1", so the single character gives the number.
    out->test.drawer = argument[0] - '0';
    return true;
}

bool TakeCaptureFile(const std::string& argument, Invocation* out, std::string* error) {
    // An empty name means no capture file yet; a second argument is refused and the first one
    // kept.
    if (!out->capture.file.empty()) {
        *error = "unexpected argument " + Excerpt(argument);
        return false;
    }
    out->capture.file = argument;
    return true;
}

}  // namespace morvane::cli
