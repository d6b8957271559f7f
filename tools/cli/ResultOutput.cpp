#include "cli/ResultOutput.h"

#include <algorithm>
#include <cstdio>

#include "cli/Json.h"
#include "cli/ResultTable.h"
#include "cli/ShownText.h"
#include "common/Printable.h"
#include "morvane/morvane.h"

namespace morvane::cli {
namespace {

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::kPass: return "pass";
        case Verdict::kFail: return "fail";
        case Verdict::kUnconfirmed: return "unconfirmed";
        case Verdict::kInterrupted: return "interrupted";
    }
    return "fail";
}

std::string Level(const std::optional<bool>& high) {
    if (!high) return "not readable";
    return *high ? "high" : "low";
}

std::string JsonLevel(const std::optional<bool>& high) {
    if (!high) return "null";
    return *high ? "\"high\"" : "\"low\"";
}

std::string JsonFlag(const std::optional<bool>& flag) {
    if (!flag) return "null";
    return *flag ? "true" : "false";
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i) json += (i == 0 ? "" : ",") + JsonString(items[i]);
    return json + "]";
}

std::string StatusBytesText(const PrinterStatus& status) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", status.bytes[0], status.bytes[1], status.bytes[2],
                  status.bytes[3]);
    return text;
}

// What the printer said after the test, one line each, and the verdict.
std::string CheckText(const TargetResult& result, const std::string& prefix) {
    std::string text;
    for (const std::string& problem : result.problems) text += prefix + "problem: " + problem + "\n";
    for (const std::string& warning : result.warnings) text += prefix + "warning: " + warning + "\n";
    if (result.printerStatus) {
        const PrinterStatus& status = *result.printerStatus;
        text += prefix + "printer status: " + (status.online ? "online" : "offline") + ", drawer sensor " +
                Level(status.drawerHigh) + " (status bytes " + StatusBytesText(status) + ")\n";
    }
    if (result.drawerSensor) {
        const DrawerSensorReading& sensor = *result.drawerSensor;
        const std::optional<bool> changed = sensor.Changed();
        text += prefix + "drawer sensor: " +
                (!changed ? std::string("not readable")
                          : *changed ? "changed (the drawer opened)"
                                     : "unchanged (no drawer, a drawer without a sensor, or it did not open)") +
                "; before " + Level(sensor.before) + ", after " + Level(sensor.after) + "\n";
    }
    return text + prefix + "verdict: " + VerdictName(result.Judge()) + "\n";
}

std::string PrinterStatusJson(const std::optional<PrinterStatus>& status) {
    if (!status) return "null";
    std::string json = "{";
    for (const StatusField& field : StatusFields(*status)) {
        json += JsonString(field.key) + ":" + (field.value ? "true" : "false") + ",";
    }
    json += "\"drawerSensor\":" + JsonLevel(status->drawerHigh) + ",\"statusBytes\":[";
    for (size_t i = 0; i < status->bytes.size(); ++i) json += (i == 0 ? "" : ",") + std::to_string(status->bytes[i]);
    return json + "]}";
}

std::string DrawerSensorJson(const std::optional<DrawerSensorReading>& sensor) {
    if (!sensor) return "null";
    return "{\"before\":" + JsonLevel(sensor->before) + ",\"after\":" + JsonLevel(sensor->after) +
           ",\"changed\":" + JsonFlag(sensor->Changed()) + "}";
}

// "-60 MORVANE_RESULT_PORT_FAILED"
std::string CodeAndName(const TargetResult& result) {
    return std::to_string(result.code) + " " + DescribeResult(result.code).name;
}

// The library's result as the sentence a technician acts on: what it means,
// why the link failed, what to check. The text line and the JSON problems
// carry the same words.
std::string ResultSentence(const TargetResult& result) {
    const ResultInfo& info = DescribeResult(result.code);
    std::string text = info.meaning;
    // A colon, not brackets: the link's own words may hold some.
    if (!result.linkError.empty()) text += ": " + result.linkError;
    if (result.code != MORVANE_RESULT_SUCCESS && info.hint[0] != '\0') text += "; " + std::string(info.hint);
    return text;
}

// A test a signal stopped: how far it came, whatever code the stopped port
// left the library with.
std::string InterruptedLine(const TargetResult& result, const std::string& prefix) {
    std::string text = prefix + "interrupted by " + result.interruptedBy;
    if (!result.opened) return text + " before the link was open\n";
    if (result.test == Command::kStatus) return text + " before the printer's status came\n";
    text += result.progress.empty() ? " before the first step of the test"
                                    : " at " + std::to_string(result.progress.back()) + "% of the test";
    return text + " (the library stopped with " + CodeAndName(result) + ")\n";
}

// The test's own line. A test that passed while the run failed for the
// target never reads as a success.
std::string TestLine(const TargetResult& result, const std::string& prefix) {
    if (result.code == MORVANE_RESULT_SUCCESS && !result.facts.error.empty()) {
        return prefix + "failed: the test ran to its end (" + CodeAndName(result) + ") but the page was not written: " +
               result.facts.error + "\n";
    }
    return prefix + CodeAndName(result) + ": " + ResultSentence(result) + "\n";
}

