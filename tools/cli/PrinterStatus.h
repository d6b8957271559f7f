// The printer's four real-time status bytes and the conditions they name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Causes.h"

namespace morvane::cli {

// What the replies to the real-time status requests 1 to 4 say.
struct PrinterStatus {
    std::array<uint8_t, 4> bytes{};
    bool online = true;
    bool coverOpen = false;
    bool feedButton = false;
    bool paperEnd = false;
    bool paperNearEnd = false;
    bool stoppedByPaperEnd = false;
    bool errorOccurred = false;
    bool mechanicalError = false;
    bool autocutterError = false;
    bool unrecoverableError = false;
    bool autoRecoverableError = false;
    bool drawerHigh = false;  // the drawer connector's pin 3
};

// A byte of the form every real-time status reply has: bits 1 and 4 set,
// bits 0 and 7 clear.
bool IsStatusByte(uint8_t byte);

// The conditions of the four bytes, which must each be status bytes.
PrinterStatus DecodeStatus(const std::array<uint8_t, 4>& bytes);

// One condition as the JSON names it, for writing every row in order.
struct StatusField {
    const char* key;
    bool value;
};
// The conditions that have a key of their own: every result line writes
// them, so they come in place, not in a list made for each.
constexpr size_t kStatusFieldCount = 10;
std::array<StatusField, kStatusFieldCount> StatusFields(const PrinterStatus& status);

// The causes a report gives: failures (paper end, cover open, errors,
// offline), the one to deal with first first, and warnings (paper near end).
void StatusFindings(const PrinterStatus& status, std::vector<Finding>* problems, std::vector<Finding>* warnings);

}  // namespace morvane::cli
