// The one place a target's result becomes text or JSON.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/SurveyResult.h"
#include "cli/TargetResult.h"

namespace morvane::cli {

// How a target's text result is written.
struct TextStyle {
    bool verbose = false;  // the bytes, the timings and each cause's code too
    bool colour = false;   // the headline's word in colour, for a terminal
};

// The word a target's headline opens with: a pass with warnings is WARN.
enum class HeadlineWord { kPass, kWarn, kFail, kUnconfirmed, kInterrupted };
HeadlineWord WordOf(const TargetResult& result);
// "PASS", "WARN", "FAIL", "UNCONFIRMED", "INTERRUPTED".
const char* WordText(HeadlineWord word);
// "pass", "warn" and so on, as a count names them.
const char* WordName(HeadlineWord word);

// The headline (the word, the target, the first cause and what to check)
// and the details after it, indented; each line ends in a newline.
std::string ResultText(const TargetResult& result, TextStyle style = {});

// One JSON object on one line, without the newline.
std::string ResultJson(const TargetResult& result);

// 1,234,567.
std::string GroupedNumber(size_t number);

// A printer list found: the target to pass, then what it is, on one line;
// or one JSON object on one line, without the newline.
std::string FoundText(const FoundPrinter& printer);
std::string FoundJson(const FoundPrinter& printer);
void WriteFound(const FoundPrinter& printer, bool json, std::FILE* out);

// The doctor's checks of one target: the label, then a line a check.
std::string DoctorText(const DoctorReport& report);
std::string DoctorJson(const DoctorReport& report);
void WriteDoctor(const DoctorReport& report, bool json, std::FILE* out);

}  // namespace morvane::cli