// Every problem as a sentence: the open, the stop or the library's result,
// the target's output, then what the printer said.
std::vector<std::string> ProblemSentences(const TargetResult& result) {
    std::vector<std::string> all;
    if (!result.openError.empty()) all.push_back(result.openError);
    // A stopped test's code tells of the stop, not of the printer: the
    // problem is the text's own line, how far the test came.
    if (result.opened && !result.interruptedBy.empty()) {
        std::string line = InterruptedLine(result, "");
        line.pop_back();
        all.push_back(line);
    }
    if (result.opened && result.test != Command::kStatus && result.code != MORVANE_RESULT_SUCCESS &&
        result.interruptedBy.empty()) {
        all.push_back(ResultSentence(result));
    }
    if (!result.facts.error.empty()) all.push_back(result.facts.error);
    all.insert(all.end(), result.problems.begin(), result.problems.end());
    return all;
}

}  // namespace

std::string ResultText(const TargetResult& result) {
    const std::string prefix = result.target + ": ";
    if (!result.interruptedBy.empty()) {
        const std::string line = InterruptedLine(result, prefix);
        return result.opened ? line + CheckText(result, prefix) : line;
    }
    if (!result.opened) return {};
    if (result.test == Command::kStatus) return CheckText(result, prefix);
    std::string text = TestLine(result, prefix);
    if (result.facts.drawerKicks) {
        for (const DrawerKickSeen& kick : *result.facts.drawerKicks) {
            text += prefix + "drawer kick seen on connector " + std::to_string(kick.connector) + ": on " +
                    std::to_string(kick.onMillis) + " ms, off " + std::to_string(kick.offMillis) + " ms\n";
        }
        if (result.facts.drawerKicks->empty()) text += prefix + "the virtual printer saw no drawer kick\n";
    }
    if (result.facts.pagePath) text += prefix + "page written to " + *result.facts.pagePath + "\n";
    return text + CheckText(result, prefix);
}

