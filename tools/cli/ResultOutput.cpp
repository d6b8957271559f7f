/*
 * Turns a target's test result, a found printer or a doctor's report into text for a person or one
 * JSON object for a program. Each text or JSON builder fills a string and returns it; only the two
 * Write functions touch a stream. The word a headline opens with is worked out first, by WordOf or
 * DoctorWord, and then indexes one table for its spelling and colour, so text and JSON agree. Text
 * from outside is made printable on its way to a terminal, while JSON takes it raw and escapes it
 * once.
 */
#include "cli/ResultOutput.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli/Json.h"
#include "cli/ResultTable.h"
#include "cli/ShownText.h"
#include "common/Printable.h"
#include "morvane/morvane.h"

namespace morvane::cli {
namespace {

// The JSON verdict, which unlike the headline's word does not tell a pass with warnings from a
// clean one. A value outside the enum falls out of the switch and reads as "fail", so it can't
// pass for a success.
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::kPass: return "pass";
    case Verdict::kFail: return "fail";
    case Verdict::kUnconfirmed: return "unconfirmed";
    case Verdict::kInterrupted: return "interrupted";
    }
    return "fail";
}

// The terminal's colour of each headline word: green, yellow, red,
// magenta, blue.
struct WordStyle {
    HeadlineWord word;
    const char* text;
    const char* name;  // as a count names it
    const char* colour;
};

// Indexed directly by HeadlineWord's value, so the rows must stand in the enum's order. Each
// colour sequence also sets bold, and kColourEnd clears both.
constexpr WordStyle kWords[] = {
    {HeadlineWord::kPass, "PASS", "pass", "\033[1;32m"},
    {HeadlineWord::kWarn, "WARN", "warn", "\033[1;33m"},
    {HeadlineWord::kFail, "FAIL", "fail", "\033[1;31m"},
    {HeadlineWord::kUnconfirmed, "UNCONFIRMED", "unconfirmed", "\033[1;35m"},
    {HeadlineWord::kInterrupted, "INTERRUPTED", "interrupted", "\033[1;34m"},
};
constexpr char kColourEnd[] = "\033[0m";

// Runs at compile time and compares each row's word with its position. With the warn row moved
// above the pass row, index 0 would hold kWarn and the build would stop, instead of passes being
// printed as WARN.
constexpr bool WordsInOrder() {
    for (size_t i = 0; i < std::size(kWords); ++i) {
        if (static_cast<size_t>(kWords[i].word) != i) return false;
    }
    return true;
}
static_assert(WordsInOrder(), "one row per headline word, in HeadlineWord's order");

const char* LevelName(bool high) { return high ? "high" : "low"; }

// Three states: unset gives null, else the quoted level. The drawerHigh of a printer status is a
// plain flag, so it arrives here set and is never null; the readings before and after a kick can
// be.
void AppendJsonLevel(std::string* out, const std::optional<bool>& high) {
    if (!high) {
        out->append("null");
    } else {
        out->append(*high ? "\"high\"" : "\"low\"");
    }
}

// Keeps "not known" apart from "no": an unset flag is null, not false.
void AppendJsonFlag(std::string* out, const std::optional<bool>& flag) {
    if (!flag) {
        out->append("null");
    } else {
        AppendFlag(out, *flag);
    }
}

