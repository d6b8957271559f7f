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

// The doctor's word for one target: FAIL when a check failed, UNCONFIRMED
// when the printer's state could not be asked (a one-way link), WARN when a
// note warns (paper near end), else PASS.
HeadlineWord DoctorWord(const DoctorReport& report);
// The check the doctor's headline names: the first failure, else the first
// note that warns; null for none.
const DoctorCheck* HeadlineCheck(const DoctorReport& report);
// The doctor's checks of one target: the headline (the word, the target,
// the first failure's cause and what to do), then a line a check.
std::string DoctorText(const DoctorReport& report, TextStyle style = {});
std::string DoctorJson(const DoctorReport& report);
void WriteDoctor(const DoctorReport& report, bool json, TextStyle style, std::FILE* out);

}  // namespace morvane::cli