std::string ResultJson(const TargetResult& result) {
    std::string json = "{\"index\":" + std::to_string(result.index) + ",\"target\":" + JsonString(result.target) +
                       ",\"test\":" + JsonString(CommandName(result.test));
    if (result.opened && result.test != Command::kStatus) {
        const ResultInfo& info = DescribeResult(result.code);
        json += ",\"result\":" + std::to_string(result.code) + ",\"resultName\":" + JsonString(info.name) +
                ",\"meaning\":" + JsonString(info.meaning);
    } else {
        json += ",\"result\":null,\"resultName\":null,\"meaning\":null";
    }
    json += ",\"success\":";
    json += result.Succeeded() ? "true" : "false";
    json += ",\"progress\":[";
    for (size_t i = 0; i < result.progress.size(); ++i) {
        if (i != 0) json += ",";
        json += std::to_string(result.progress[i]);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", result.seconds);
    json += "],\"bytesSent\":" + std::to_string(result.bytesSent) +
            ",\"bytesReceived\":" + std::to_string(result.bytesReceived) + ",\"seconds\":" + seconds;
    if (!result.Error().empty()) json += ",\"error\":" + JsonString(result.Error());
    if (!result.facts.error.empty()) json += ",\"pngError\":" + JsonString(result.facts.error);
    if (!result.interruptedBy.empty()) json += ",\"interrupted\":" + JsonString(result.interruptedBy);
    if (result.facts.pagePath) json += ",\"png\":" + JsonString(*result.facts.pagePath);
    if (result.facts.drawerKicks) {
        json += ",\"drawerKicks\":[";
        for (size_t i = 0; i < result.facts.drawerKicks->size(); ++i) {
            const DrawerKickSeen& kick = (*result.facts.drawerKicks)[i];
            if (i != 0) json += ",";
            json += "{\"connector\":" + std::to_string(kick.connector) + ",\"onMillis\":" + std::to_string(kick.onMillis) +
                    ",\"offMillis\":" + std::to_string(kick.offMillis) + "}";
        }
        json += "]";
    }
    json += ",\"verdict\":" + JsonString(VerdictName(result.Judge())) + ",\"problems\":" + JsonList(ProblemSentences(result)) +
            ",\"warnings\":" + JsonList(result.warnings) + ",\"confirmed\":" + JsonFlag(result.confirmed) +
            ",\"printerStatus\":" + PrinterStatusJson(result.printerStatus) +
            ",\"drawerSensor\":" + DrawerSensorJson(result.drawerSensor);
    return json + "}";
}

std::string FailureCause(const TargetResult& result) {
    if (result.Succeeded()) return {};
    std::string cause = result.Error();
    if (cause.empty()) {
        const ResultInfo& info = DescribeResult(result.code);
        cause = std::string(info.name) + ": " + info.meaning;
    }
    // "tcp:10.0.0.5:9100" appears in messages as "10.0.0.5:9100".
    const size_t colon = result.target.find(':');
    const std::string address = colon == std::string::npos ? result.target : result.target.substr(colon + 1);
    if (address.empty()) return cause;
    for (size_t at = cause.find(address); at != std::string::npos; at = cause.find(address, at + 1)) {
        cause.replace(at, address.size(), "<target>");
    }
    return cause;
}

std::string FailureSummaryText(std::vector<FailureGroup> groups, size_t total) {
    size_t failed = 0;
    for (const FailureGroup& group : groups) failed += group.count;
    if (failed == 0) return {};
    std::stable_sort(groups.begin(), groups.end(),
                     [](const FailureGroup& a, const FailureGroup& b) { return a.count > b.count; });
    // Built by appending: GCC 12 misreads chains of string + string as
    // overlapping copies.
    std::string text = GroupedNumber(failed);
    text.append(" of ").append(GroupedNumber(total)).append(" targets failed:\n");
    for (const FailureGroup& group : groups) {
        text.append("  ").append(GroupedNumber(group.count)).append(" x ").append(group.cause).append("\n    ");
        for (size_t i = 0; i < group.examples.size(); ++i) text.append(i == 0 ? "" : ", ").append(group.examples[i]);
        if (group.count > group.examples.size()) {
            text.append(" and ").append(GroupedNumber(group.count - group.examples.size())).append(" more");
        }
        text.append("\n");
    }
    return text;
}

std::string GroupedNumber(size_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

void WriteResult(const TargetResult& result, bool json, std::FILE* out, std::FILE* errors) {
    if (!result.opened && result.interruptedBy.empty()) {
        std::fprintf(errors, "morvane: %s\n", tool::Printable(result.openError).c_str());
    }
    if (!result.facts.error.empty()) std::fprintf(errors, "morvane: %s\n", tool::Printable(result.facts.error).c_str());
    const std::string text = json ? ResultJson(result) + "\n" : ResultText(Shown(result));
    std::fputs(text.c_str(), out);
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

std::string JsonOptional(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

std::string FoundText(const FoundPrinter& printer) {
    std::string text = printer.target + "  " + KindName(printer.kind);
    if (printer.usb) {
        const UsbFacts& usb = *printer.usb;
        text += " " + usb.id;
        if (!usb.maker.empty() || !usb.product.empty()) text += " \"" + usb.maker + (usb.maker.empty() ? "" : " ") + usb.product + "\"";
        if (!usb.serial.empty()) text += ", serial " + usb.serial;
        text += ", interface class " + ClassName(usb.interfaceClass) + (usb.bidirectional ? ", two-way" : ", one-way");
    }
    if (printer.kind != TargetKind::kTcp) {
        text += ", " + (printer.driver.empty() ? std::string("no kernel driver") : "driver " + printer.driver);
        text += printer.mayOpen.value_or(false) ? ", you may open it" : ", you may not open it (morvane doctor says why)";
        text += " (" + printer.path + ")";
    } else {
        text += printer.answers.value_or(false) ? ", port open" : ", no answer: " + printer.error;
    }
    return text + "\n";
}

std::string FoundJson(const FoundPrinter& printer) {
    std::string json = "{\"kind\":" + JsonString(KindName(printer.kind)) + ",\"target\":" + JsonString(printer.target) +
                       ",\"targetsLine\":" + JsonOptional(printer.targetsLine) + ",\"path\":" + JsonString(printer.path);
    if (printer.usb) {
        const UsbFacts& usb = *printer.usb;
        json += ",\"id\":" + JsonString(usb.id) + ",\"maker\":" + JsonOptional(usb.maker) +
                ",\"product\":" + JsonOptional(usb.product) + ",\"serial\":" + JsonOptional(usb.serial) +
                ",\"interfaceClass\":" + std::to_string(usb.interfaceClass) +
                ",\"bidirectional\":" + (usb.bidirectional ? "true" : "false");
    }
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
    std::fputs((json ? FoundJson(printer) + "\n" : FoundText(Shown(printer))).c_str(), out);
}

std::string DoctorText(const DoctorReport& report) {
    std::string text = report.target + ":\n";
    for (const DoctorCheck& check : report.checks) {
        text += std::string("  ") + (check.verdict == CheckVerdict::kFail ? "FAIL" : check.verdict == CheckVerdict::kPass ? "ok  " : "note") +
                "  " + check.name + ": " + check.detail + "\n";
        if (!check.remedy.empty()) text += "        -> " + check.remedy + "\n";
    }
    return text;
}

std::string DoctorJson(const DoctorReport& report) {
    std::string json = "{\"target\":" + JsonString(report.target) + ",\"ok\":" + (report.Failed() ? "false" : "true") +
                       ",\"checks\":[";
    for (size_t i = 0; i < report.checks.size(); ++i) {
        const DoctorCheck& check = report.checks[i];
        if (i != 0) json += ",";
        json += "{\"check\":" + JsonString(check.name) + ",\"verdict\":" + JsonString(CheckVerdictName(check.verdict)) +
                ",\"detail\":" + JsonString(check.detail) + ",\"remedy\":" + JsonOptional(check.remedy) + "}";
    }
    return json + "]}";
}

void WriteDoctor(const DoctorReport& report, bool json, std::FILE* out) {
    std::fputs((json ? DoctorJson(report) + "\n" : DoctorText(Shown(report))).c_str(), out);
}

}  // namespace morvane::cli
