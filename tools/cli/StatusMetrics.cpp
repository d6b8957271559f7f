/*
 * Turns status reads into Prometheus gauges. SampleOf reduces a target's result to the facts the
 * metrics need; MetricsText then walks the constant table kSeries a family at a time, asks each
 * row's function for a value per sample and leaves out a series that has none. The order of the
 * table is the order of the output, and a static_assert refuses a table whose families are split.
 * Label values are escaped, and repaired to valid UTF-8, as they are written.
 */
#include "cli/StatusMetrics.h"

#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

namespace morvane::cli {
namespace {

using Value = std::optional<double> (*)(const StatusSample& sample);

// One series of a sample. Rows of one family follow each other; the first
// gives its help. A printer that did not answer has only the series that
// do not need its status bytes: an absent series is unknown, where a 0
// would say the cover is shut.
struct SeriesRow {
    std::string_view family;
    std::string_view help = {};
    // A label of the row's own beside target and transport: kind="autocutter".
    std::string_view label = {};
    // Written when label is set and sampleLabel is null.
    std::string_view labelValue = {};
    // For a label whose value is the sample's own: the failure's cause.
    std::string_view (*sampleLabel)(const StatusSample& sample) = nullptr;
    // Gives nullopt to leave the series out for a sample. MetricsText calls it without a null
    // check, so each row must set it.
    Value value = nullptr;
    int decimals = 0;
};

// The field is a template argument, so each condition becomes a plain function without state,
// which is what the table's Value pointer can hold.
template <bool PrinterStatus::*field>
std::optional<double> Condition(const StatusSample& sample) {
    if (!sample.status) return std::nullopt;
    return (*sample.status).*field ? 1 : 0;
}

// The error bit with none of the named errors beside it.
std::optional<double> OtherError(const StatusSample& sample) {
    if (!sample.status) return std::nullopt;
    const PrinterStatus& status = *sample.status;
    // With errorOccurred and autocutterError both set, the autocutter row gives 1 and this one 0;
    // with errorOccurred alone this one gives 1, so the error still shows.
    const bool named =
        status.mechanicalError || status.autocutterError || status.unrecoverableError || status.autoRecoverableError;
    return status.errorOccurred && !named ? 1 : 0;
}

// Has a value for every sample, so a printer that did not answer is still listed, with 0.
std::optional<double> Up(const StatusSample& sample) { return sample.status ? 1 : 0; }
std::optional<double> Failed(const StatusSample& sample) {
    // Without a cause there is no label value to write, so a read that passed gives no series
    // rather than a 0.
    if (sample.cause.empty()) return std::nullopt;
    return 1;
}
std::optional<double> Seconds(const StatusSample& sample) { return sample.seconds; }
// Divided as a double to keep the fraction: 1500 ms gives 1.5, written as 1.500 with the row's
// three decimals.
std::optional<double> EndedAt(const StatusSample& sample) { return double(sample.endedMillis) / 1000; }
std::string_view CauseOfSample(const StatusSample& sample) { return sample.cause; }

constexpr SeriesRow kSeries[] = {
    {.family = "morvane_printer_up",
     .help = "Whether the printer answered the status requests (1) or could not be reached or did not answer (0).",
     .value = Up},
    {.family = "morvane_printer_online",
     .help = "Whether the printer says it is online; only for a printer that answered.",
     .value = Condition<&PrinterStatus::online>},
    {.family = "morvane_printer_cover_open",
     .help = "Whether the printer's cover is open; only for a printer that answered.",
     .value = Condition<&PrinterStatus::coverOpen>},
    {.family = "morvane_printer_paper_end",
     .help = "Whether the printer is out of paper; only for a printer that answered.",
     .value = Condition<&PrinterStatus::paperEnd>},
    {.family = "morvane_printer_paper_near_end",
     .help = "Whether the paper roll is nearly out; only for a printer that answered.",
     .value = Condition<&PrinterStatus::paperNearEnd>},
    {.family = "morvane_printer_error",
     .help = "Whether the printer reports an error of this kind (other: an error it names no kind for); only for a "
             "printer that answered.",
     .label = "kind",
     .labelValue = "mechanical",
     .value = Condition<&PrinterStatus::mechanicalError>},
    {.family = "morvane_printer_error",
     .label = "kind",
     .labelValue = "autocutter",
     .value = Condition<&PrinterStatus::autocutterError>},
    {.family = "morvane_printer_error",
     .label = "kind",
     .labelValue = "unrecoverable",
     .value = Condition<&PrinterStatus::unrecoverableError>},
    {.family = "morvane_printer_error",
     .label = "kind",
     .labelValue = "auto-recoverable",
     .value = Condition<&PrinterStatus::autoRecoverableError>},
    {.family = "morvane_printer_error", .label = "kind", .labelValue = "other", .value = OtherError},
    {.family = "morvane_drawer_open",
     .help = "Whether the drawer connector's sensor reads high, which most drawers give when open; only for a "
             "printer that answered.",
     .value = Condition<&PrinterStatus::drawerHigh>},
    {.family = "morvane_status_failure",
     .help = "1 for a printer whose status read failed, with the code of its first cause (cover-open, paper-end, "
             "no-reply, refused, ...); no series for a printer that passed.",
     .label = "cause",
     .sampleLabel = CauseOfSample,
     .value = Failed},
    {.family = "morvane_status_duration_seconds",
     .help = "How long reading the printer's status took.",
     .value = Seconds,
     .decimals = 3},
    {.family = "morvane_status_last_run_timestamp_seconds",
     .help = "When the printer's status was last read, in seconds since the epoch.",
     .value = EndedAt,
     .decimals = 3},
};

// Each family's rows are together, and its first row helps.
constexpr bool FamiliesAreWhole() {
    for (size_t i = 0; i < std::size(kSeries); ++i) {
        // A row is the first of its family when the row above has another name. The next line
        // fails both a first row without help and a later row with it.
        const bool first = i == 0 || kSeries[i - 1].family != kSeries[i].family;
        if (first == kSeries[i].help.empty()) return false;
        // A family that came back after another one would get a second HELP and TYPE block, so a
        // first row's name may not occur anywhere above it.
        for (size_t j = 0; first && j < i; ++j) {
            if (kSeries[j].family == kSeries[i].family) return false;
        }
    }
    return true;
}
static_assert(FamiliesAreWhole(), "a family's rows follow each other and only the first has the help");

const char* TransportName(TargetKind kind) {
    switch (kind) {
    case TargetKind::kVirtual: return "virtual";
    case TargetKind::kTcp: return "tcp";
    case TargetKind::kSerial: return "serial";
    case TargetKind::kDevice: return "device";
    case TargetKind::kUsb: return "usb";
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a kind is added to the enum and not here.
    return "virtual";
}

// The length of the well-formed UTF-8 sequence at `text`, 0 for none.
size_t SequenceLength(std::string_view text) {
    // Byte 0 is read at once, so the text must not be empty; AppendLabelValue calls this only
    // while something is left.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The range allowed for the second byte. Some lead bytes narrow it: E0 80 80 would be an
    // overlong form, and F4 90 80 80 would lie past U+10FFFF.
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lowest = 0xA0;
        if (lead == 0xED) highest = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;
    } else {
        // 80 to BF are continuation bytes without a lead, C0 and C1 could only begin overlong
        // forms, and F5 to FF begin nothing.
        return 0;
    }
    // Must come before the reads below: a sequence cut off by the end of the text counts as none.
    if (text.size() < length) return 0;
    if (byte(1) < lowest || byte(1) > highest) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// A label value as the format quotes it; a byte that is no UTF-8 (a device
// path may hold any) becomes U+FFFD, which a scrape takes.
void AppendLabelValue(std::string* out, std::string_view value) {
    out->push_back('"');
    while (!value.empty()) {
        const size_t length = SequenceLength(value);
        if (length == 0) {
            out->append("\xEF\xBF\xBD");
            // Just one byte is dropped, so reading resumes at the next: FF 41 gives U+FFFD and
            // then A, and a cut-off E2 82 gives U+FFFD twice.
            value.remove_prefix(1);
            continue;
        }
        // The three characters to escape are single bytes. A longer sequence begins with C2 or
        // above, so it matches none of them and is copied whole.
        const char c = value[0];
        if (c == '\\') {
            out->append("\\\\");
        } else if (c == '"') {
            out->append("\\\"");
        } else if (c == '\n') {
            out->append("\\n");
        } else {
            out->append(value.substr(0, length));
        }
        value.remove_prefix(length);
    }
    out->push_back('"');
}

// A label of the series being written, after a comma unless it is the first.
void AppendLabel(std::string* out, std::string_view name, std::string_view value) {
    // The caller must have written the opening brace already. After a first label the text ends in
    // its closing quote, so the next one gets a comma.
    if (out->back() != '{') out->push_back(',');
    out->append(name).push_back('=');
    AppendLabelValue(out, value);
}

void AppendValue(std::string* out, double value, int decimals) {
    char text[48];
    // The precision comes from the argument; snprintf cuts a number too long for the buffer
    // instead of writing past it.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out->append(text);
}

}  // namespace

StatusSample SampleOf(const TargetResult& result, int64_t endedMillis) {
    StatusSample sample;
    sample.target = result.target;
    sample.transport = TransportName(result.kind);
    sample.status = result.printerStatus;
    if (!result.Succeeded()) {
        const std::vector<Finding> problems = Problems(result);
        // A target that did not open and left no openError has failed with no problem listed. It
        // still needs a code here, since an empty cause would read as a pass.
        sample.cause = problems.empty() ? CauseOf(Cause::kTestFailed).code : problems.front().cause->code;
    }
    sample.seconds = result.seconds;
    sample.endedMillis = endedMillis;
    return sample;
}

std::string MetricsText(std::span<const StatusSample> samples) {
    std::vector<const StatusSample*> distinct;
    // Holds views of the samples' own strings, as distinct holds pointers to the samples; both
    // stay valid because neither leaves this call.
    std::set<std::string_view> seen;
    for (const StatusSample& sample : samples) {
        // The second member is false for a target seen before, so targets A, B, A leave the first
        // A and B.
        if (seen.insert(sample.target).second) distinct.push_back(&sample);
    }
    std::string text;
    // A family's series a printer at a time, as a reader of the file looks.
    for (size_t first = 0; first < std::size(kSeries);) {
        // The rows from first up to but not including end are one family; the five
        // morvane_printer_error rows thus share one HELP and TYPE.
        size_t end = first + 1;
        while (end < std::size(kSeries) && kSeries[end].family == kSeries[first].family) ++end;
        const SeriesRow& head = kSeries[first];
        text.append("# HELP ").append(head.family).push_back(' ');
        text.append(head.help).push_back('\n');
        text.append("# TYPE ").append(head.family).append(" gauge\n");
        for (const StatusSample* sample : distinct) {
            for (size_t i = first; i < end; ++i) {
                const SeriesRow& row = kSeries[i];
                const std::optional<double> value = row.value(*sample);
                // The family's HELP and TYPE lines are already out by now, so they stand even when
                // no sample has a value.
                if (!value) continue;
                text.append(row.family).push_back('{');
                AppendLabel(&text, "target", sample->target);
                AppendLabel(&text, "transport", sample->transport);
                if (!row.label.empty()) {
                    // A function set in the row takes precedence over its fixed labelValue.
                    AppendLabel(&text, row.label, row.sampleLabel ? row.sampleLabel(*sample) : row.labelValue);
                }
                text.append("} ");
                AppendValue(&text, *value, row.decimals);
                text.push_back('\n');
            }
        }
        // The loop header has no step; this moves on to the next family's first row.
        first = end;
    }
    return text;
}

}  // namespace morvane::cli
