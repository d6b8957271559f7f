// Every reason a target's result gives, as one table: its stable code, the
// words of the headline, the sentence and what to check. The text and JSON
// results, the run's summary, the web page and metrics all key on the
// codes, so a code, once given, is never renamed.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace morvane::cli {

struct CauseRow {
    std::string_view code = {};      // "paper-end"
    std::string_view title = {};     // "paper end", as the headline names it
    std::string_view sentence = {};  // "the printer is out of paper"
    std::string_view check = {};     // "load a new roll and close the cover"; empty when nothing helps
};

// The causes besides the library's results (ResultTable.h has those), in
// the table's order. The printer's own conditions come in the order a
// technician deals with them: a result names the first that applies.
enum class Cause {
    // The run's own, never the printer's.
    kLocalResource,
    kInterrupted,
    kPageNotWritten,
    kTraceIncomplete,
    kTestFailed,
    kDryRun,
    // Reaching the printer.
    kRefused,
    kUnknownHost,
    kLookupFailed,
    kConnectTimeout,
    kNoRoute,
    kPermissionDenied,
    kNoDevice,
    kNotADevice,
    kDeviceBusy,
    kOpenFailed,
    kNoPrinterFound,
    // The link and the printer's answers to the status requests.
    kLinkLost,
    kNoReply,
    kNotStatus,
    kWrongBaud,
    kExtraBytes,
    kNoReplies,
    // The printer's condition.
    kPaperEnd,
    kStoppedByPaperEnd,
    kCoverOpen,
    kAutocutterError,
    kMechanicalError,
    kUnrecoverableError,
    kAutoRecoverableError,
    kPrinterError,
    kOffline,
    kPaperNearEnd,
    // The drawer.
    kDrawerUnchanged,
    kDrawerUnreadable,
};

const CauseRow& CauseOf(Cause cause);
// Every row of the table, in Cause's order.
std::span<const CauseRow> CauseRows();
// The row of `code`, the library's results included; null for none.
const CauseRow* FindCause(std::string_view code);

// One cause as a target's result gives it: the row, and the words for this
// target where they say more than the row's sentence or check.
struct Finding {
    const CauseRow* cause;
    std::string sentence = {};  // empty: the row's
    std::string check = {};     // empty: the row's
    // The sentence gives its own advice (the link layer's words on a failed
    // open), so its text adds no check.
    bool adviceInSentence = false;

    std::string_view Sentence() const { return sentence.empty() ? cause->sentence : std::string_view(sentence); }
    std::string_view Check() const { return check.empty() ? cause->check : std::string_view(check); }
    // "the printer is out of paper; load a new roll and close the cover"
    std::string Text() const;
};

Finding Find(Cause cause, std::string sentence = {}, std::string check = {});

// What a failed open's message (the link layer's one line of advice) was
// about; a machine short of descriptors, memory or threads is the run's
// problem, never the printer's.
Cause OpenFailureCause(std::string_view message);

}  // namespace morvane::cli
