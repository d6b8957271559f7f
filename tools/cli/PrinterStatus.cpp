#include "cli/PrinterStatus.h"

namespace morvane::cli {
namespace {

constexpr uint8_t kFixedMask = 0x93;
constexpr uint8_t kFixedBits = 0x12;

enum class Severity { kNone, kWarning, kFailure };

// Every condition the four bytes carry: which reply (0 for request 1), the
// bits that say it (any of them), whether a set bit means the condition is
// absent, the JSON key and what it means for a test.
struct ConditionRow {
    bool PrinterStatus::*field;
    size_t reply;
    uint8_t bits;
    bool inverted;
    const char* key;  // null: not a field of its own in the JSON
    Severity severity;
    const char* words;
};

constexpr ConditionRow kConditions[] = {
    {&PrinterStatus::online, 0, 0x08, true, "online", Severity::kFailure, "the printer is offline"},
    {&PrinterStatus::coverOpen, 1, 0x04, false, "coverOpen", Severity::kFailure, "the printer's cover is open"},
    {&PrinterStatus::feedButton, 0, 0x40, false, "feedButton", Severity::kNone, ""},
    {&PrinterStatus::paperEnd, 3, 0x60, false, "paperEnd", Severity::kFailure, "the printer is out of paper"},
    {&PrinterStatus::paperNearEnd, 3, 0x0C, false, "paperNearEnd", Severity::kWarning, "the paper is nearly out"},
    {&PrinterStatus::stoppedByPaperEnd, 1, 0x20, false, "stoppedByPaperEnd", Severity::kFailure,
     "printing stopped at the paper end"},
    {&PrinterStatus::errorOccurred, 1, 0x40, false, nullptr, Severity::kFailure, "the printer reports an error"},
    {&PrinterStatus::mechanicalError, 2, 0x04, false, "mechanicalError", Severity::kFailure,
     "the printer reports a mechanical error (a paper jam?)"},
    {&PrinterStatus::autocutterError, 2, 0x08, false, "autocutterError", Severity::kFailure,
     "the printer reports an autocutter error"},
    {&PrinterStatus::unrecoverableError, 2, 0x20, false, "unrecoverableError", Severity::kFailure,
     "the printer reports an unrecoverable error"},
    {&PrinterStatus::autoRecoverableError, 2, 0x40, false, "autoRecoverableError", Severity::kFailure,
     "the printer reports an auto-recoverable error (the head too hot?)"},
    {&PrinterStatus::drawerHigh, 0, 0x04, false, nullptr, Severity::kNone, ""},
};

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

std::vector<StatusField> StatusFields(const PrinterStatus& status) {
    std::vector<StatusField> fields;
    for (const ConditionRow& row : kConditions) {
        if (row.key != nullptr) fields.push_back({row.key, status.*row.field});
    }
    return fields;
}

void StatusProblems(const PrinterStatus& status, std::vector<std::string>* problems, std::vector<std::string>* warnings) {
    // An error byte with no cause of its own still fails the test, but a
    // named cause says it better.
    bool namedError = false;
    for (const ConditionRow& row : kConditions) {
        if (row.reply == 2 && status.*row.field) namedError = true;
    }
    for (const ConditionRow& row : kConditions) {
        const bool present = row.inverted ? !(status.*row.field) : status.*row.field;
        if (!present || row.severity == Severity::kNone) continue;
        if (row.field == &PrinterStatus::errorOccurred && namedError) continue;
        (row.severity == Severity::kFailure ? problems : warnings)->push_back(row.words);
    }
}

}  // namespace morvane::cli