// Two digits, the high half first: 26 is 1 and 10, so it gives 0x1A. The array has no terminating
// zero, which is why its size is passed to append.
void AppendHexByte(std::string* out, uint8_t byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const char text[] = {'0', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    out->append(text, sizeof text);
}

// What a passed test came to, in a few words.
const char* PassWords(const TargetResult& result) {
    switch (result.test) {
    case Command::kPrint: return "the printer took the page and reports no problem";
    case Command::kDrawer: return "the printer took the drawer kick and the drawer opened";
    default: return "the printer is online and reports no problem";
    }
}

// The cause the headline names: the first problem, else the first warning.
const Finding* HeadlineCause(const std::vector<Finding>& problems, const TargetResult& result) {
    // The pointer leads into one of the two vectors, so it is good only while both live and stay
    // unchanged. Null means there is neither a problem nor a warning.
    if (!problems.empty()) return &problems.front();
    if (!result.warnings.empty()) return &result.warnings.front();
    return nullptr;
}

// Text from outside goes to a terminal as Printable shows it; JSON escapes
// it by its own rules.
void AppendOutside(std::string* out, std::string_view text, bool shown) {
    // Callers pass true for a terminal and false where the whole string is escaped as JSON
    // afterwards; doing both would put Printable's changes into the JSON value.
    if (shown) {
        out->append(tool::Printable(text));
    } else {
        out->append(text);
    }
}

// Writes the headline after its word, so that ResultText can put the coloured word before it and
// ResultJson can keep the word in a field of its own. The caller passes in the problems it has
// already worked out, so headline and details rest on the same list.
void AppendHeadline(std::string* out, const TargetResult& result, const std::vector<Finding>& problems, bool shown) {
    AppendOutside(out, result.target, shown);
    if (result.simulated) out->append(" (simulated)");
    out->append(": ");
    const Finding* cause = HeadlineCause(problems, result);
    if (cause == nullptr) {
        out->append(PassWords(result));
        return;
    }
    // A cause titled "no reply" gives the target, then "no reply", then what to check, with colons
    // between. The finding's own full text is left to the detail lines.
    out->append(cause->cause->title);
    const std::string_view check = cause->Check();
    // A cause with nothing to check ends at its title, without a colon left hanging.
    if (!check.empty()) out->append(": ").append(check);
}

// Text only, so outside text is made printable here without a flag. The cause's code in brackets
// is the same one ResultJson lists under "causes", which lets a verbose line be matched to the
// JSON.
void AppendFindingLines(std::string* out, const char* label, const std::vector<Finding>& findings, bool verbose) {
    for (const Finding& finding : findings) {
        out->append("  ").append(label).append(": ");
        AppendOutside(out, finding.Text(), true);
        if (verbose) out->append(" [").append(finding.cause->code).append("]");
        out->push_back('\n');
    }
}

void AppendStatusLine(std::string* out, const TargetResult& result) {
    // Read without a test, so the caller must have made sure that the status is there.
    const PrinterStatus& status = *result.printerStatus;
    out->append("  printer status: ").append(status.online ? "online" : "offline");
    // Which level means open depends on the drawer; the drawer test's own
    // line says it where the kick showed it.
    if (result.test != Command::kDrawer) out->append(", drawer sensor ").append(LevelName(status.drawerHigh));
    out->append(" (status bytes ");
    for (size_t i = 0; i < status.bytes.size(); ++i) {
        // The separator goes before every byte but the first, so two bytes read as 0x12 0x1A with
        // no space before the closing bracket.
        if (i != 0) out->push_back(' ');
        AppendHexByte(out, status.bytes[i]);
    }
    out->append(")\n");
}

void AppendSensorLine(std::string* out, const DrawerSensorReading& sensor) {
    // Unset means the two readings can't be compared. Where it is set, both readings are taken to
    // be there, and the two branches below read them without a test.
    const std::optional<bool> changed = sensor.Changed();
    out->append("  drawer sensor: ");
    if (!changed) {
        out->append("not readable");
        // Names the side that is missing and, in brackets, the one that was read. With only a high
        // reading before the kick, the line is "not readable after the kick (high before it)";
        // with neither reading it stops at "not readable".
        if (sensor.before) out->append(" after the kick (").append(LevelName(*sensor.before)).append(" before it)");
        if (sensor.after) out->append(" before the kick (").append(LevelName(*sensor.after)).append(" after it)");
        out->push_back('\n');
    } else if (*changed) {
        // A kick opens a drawer: the level it left is the open one.
        out->append("changed, so the drawer opened: closed before the kick (");
        out->append(LevelName(*sensor.before)).append("), open after it (").append(LevelName(*sensor.after));
        out->append(")\n");
    } else {
        // One level stands for both, as they are equal. An unchanged sensor has several
        // explanations, so the line lists them and does not call it a failure.
        out->append("unchanged, ").append(LevelName(*sensor.before));
        out->append(" before and after the kick (no drawer, one without a sensor, or it did not open)\n");
    }
}

void AppendGrouped(std::string* out, uint64_t number) { out->append(GroupedNumber(number)); }

// The verbose tail, for example "sent 1,234 bytes, received 4 in 0.512 s; progress 0 50 100". The
// progress part is dropped when no step was reported.
void AppendVerboseLines(std::string* out, const TargetResult& result) {
    out->append("  sent ");
    AppendGrouped(out, result.bytesSent);
    out->append(" bytes, received ");
    AppendGrouped(out, result.bytesReceived);
    out->append(" in ");
    AppendFixed(out, result.seconds, 3);
    out->append(" s");
    if (!result.progress.empty()) {
        out->append("; progress");
        for (const int32_t percent : result.progress) {
            out->push_back(' ');
            AppendDecimal(out, static_cast<int64_t>(percent));
        }
    }
    out->push_back('\n');
}

void AppendLibraryLine(std::string* out, const TargetResult& result) {
    // DescribeResult gives a row for any code, so there is nothing to test here. A code the table
    // does not know still shows its own number, followed by UNKNOWN.
    const ResultInfo& info = DescribeResult(result.code);
    out->append("  library: ");
    AppendDecimal(out, static_cast<int64_t>(result.code));
    out->push_back(' ');
    out->append(info.name).append(": ").append(info.cause.sentence).push_back('\n');
}

// An empty list gives [], so a reader can count on an array for both problems and warnings.
void AppendFindingsJson(std::string* out, const std::vector<Finding>& findings) {
    out->push_back('[');
    for (size_t i = 0; i < findings.size(); ++i) {
        if (i != 0) out->push_back(',');
        AppendJsonString(out, findings[i].Text());
    }
    out->push_back(']');
}

void AppendStatusJson(std::string* out, const std::optional<PrinterStatus>& status) {
    if (!status) {
        out->append("null");
        return;
    }
    out->push_back('{');
    // Each field writes its comma after itself. That is sound only because drawerSensor follows
    // without condition, so a field made optional there would leave a stray comma.
    for (const StatusField& field : StatusFields(*status)) {
        out->push_back('"');
        out->append(field.key).append("\":");
        AppendFlag(out, field.value);
        out->push_back(',');
    }
    out->append("\"drawerSensor\":");
    AppendJsonLevel(out, status->drawerHigh);
    out->append(",\"statusBytes\":[");
    for (size_t i = 0; i < status->bytes.size(); ++i) {
        if (i != 0) out->push_back(',');
        // JSON has no hexadecimal numbers, so the bytes are decimal here: the 0x1A of the text
        // line is 26.
        AppendDecimal(out, uint64_t{status->bytes[i]});
    }
    out->append("]}");
}

void AppendSensorJson(std::string* out, const std::optional<DrawerSensorReading>& sensor) {
    if (!sensor) {
        out->append("null");
        return;
    }
    out->append("{\"before\":");
    AppendJsonLevel(out, sensor->before);
    out->append(",\"after\":");
    AppendJsonLevel(out, sensor->after);
    out->append(",\"changed\":");
    AppendJsonFlag(out, sensor->Changed());
    out->push_back('}');
}

}  // namespace

