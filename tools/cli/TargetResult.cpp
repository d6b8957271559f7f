#include "cli/TargetResult.h"

#include "cli/ResultTable.h"
#include "morvane/morvane.h"

namespace morvane::cli {
namespace {

// A test a signal stopped: how far it came, whatever code the stopped port
// left the library with.
std::string InterruptedWords(const TargetResult& result) {
    std::string text = "interrupted by " + result.interruptedBy;
    if (!result.opened) return text + " before the link was open";
    if (result.test == Command::kStatus) return text + " before the printer's status came";
    text += result.progress.empty() ? " before the first step of the test"
                                    : " at " + std::to_string(result.progress.back()) + "% of the test";
    return text + " (the library stopped with " + CodeAndName(result.code) + ")";
}

// The library's result as a cause, with why the link failed where it did.
Finding ResultFinding(const TargetResult& result) {
    const CauseRow& cause = DescribeResult(result.code).cause;
    std::string sentence(cause.sentence);
    // A colon, not brackets: the link's own words may hold some.
    if (!result.linkError.empty()) sentence.append(": ").append(result.linkError);
    return {&cause, std::move(sentence)};
}

}  // namespace

std::optional<bool> DrawerSensorReading::Changed() const {
    if (!before || !after) return std::nullopt;
    return *before != *after;
}

bool TargetResult::Succeeded() const {
    const bool libraryPassed = test == Command::kStatus || code == MORVANE_RESULT_SUCCESS;
    return opened && libraryPassed && facts.error.empty() && problems.empty() && interruptedBy.empty();
}

Verdict TargetResult::Judge() const {
    if (!interruptedBy.empty()) return Verdict::kInterrupted;
    if (!Succeeded()) return Verdict::kFail;
    return confirmed ? Verdict::kPass : Verdict::kUnconfirmed;
}

std::vector<Finding> Problems(const TargetResult& result) {
    std::vector<Finding> all;
    if (!result.opened) {
        if (!result.interruptedBy.empty()) {
            all.push_back(Find(Cause::kInterrupted, InterruptedWords(result)));
        } else if (!result.openError.empty()) {
            Finding open = Find(result.openCause, result.openError);
            // The link layer's advice names the address, the group or the
            // rule; the run's own causes have only the system's words.
            open.adviceInSentence = result.openCause >= Cause::kRefused && result.openCause <= Cause::kOpenFailed;
            all.push_back(std::move(open));
        }
        return all;
    }
    // A stopped test's code tells of the stop, not of the printer.
    if (!result.interruptedBy.empty()) {
        all.push_back(Find(Cause::kInterrupted, InterruptedWords(result)));
    } else if (result.test != Command::kStatus && result.code != MORVANE_RESULT_SUCCESS) {
        all.push_back(ResultFinding(result));
    }
    if (!result.facts.error.empty()) all.push_back(Find(Cause::kPageNotWritten, result.facts.error));
    all.insert(all.end(), result.problems.begin(), result.problems.end());
    return all;
}

std::string CodeAndName(int32_t code) { return std::to_string(code) + " " + std::string(DescribeResult(code).name); }

}  // namespace morvane::cli
