/*
 * Holds the wording for each cause a result can name, and finds a cause by its enum value, by its
 * code or from the text of a failed open. The table is written as pairs of cause and row, checked
 * while compiling, then copied into a plain array of rows that the look-ups read. Those rows live
 * as long as the program, so findings and summaries can keep pointers to them. OpenFailureCause
 * goes the other way and sorts the link layer's messages into causes by their words, so it depends
 * on how those messages are phrased.
 */
#include "cli/Causes.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "cli/ResultTable.h"

namespace morvane::cli {
namespace {

// The cause stands beside its row only so that the compiler can check the order; the look-ups by
// value use the position and never read it.
struct NamedCause {
    Cause cause;
    CauseRow row;
};

// The order must be that of Cause, with no gaps: a row added in the middle needs its enum value at
// the same place. Finding::Text joins a sentence and a check with "; ", so both are written in
// lower case without a full stop: "the printer's cover is open; close the cover, with the paper
// in". The title stands alone as the name of a group in the run's summary.
constexpr NamedCause kCauses[] = {
    {Cause::kLocalResource,
     {.code = "local-resource",
      .title = "not tested, this machine ran short",
      .sentence = "this machine ran short of open files, memory or threads, so the printer was not tested",
      .check = "test fewer printers at once (--jobs) or raise this machine's limits (ulimit -n), then test it again"}},
    {Cause::kInterrupted,
     {.code = "interrupted",
      .title = "interrupted",
      .sentence = "the test was interrupted",
      .check = "test the printer again to know its state"}},
    {Cause::kPageNotWritten,
     {.code = "page-not-written",
      .title = "page not written",
      .sentence = "the page could not be written",
      .check = "check that there is room where --png writes, and that you may write there"}},
    {Cause::kTraceIncomplete,
     {.code = "trace-incomplete",
      .title = "trace incomplete",
      .sentence = "the trace is incomplete",
      .check = "check that the folder of --trace has room"}},
    {Cause::kTestFailed,
     {.code = "test-failed",
      .title = "the test could not run",
      .sentence = "the test could not run",
      .check = "this is a fault of the morvane command; please report it with a --trace file"}},
    {Cause::kDryRun,
     {.code = "dry-run",
      .title = "dry run",
      .sentence = "a dry run: /dev/null took every byte, the virtual printer answered the test's queries, and no "
                  "printer confirms anything",
      .check = "give a printer's target to test a printer"}},

    {Cause::kRefused,
     {.code = "refused",
      .title = "connection refused",
      .sentence = "the printer's address refused the connection",
      .check = "check the address and that the printer takes raw print jobs on that port (9100 on most)"}},
    {Cause::kUnknownHost,
     {.code = "unknown-host",
      .title = "unknown host",
      .sentence = "the printer's host name is not known",
      .check = "check the name, or give the printer's IP address"}},
    {Cause::kLookupFailed,
     {.code = "lookup-failed",
      .title = "host name look-up failed",
      .sentence = "the printer's host name could not be looked up",
      .check = "check this machine's network and name server settings"}},
    {Cause::kConnectTimeout,
     {.code = "connect-timeout",
      .title = "no answer",
      .sentence = "nothing answered at the printer's address",
      .check = "check the address, that the printer is on and that it is on the same network"}},
    {Cause::kNoRoute,
     {.code = "no-route",
      .title = "no route",
      .sentence = "there is no route to the printer's address",
      .check = "check the address and this machine's network settings"}},
    {Cause::kPermissionDenied,
     {.code = "permission-denied",
      .title = "permission denied",
      .sentence = "you may not open the printer",
      .check = "add yourself to the device's group or grant access with a udev rule (the line below says how)"}},
    {Cause::kNoDevice,
     {.code = "no-device",
      .title = "no such printer",
      .sentence = "the printer is not there",
      .check = "check that the printer is connected and switched on, and the name (morvane list shows what is there)"}},
    {Cause::kNotADevice,
     {.code = "not-a-device",
      .title = "not a printer device",
      .sentence = "the path names no device, so nothing was written to it",
      .check = "give the printer's device, such as /dev/usb/lp0 or /dev/ttyUSB0 (morvane list shows them)"}},
    {Cause::kDeviceBusy,
     {.code = "device-busy",
      .title = "printer busy",
      .sentence = "another program holds the printer",
      .check = "stop the program that holds it (a print spooler?) and test again; morvane doctor names it"}},
    {Cause::kOpenFailed,
     {.code = "open-failed",
      .title = "cannot open the printer",
      .sentence = "the printer could not be opened",
      .check = "the line below names the system's reason; morvane doctor checks the rest"}},
    {Cause::kNoPrinterFound,
     {.code = "no-printer-found",
      .title = "no printer found",
      .sentence = "this machine has no printer to check: no USB printer, printer device file or serial port with a "
                  "device behind it",
      .check = "connect the printer and switch it on; a network printer is checked with --tcp HOST"}},

    {Cause::kLinkLost,
     {.code = "link-lost",
      .title = "link lost",
      .sentence = "the link to the printer was lost",
      .check = "check the cable or network and that the printer stays on"}},
    {Cause::kNoReply,
     {.code = "no-reply",
      .title = "no reply",
      .sentence = "the printer did not answer its status request",
      .check = "check that the printer is on and online, its cable and the baud rate (raise --timeout for a slow "
               "printer)"}},
    {Cause::kNotStatus,
     {.code = "not-status",
      .title = "garbled reply",
      .sentence = "the printer answered a status request with a byte that is no status",
      .check = "check the baud rate and that only this program talks to the printer; a --trace file shows the reply"}},
    {Cause::kWrongBaud,
     {.code = "wrong-baud",
      .title = "wrong baud rate",
      .sentence = "the printer answers at another baud rate than the one given",
      .check = "give the rate it answers at with --baud (serial:PATH@RATE in a targets file)"}},
    {Cause::kExtraBytes,
     {.code = "extra-bytes",
      .title = "more bytes than asked for",
      .sentence = "more bytes came than the printer's status answers hold",
      .check = "check the baud rate and that only this program talks to the printer; a --trace file shows the bytes"}},
    {Cause::kNoReplies,
     {.code = "no-replies",
      .title = "not confirmed",
      .sentence = "the link carries no replies, so the printer could not confirm the test",
      .check =
          "look at the printer: a link that carries replies (TCP, a serial line, a two-way USB printer) confirms"}},

    {Cause::kPaperEnd,
     {.code = "paper-end",
      .title = "paper end",
      .sentence = "the printer is out of paper",
      .check = "load a new roll and close the cover"}},
    {Cause::kStoppedByPaperEnd,
     {.code = "stopped-by-paper-end",
      .title = "stopped by paper end",
      .sentence = "printing stopped at the paper end",
      .check = "load a new roll, close the cover and print the test again"}},
    {Cause::kCoverOpen,
     {.code = "cover-open",
      .title = "cover open",
      .sentence = "the printer's cover is open",
      .check = "close the cover, with the paper in"}},
    {Cause::kAutocutterError,
     {.code = "autocutter-error",
      .title = "autocutter error",
      .sentence = "the printer reports an autocutter error",
      .check = "open the cover, clear paper stuck in the cutter, close it and switch the printer off and on"}},
    {Cause::kMechanicalError,
     {.code = "mechanical-error",
      .title = "mechanical error",
      .sentence = "the printer reports a mechanical error (a paper jam?)",
      .check = "open the cover, clear jammed paper, close it and switch the printer off and on"}},
    {Cause::kUnrecoverableError,
     {.code = "unrecoverable-error",
      .title = "unrecoverable error",
      .sentence = "the printer reports an unrecoverable error",
      .check = "switch the printer off and on; if the error stays, the printer needs service"}},
    {Cause::kAutoRecoverableError,
     {.code = "auto-recoverable-error",
      .title = "print head too hot",
      .sentence = "the printer reports an auto-recoverable error (the head too hot?)",
      .check = "let the printer cool down for a few minutes, then test it again"}},
    {Cause::kPrinterError,
     {.code = "printer-error",
      .title = "printer error",
      .sentence = "the printer reports an error",
      .check = "look at the printer's error light and its manual"}},
    {Cause::kOffline,
     {.code = "offline",
      .title = "offline",
      .sentence = "the printer is offline",
      .check = "check the printer's panel: its online button, the cover and the paper"}},
    {Cause::kPaperNearEnd,
     {.code = "paper-near-end",
      .title = "paper near end",
      .sentence = "the paper is nearly out",
      .check = "have a new roll ready"}},

    {Cause::kDrawerUnchanged,
     {.code = "drawer-unchanged",
      .title = "drawer sensor unchanged",
      .sentence = "the drawer sensor did not change",
      .check = "check that a drawer is plugged into the connector kicked and that it has a sensor"}},
    {Cause::kDrawerUnreadable,
     {.code = "drawer-unreadable",
      .title = "drawer sensor unreadable",
      .sentence = "the drawer sensor could not be read",
      .check = "check that the printer answers its status requests; only then can the sensor show the drawer moved"}},
};

// CauseOf finds a row by its place.
constexpr bool RowsInCauseOrder() {
    // The first row must have the value 0, the next 1 and so on. Two rows swapped by mistake would
    // otherwise give each cause the other's words.
    for (size_t i = 0; i < std::size(kCauses); ++i) {
        if (static_cast<size_t>(kCauses[i].cause) != i) return false;
    }
    // The loop cannot see a row missing at the end, so the table's size is held against the last
    // cause: kDrawerUnreadable is 34 and there are 35 rows. A cause added after it must be named
    // here in its place, along with its new row.
    return static_cast<size_t>(Cause::kDrawerUnreadable) + 1 == std::size(kCauses);
}
static_assert(RowsInCauseOrder(), "one row per cause, in Cause's order");

// Codes have to differ because FindCause returns the first row that matches, so a second row with
// the same code could not be found by it. An empty `check` is allowed: Finding::Text then leaves
// the advice out.
constexpr bool CodesAreWhole() {
    for (size_t i = 0; i < std::size(kCauses); ++i) {
        const CauseRow& row = kCauses[i].row;
        if (row.code.empty() || row.title.empty() || row.sentence.empty()) return false;
        // Each row is compared with those before it only, which covers every pair once.
        for (size_t j = 0; j < i; ++j) {
            if (kCauses[j].row.code == row.code) return false;
        }
    }
    return true;
}
static_assert(CodesAreWhole(), "every row has a code of its own, a title and a sentence");

// The rows alone, for a span of them.
struct RowTable {
    // An array cannot be returned from a function, so it is wrapped in a struct that MakeRows can
    // fill and return by value.
    CauseRow rows[std::size(kCauses)];
};

// Copies the rows in their order, so what the assertions above proved of kCauses, the positions
// and the distinct codes, holds for kRows too.
constexpr RowTable MakeRows() {
    RowTable rows{};
    for (size_t i = 0; i < std::size(kCauses); ++i) rows.rows[i] = kCauses[i].row;
    return rows;
}
// Built while compiling, so it is ready before any code runs, and it is never changed afterwards.
// The addresses of its rows identify causes: CRunSummary groups by them.
constexpr RowTable kRows = MakeRows();

// What the link layer's messages on a failed open are about: by the words
// they begin with, else by a phrase within.
struct MessageForm {
    // Matched as it stands, case, spaces and commas included. The space at the end of "no route to
    // " makes the match stop at a whole word.
    std::string_view words;
    Cause cause;
};

// These must open the message. No entry is the beginning of another, so their order does not
// matter; keep it so, or put the longer one first. A message reworded in the link layer has to be
// reworded here too, or its failure falls through to kOpenFailed.
constexpr MessageForm kOpenMessages[] = {
    {"unknown host ", Cause::kUnknownHost},          {"cannot look up ", Cause::kLookupFailed},
    {"no answer from ", Cause::kConnectTimeout},     {"no route to ", Cause::kNoRoute},
    {"permission denied", Cause::kPermissionDenied}, {"no such device ", Cause::kNoDevice},
    {"no such serial port ", Cause::kNoDevice},      {"no USB ", Cause::kNoDevice},
};

// For messages that begin with a name or path, where the telling words come later: "/dev/usb/lp0
// is busy" gives kDeviceBusy. A message that holds two of these phrases gets the cause of the
// earlier entry.
constexpr MessageForm kOpenPhrases[] = {
    {" refused the connection", Cause::kRefused},
    {" has no device behind it", Cause::kNoDevice},
    {" went away before it could be opened", Cause::kNoDevice},
    {", not a printer device", Cause::kNotADevice},
    {", not a serial port", Cause::kNotADevice},
    {" is not a serial port", Cause::kNotADevice},
    {" is a directory, not a device", Cause::kNotADevice},
    {" is busy", Cause::kDeviceBusy},
    {" it is not a printer this command can reach", Cause::kNotADevice},
};

}  // namespace

// No search and no bounds check: the value is the index, so kRefused, which is 6, reads the
// seventh row. The assertions on the table's order are what make this right. The reference stays
// valid for the whole program.
const CauseRow& CauseOf(Cause cause) { return kRows.rows[static_cast<size_t>(cause)]; }

// The span covers the static table, in Cause's order, so a caller may keep it.
std::span<const CauseRow> CauseRows() { return kRows.rows; }

// The match is exact. No row here has an empty code, so an empty one always goes on to the second
// look-up.
const CauseRow* FindCause(std::string_view code) {
    for (const CauseRow& row : kRows.rows) {
        if (row.code == code) return &row;
    }
    // A code that is not among the causes here is looked for among those of the result table. If
    // both had the same code, the row in this file would win.
    return FindResultCause(code);
}

std::string Finding::Text() const {
    std::string text(Sentence());
    const std::string_view what = Check();
    // The advice is left out when there is none, so no "; " is left hanging, and when the sentence
    // already gives it, so it is not said twice.
    if (!what.empty() && !adviceInSentence) text.append("; ").append(what);
    return text;
}

// Pairs the cause's fixed row with words for this one case. The finding holds a pointer to the
// static row and takes over both strings, so it depends on nothing of the caller's.
Finding Find(Cause cause, std::string sentence, std::string check) {
    return {&CauseOf(cause), std::move(sentence), std::move(check)};
}

// Tries three things in turn, and the first match wins: the system's words for a shortage, the
// beginning of the message, then a phrase anywhere in it. The shortage has to come first because
// such a message can also begin with a known form: on Linux "cannot look up till3: Too many open
// files" is kLocalResource, not kLookupFailed, as the printer's name is not to blame.
Cause OpenFailureCause(std::string_view message) {
    // The system's words for a process or a machine out of room, wherever
    // the link layer put them.
    for (const int error : {EMFILE, ENFILE, ENOMEM, ENOBUFS, EAGAIN}) {
        // The texts come from strerror at run time and not from a table, so they follow the
        // platform and the locale. The match works as long as the message took its words from the
        // same source.
        if (message.find(std::strerror(error)) != std::string_view::npos) return Cause::kLocalResource;
    }
    for (const MessageForm& form : kOpenMessages) {
        // substr stops at the end of the message, so one shorter than the form, even an empty one,
        // simply compares unequal.
        if (message.substr(0, form.words.size()) == form.words) return form.cause;
    }
    for (const MessageForm& form : kOpenPhrases) {
        if (message.find(form.words) != std::string_view::npos) return form.cause;
    }
    // Any message that is not recognised, an empty one included, ends here; the cause's advice
    // then points the reader to the system's own reason.
    return Cause::kOpenFailed;
}

}  // namespace morvane::cli