// Warnings matter only to a pass: a failed or unconfirmed result keeps its word however many it
// has. The last case leaves the switch so that the function returns a value on every path.
HeadlineWord WordOf(const TargetResult& result) {
    switch (result.Judge()) {
    case Verdict::kPass: return result.warnings.empty() ? HeadlineWord::kPass : HeadlineWord::kWarn;
    case Verdict::kFail: return HeadlineWord::kFail;
    case Verdict::kUnconfirmed: return HeadlineWord::kUnconfirmed;
    case Verdict::kInterrupted: break;
    }
    return HeadlineWord::kInterrupted;
}

const char* WordText(HeadlineWord word) { return kWords[static_cast<size_t>(word)].text; }

const char* WordName(HeadlineWord word) { return kWords[static_cast<size_t>(word)].name; }

// Line order is fixed: headline, problems, warnings, then what is known of the library, the
// drawer, the page and the printer. A line whose fact is missing is left out, so a plain pass can
// be the headline alone.
std::string ResultText(const TargetResult& result, TextStyle style) {
    const std::vector<Finding> problems = Problems(result);
    const WordStyle& word = kWords[static_cast<size_t>(WordOf(result))];
    std::string text;
    text.reserve(512);
    // The colour wraps the word alone and ends before the space, so the rest of the line keeps the
    // terminal's own colours.
    if (style.colour) text.append(word.colour);
    text.append(word.text);
    if (style.colour) text.append(kColourEnd);
    text.push_back(' ');
    AppendHeadline(&text, result, problems, true);
    text.push_back('\n');
    AppendFindingLines(&text, "problem", problems, style.verbose);
    AppendFindingLines(&text, "warning", result.warnings, style.verbose);
    // The library's code is shown only for a target that was opened and for tests other than
    // status. ResultJson writes null for its three result fields under the same condition, so
    // change both together.
    if (result.opened && result.test != Command::kStatus) AppendLibraryLine(&text, result);
    // Unset and empty differ: unset means there is nothing to say about kicks, while a set but
    // empty list means that the virtual printer watched and saw none, which gets a line of its
    // own.
    if (result.facts.drawerKicks) {
        for (const DrawerKickSeen& kick : *result.facts.drawerKicks) {
            text.append("  drawer kick seen on connector ");
            AppendDecimal(&text, static_cast<int64_t>(kick.connector));
            text.append(": on ");
            AppendDecimal(&text, uint64_t{kick.onMillis});
            text.append(" ms, off ");
            AppendDecimal(&text, uint64_t{kick.offMillis});
            text.append(" ms\n");
        }
        if (result.facts.drawerKicks->empty()) text.append("  the virtual printer saw no drawer kick\n");
    }
    if (result.facts.pagePath) {
        text.append("  page written to ");
        AppendOutside(&text, *result.facts.pagePath, true);
        text.push_back('\n');
    }
    if (result.printerStatus) AppendStatusLine(&text, result);
    if (result.drawerSensor && result.opened) AppendSensorLine(&text, *result.drawerSensor);
    if (result.simulated) text.append("  simulated: the built-in virtual printer; no real printer was tested\n");
    if (result.chosen) text.append("  chosen: the only receipt printer this machine has, as no target was given\n");
    if (style.verbose) AppendVerboseLines(&text, result);
    return text;
}

