#include "cli/PrinterStatus.h"

#include <algorithm>

namespace morvane::cli {
namespace {

constexpr uint8_t kFixedMask = 0x93;
constexpr uint8_t kFixedBits = 0x12;

enum class Severity { kNone, kWarning, kFailure };

// Every condition the four bytes carry: which reply (0 for request 1), the
// bits that say it (any of them), whether a set bit means the condition is
// absent, the JSON key (none: not a field of its own) and what it means for
// a test.
struct ConditionRow {
    bool PrinterStatus::*field;
    size_t reply;
    uint8_t bits;
    bool inverted = false;
    const char* key = nullptr;
    Severity severity = Severity::kNone;
    Cause cause = Cause::kPrinterError;
};

// clang-format off
constexpr ConditionRow kConditions[] = {
    {.field = &PrinterStatus::online, .reply = 0, .bits = 0x08, .inverted = true, .key = "online",
     .severity = Severity::kFailure, .cause = Cause::kOffline},
    {.field = &PrinterStatus::coverOpen, .reply = 1, .bits = 0x04, .key = "coverOpen", .severity = Severity::kFailure,
     .cause = Cause::kCoverOpen},
    {.field = &PrinterStatus::feedButton, .reply = 0, .bits = 0x40, .key = "feedButton"},
    {.field = &PrinterStatus::paperEnd, .reply = 3, .bits = 0x60, .key = "paperEnd", .severity = Severity::kFailure,
     .cause = Cause::kPaperEnd},
    {.field = &PrinterStatus::paperNearEnd, .reply = 3, .bits = 0x0C, .key = "paperNearEnd",
     .severity = Severity::kWarning, .cause = Cause::kPaperNearEnd},
    {.field = &PrinterStatus::stoppedByPaperEnd, .reply = 1, .bits = 0x20, .key = "stoppedByPaperEnd",
     .severity = Severity::kFailure, .cause = Cause::kStoppedByPaperEnd},
    {.field = &PrinterStatus::errorOccurred, .reply = 1, .bits = 0x40, .severity = Severity::kFailure,
     .cause = Cause::kPrinterError},
    {.field = &PrinterStatus::mechanicalError, .reply = 2, .bits = 0x04, .key = "mechanicalError",
     .severity = Severity::kFailure, .cause = Cause::kMechanicalError},
    {.field = &PrinterStatus::autocutterError, .reply = 2, .bits = 0x08, .key = "autocutterError",
     .severity = Severity::kFailure, .cause = Cause::kAutocutterError},
    {.field = &PrinterStatus::unrecoverableError, .reply = 2, .bits = 0x20, .key = "unrecoverableError",
     .severity = Severity::kFailure, .cause = Cause::kUnrecoverableError},
    {.field = &PrinterStatus::autoRecoverableError, .reply = 2, .bits = 0x40, .key = "autoRecoverableError",
     .severity = Severity::kFailure, .cause = Cause::kAutoRecoverableError},
    {.field = &PrinterStatus::drawerHigh, .reply = 0, .bits = 0x04},
};
// clang-format on

}  // namespace

bool IsStatusByte(uint8_t byte) { return (byte & kFixedMask) == kFixedBits; }

PrinterStatus DecodeStatus(const std::array<uint8_t, 4>& bytes) {
    PrinterStatus status;
    status.bytes = bytes;
    for (const ConditionRow& row : kConditions) {
        const bool set = (bytes[row.reply] & row.bits) != 0;
        status.*row.field = set != row.inverted;
    }
    return status;
}

constexpr size_t KeyedRows() {
    size_t keyed = 0;
    for (const ConditionRow& row : kConditions) keyed += row.key != nullptr ? 1 : 0;
    return keyed;
}
static_assert(KeyedRows() == kStatusFieldCount, "one field for each row with a key");

std::array<StatusField, kStatusFieldCount> StatusFields(const PrinterStatus& status) {
    std::array<StatusField, kStatusFieldCount> fields{};
    size_t next = 0;
    for (const ConditionRow& row : kConditions) {
        if (row.key != nullptr) fields[next++] = {row.key, status.*row.field};
    }
    return fields;
}

void StatusFindings(const PrinterStatus& status, std::vector<Finding>* problems, std::vector<Finding>* warnings) {
    // An error byte with no cause of its own still fails the test, but a
    // named cause says it better.
    bool namedError = false;
    for (const ConditionRow& row : kConditions) {
        if (row.reply == 2 && status.*row.field) namedError = true;
    }
    std::vector<Cause> failures;
    std::vector<Cause> cautions;
    for (const ConditionRow& row : kConditions) {
        const bool present = row.inverted ? !(status.*row.field) : status.*row.field;
        if (!present || row.severity == Severity::kNone) continue;
        if (row.field == &PrinterStatus::errorOccurred && namedError) continue;
        (row.severity == Severity::kFailure ? failures : cautions).push_back(row.cause);
    }
    // The causes' own order puts what to deal with first (the paper before
    // the offline state it brings).
    std::sort(failures.begin(), failures.end());
    std::sort(cautions.begin(), cautions.end());
    for (const Cause cause : failures) problems->push_back(Find(cause));
    for (const Cause cause : cautions) warnings->push_back(Find(cause));
}

}  // namespace morvane::cli