// Keys come in two kinds. Most are written every time, with null where nothing is known; "error",
// "pngError", "interrupted", "png" and "drawerKicks" appear only when there is something to put in
// them. A reader must test for those five.
std::string ResultJson(const TargetResult& result) {
    const std::vector<Finding> problems = Problems(result);
    std::string json;
    json.reserve(1024);
    json.append("{\"index\":");
    AppendDecimal(&json, uint64_t{result.index});
    json.append(",\"target\":");
    AppendJsonString(&json, result.target);
    json.append(",\"test\":");
    AppendJsonString(&json, CommandName(result.test));
    if (result.opened && result.test != Command::kStatus) {
        const ResultInfo& info = DescribeResult(result.code);
        json.append(",\"result\":");
        AppendDecimal(&json, static_cast<int64_t>(result.code));
        json.append(",\"resultName\":");
        AppendJsonString(&json, info.name);
        json.append(",\"meaning\":");
        AppendJsonString(&json, info.cause.sentence);
    } else {
        json.append(",\"result\":null,\"resultName\":null,\"meaning\":null");
    }
    // Separate from "result" and "verdict": it is the answer of Succeeded, not a comparison made
    // here.
    json.append(",\"success\":");
    AppendFlag(&json, result.Succeeded());
    json.append(",\"progress\":[");
    for (size_t i = 0; i < result.progress.size(); ++i) {
        if (i != 0) json.push_back(',');
        AppendDecimal(&json, static_cast<int64_t>(result.progress[i]));
    }
    json.append("],\"bytesSent\":");
    AppendDecimal(&json, result.bytesSent);
    json.append(",\"bytesReceived\":");
    AppendDecimal(&json, result.bytesReceived);
    json.append(",\"seconds\":");
    AppendFixed(&json, result.seconds, 3);
    if (!problems.empty()) {
        // Repeats the first entry of "problems", the same one the headline is built from. The key
        // is absent when there are no problems, even if there are warnings.
        json.append(",\"error\":");
        AppendJsonString(&json, problems.front().Text());
    }
    if (!result.facts.error.empty()) {
        json.append(",\"pngError\":");
        AppendJsonString(&json, result.facts.error);
    }
    if (!result.interruptedBy.empty()) {
        json.append(",\"interrupted\":");
        AppendJsonString(&json, result.interruptedBy);
    }
    if (result.facts.pagePath) {
        json.append(",\"png\":");
        AppendJsonString(&json, *result.facts.pagePath);
    }
    if (result.facts.drawerKicks) {
        json.append(",\"drawerKicks\":[");
        for (size_t i = 0; i < result.facts.drawerKicks->size(); ++i) {
            const DrawerKickSeen& kick = (*result.facts.drawerKicks)[i];
            json.append(i == 0 ? "{\"connector\":" : ",{\"connector\":");
            AppendDecimal(&json, static_cast<int64_t>(kick.connector));
            json.append(",\"onMillis\":");
            AppendDecimal(&json, uint64_t{kick.onMillis});
            json.append(",\"offMillis\":");
            AppendDecimal(&json, uint64_t{kick.offMillis});
            json.push_back('}');
        }
        json.push_back(']');
    }
    json.append(",\"verdict\":\"").append(VerdictName(result.Judge())).append("\",\"problems\":");
    AppendFindingsJson(&json, problems);
    json.append(",\"warnings\":");
    AppendFindingsJson(&json, result.warnings);
    // One code a problem, then one a warning, in the same order.
    json.append(",\"causes\":[");
    // Shared by both lists, so that a comma also falls between the last problem and the first
    // warning. With one of each, a flag per list would run the two strings together and break the
    // array.
    bool first = true;
    for (const std::vector<Finding>* findings : {&problems, &result.warnings}) {
        for (const Finding& finding : *findings) {
            if (!first) json.push_back(',');
            first = false;
            json.push_back('"');
            // Written between quotes without escaping, so a cause's code must hold no quote,
            // backslash or control character.
            json.append(finding.cause->code).push_back('"');
        }
    }
    json.append("],\"headline\":{\"word\":\"").append(WordText(WordOf(result))).append("\",\"text\":");
    std::string headline;
    // Built raw in its own string and then escaped whole, since the target in it comes from
    // outside.
    AppendHeadline(&headline, result, problems, false);
    AppendJsonString(&json, headline);
    json.append("},\"simulated\":");
    AppendFlag(&json, result.simulated);
    json.append(",\"confirmed\":");
    AppendJsonFlag(&json, result.confirmed);
    json.append(",\"printerStatus\":");
    AppendStatusJson(&json, result.printerStatus);
    json.append(",\"drawerSensor\":");
    AppendSensorJson(&json, result.drawerSensor);
    json.push_back('}');
    return json;
}

std::string GroupedNumber(size_t number) {
    // Room for the 20 digits of the largest 64-bit number and the ending zero.
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%zu", number);
    std::string grouped;
    for (int i = 0; i < length; ++i) {
        // A comma goes where the digits still to come are a multiple of three. For 1234567, seven
        // digits long, that is before index 1 (six left) and index 4 (three left). The test for
        // index 0 keeps 123456 from starting with a comma.
        if (i != 0 && (length - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

namespace {

const char* KindName(TargetKind kind) {
    switch (kind) {
    case TargetKind::kUsb: return "usb";
    case TargetKind::kDevice: return "device";
    case TargetKind::kSerial: return "serial";
    case TargetKind::kTcp: return "tcp";
    case TargetKind::kVirtual: break;
    }
    return "virtual";
}

// Two hex digits and a word for the classes 7 and 255: "07 printer", "ff vendor", and plain "03"
// for 3. The mask keeps the number to two digits; FoundJson gives the class as a plain decimal
// number instead.
std::string ClassName(int interfaceClass) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(interfaceClass & 0xFF));
    return std::string(hex) + (interfaceClass == 7 ? " printer" : interfaceClass == 0xFF ? " vendor" : "");
}

const char* CheckVerdictName(CheckVerdict verdict) {
    switch (verdict) {
    case CheckVerdict::kPass: return "pass";
    case CheckVerdict::kFail: return "fail";
    case CheckVerdict::kNote: break;
    }
    return "note";
}

// For facts a printer may not have: an empty text becomes null, so a reader does not have to treat
// "" as missing. Fields written with JsonString directly stay strings even when empty.
std::string JsonOptional(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

// Writes the text as it is given; WriteFound passes a printer that has been through Shown, and
// another caller writing to a terminal must do so too.
std::string FoundText(const FoundPrinter& printer) {
    std::string text = printer.target + "  " + KindName(printer.kind);
    if (printer.usb) {
        const UsbFacts& usb = *printer.usb;
        text += " " + usb.id;
        // With neither maker nor product the quotes are left out altogether, not printed empty.
        if (!usb.maker.empty() || !usb.product.empty())
            text += " \"" + usb.maker + (usb.maker.empty() ? "" : " ") + usb.product + "\"";
        if (!usb.serial.empty()) text += ", serial " + usb.serial;
        text += ", interface class " + ClassName(usb.interfaceClass) + (usb.bidirectional ? ", two-way" : ", one-way");
    }
    // A TCP target has no driver or device path to report, so it tells whether the port answered.
    // Every other kind, the virtual one included, takes this branch. An unset mayOpen or answers
    // counts as no.
    if (printer.kind != TargetKind::kTcp) {
        text += ", " + (printer.driver.empty() ? std::string("no kernel driver") : "driver " + printer.driver);
        text +=
            printer.mayOpen.value_or(false) ? ", you may open it" : ", you may not open it (morvane doctor says why)";
        text += " (" + printer.path + ")";
    } else {
        text += printer.answers.value_or(false) ? ", port open" : ", no answer: " + printer.error;
    }
    return text + "\n";
}

std::string FoundJson(const FoundPrinter& printer) {
    std::string json = "{\"kind\":" + JsonString(KindName(printer.kind)) + ",\"target\":" + JsonString(printer.target) +
                       ",\"targetsLine\":" + JsonOptional(printer.targetsLine) +
                       ",\"path\":" + JsonString(printer.path);
    if (printer.usb) {
        const UsbFacts& usb = *printer.usb;
        json += ",\"id\":" + JsonString(usb.id) + ",\"maker\":" + JsonOptional(usb.maker) +
                ",\"product\":" + JsonOptional(usb.product) + ",\"serial\":" + JsonOptional(usb.serial) +
                ",\"interfaceClass\":" + std::to_string(usb.interfaceClass) +
                ",\"bidirectional\":" + (usb.bidirectional ? "true" : "false");
    }
    // The same split as in FoundText: "driver" and "mayOpen" for local kinds, "answers" for TCP,
    // so a reader should look at "kind" first. "error" is there only when it has text.
    if (printer.kind != TargetKind::kTcp) {
        json += ",\"driver\":" + JsonOptional(printer.driver);
        json += std::string(",\"mayOpen\":") + (printer.mayOpen.value_or(false) ? "true" : "false");
    } else {
        json += std::string(",\"answers\":") + (printer.answers.value_or(false) ? "true" : "false");
        if (!printer.error.empty()) json += ",\"error\":" + JsonString(printer.error);
    }
    return json + "}";
}

void WriteFound(const FoundPrinter& printer, bool json, std::FILE* out) {
    // The text already ends in a newline and the JSON does not, so one is added to the JSON alone.
    // Only the text goes through Shown; the JSON is built from the printer as found.
    std::fputs((json ? FoundJson(printer) + "\n" : FoundText(Shown(printer))).c_str(), out);
}

const DoctorCheck* HeadlineCheck(const DoctorReport& report) {
    // The verdict is the outer loop, so a failure late in the list wins over a note before it. A
    // failure counts even without a cause; a note counts only with one, which is what makes it a
    // warning and not mere information. The pointer leads into the report and lives no longer than
    // its checks.
    for (const CheckVerdict verdict : {CheckVerdict::kFail, CheckVerdict::kNote}) {
        for (const DoctorCheck& check : report.checks) {
            if (check.verdict == verdict && (check.cause != nullptr || verdict == CheckVerdict::kFail)) return &check;
        }
    }
    return nullptr;
}

namespace {

void AppendDoctorHeadline(std::string* out, const DoctorReport& report, bool shown) {
    AppendOutside(out, report.target, shown);
    out->append(": ");
    const DoctorCheck* check = HeadlineCheck(report);
    if (check == nullptr) {
        out->append("the printer answers and reports no problem");
        return;
    }
    if (check->cause != nullptr) {
        out->append(check->cause->title);
    } else {
        // Only a failure can get here, as HeadlineCheck takes no note without a cause. The check's
        // name and detail stand in for the missing title.
        out->append(check->name).append(": ");
        AppendOutside(out, check->detail, shown);
    }
    const std::string& remedy = check->HeadlineRemedy();
    if (!remedy.empty()) {
        out->append(": ");
        AppendOutside(out, remedy, shown);
    }
}

}  // namespace

HeadlineWord DoctorWord(const DoctorReport& report) {
    // The order decides: a failed check is FAIL whether or not the printer answered, and an
    // unanswered printer with a warning is UNCONFIRMED, not WARN. Past these two tests no failure
    // is left, so a check named by HeadlineCheck must be a warning.
    if (report.Failed()) return HeadlineWord::kFail;
    // Nothing stands in the way, but only the printer's answer shows it works.
    if (!report.answered) return HeadlineWord::kUnconfirmed;
    return HeadlineCheck(report) != nullptr ? HeadlineWord::kWarn : HeadlineWord::kPass;
}

std::string DoctorText(const DoctorReport& report, TextStyle style) {
    const WordStyle& word = kWords[static_cast<size_t>(DoctorWord(report))];
    std::string text;
    if (style.colour) text.append(word.colour);
    text.append(word.text);
    if (style.colour) text.append(kColourEnd);
    text.push_back(' ');
    // Passes false because WriteDoctor hands over a report that has already been through Shown.
    // The check lines below rely on this too.
    AppendDoctorHeadline(&text, report, false);
    text.push_back('\n');
    for (const DoctorCheck& check : report.checks) {
        // The tags are all four characters wide, "ok" being padded, so the check names line up in
        // column nine.
        text += std::string("  ") +
                (check.verdict == CheckVerdict::kFail   ? "FAIL"
                 : check.verdict == CheckVerdict::kPass ? "ok  "
                                                        : "note") +
                "  " + check.name + ": " + check.detail + "\n";
        // Eight spaces put the arrow right under the check's name.
        if (!check.remedy.empty()) text += "        -> " + check.remedy + "\n";
    }
    return text;
}

std::string DoctorJson(const DoctorReport& report) {
    // "ok" says only that no check failed. It is true for a printer that never answered, whose
    // headline word is UNCONFIRMED, so a reader who needs proof must look at the word.
    std::string json = "{\"target\":" + JsonString(report.target) + ",\"ok\":" + (report.Failed() ? "false" : "true") +
                       ",\"checks\":[";
    // Gathered apart from the checks because the order differs: checks keep the report's order,
    // causes put failures first. A note with cause a before a failure with cause b gives b, then
    // a.
    std::string causes;
    for (size_t i = 0; i < report.checks.size(); ++i) {
        const DoctorCheck& check = report.checks[i];
        if (i != 0) json += ",";
        json += "{\"check\":" + JsonString(check.name) + ",\"verdict\":" + JsonString(CheckVerdictName(check.verdict)) +
                ",\"detail\":" + JsonString(check.detail) + ",\"remedy\":" + JsonOptional(check.remedy) +
                ",\"cause\":" + (check.cause != nullptr ? JsonString(std::string(check.cause->code)) : "null") + "}";
    }
    // The failures' codes, then the warnings', each in the checks' order.
    for (const CheckVerdict verdict : {CheckVerdict::kFail, CheckVerdict::kNote}) {
        for (const DoctorCheck& check : report.checks) {
            // A check without a cause adds nothing, so this list can be shorter than the checks
            // and can't be paired with them by position; each check carries its own "cause" for
            // that.
            if (check.verdict != verdict || check.cause == nullptr) continue;
            causes += (causes.empty() ? "" : ",") + JsonString(std::string(check.cause->code));
        }
    }
    std::string headline;
    AppendDoctorHeadline(&headline, report, false);
    json += "],\"causes\":[" + causes + "],\"headline\":{\"word\":\"" + WordText(DoctorWord(report)) +
            "\",\"text\":" + JsonString(headline) + "}";
    // The key is there only for a serial target, and a rate of 0 is written as null.
    if (report.serial) json += ",\"baud\":" + (report.baud != 0 ? std::to_string(report.baud) : std::string("null"));
    return json + "}";
}

void WriteDoctor(const DoctorReport& report, bool json, TextStyle style, std::FILE* out) {
    // The style applies to text alone. As in WriteFound, the JSON gets its newline here and is
    // built from the report as it stands.
    std::fputs((json ? DoctorJson(report) + "\n" : DoctorText(Shown(report), style)).c_str(), out);
}

}  // namespace morvane::cli
