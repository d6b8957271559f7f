/*
 * Translates the library's result codes and port status numbers into names, and result codes also
 * into a sentence, a title and advice. Everything sits in constant tables checked for duplicate
 * keys at compile time, so a lookup is a plain scan whose first match is the only one. Results can
 * be looked up by number or by cause code. The references, pointers and spans handed out lead into
 * those tables and stay good for the whole run, with no ownership to pass on.
 */
#include "cli/ResultTable.h"

#include <array>
#include <cstdio>

#include "morvane/morvane.h"

namespace morvane::cli {
namespace {

// clang-format off
constexpr std::array<ResultInfo, 15> kResults{{
    // The library's 1 says no more than that the port took the bytes; whether
    // the printer printed them is the verdict's to say.
    {MORVANE_RESULT_SUCCESS, "MORVANE_RESULT_SUCCESS", {.sentence = "the port took every byte of the test"}},
    {MORVANE_RESULT_PORT_UNUSABLE, "MORVANE_RESULT_PORT_UNUSABLE",
     {.code = "result-port-unusable",
      .title = "port unusable",
      .sentence = "the port may not be used",
      .check = "check that the target is open and that no other program holds it"}},
    {MORVANE_RESULT_NULL_ARGUMENT, "MORVANE_RESULT_NULL_ARGUMENT",
     {.code = "result-null-argument",
      .title = "host fault",
      .sentence = "the library was called without a required argument",
      .check = "this is a fault of the host program; please report it"}},
    {MORVANE_RESULT_MISSING_ARGUMENT, "MORVANE_RESULT_MISSING_ARGUMENT",
     {.code = "result-missing-argument",
      .title = "library fault",
      .sentence = "a printer command could not be built",
      .check = "this is a fault of the library; please report it with a --trace file"}},
    {MORVANE_RESULT_UNSUPPORTED, "MORVANE_RESULT_UNSUPPORTED",
     {.code = "result-unsupported",
      .title = "unsupported setting",
      .sentence = "the printer reported a setting the test does not support (drawer, paper width or font)",
      .check = "check the printer's paper width and font settings"}},
    {MORVANE_RESULT_BUILDER_CODE_8, "MORVANE_RESULT_BUILDER_CODE_8",
     {.code = "result-builder-code-8", .title = "library fault", .sentence = "internal command builder code 8"}},
    {MORVANE_RESULT_MALFORMED_REPLY, "MORVANE_RESULT_MALFORMED_REPLY",
     {.code = "result-malformed-reply",
      .title = "garbled reply",
      .sentence = "the printer sent a reply of an unexpected form",
      .check = "check the baud rate and that the printer speaks the receipt command set; a --trace file shows the reply"}},
    {MORVANE_RESULT_NO_REPLY, "MORVANE_RESULT_NO_REPLY",
     {.code = "result-no-reply",
      .title = "no reply",
      .sentence = "the printer sent no reply in time",
      .check = "check that the printer is on and online, the baud rate, and that the link carries replies back "
               "(raise --timeout for a slow printer)"}},
    {MORVANE_RESULT_PORT_FAILED, "MORVANE_RESULT_PORT_FAILED",
     {.code = "result-port-failed",
      .title = "link failed",
      .sentence = "the link to the printer failed",
      .check = "check the cable or network and that the printer stays on"}},
    {MORVANE_RESULT_PORT_ERROR, "MORVANE_RESULT_PORT_ERROR",
     {.code = "result-port-error",
      .title = "printer not taking data",
      .sentence = "the port reported an error, stayed busy, or the printer answered for another setting",
      .check = "check for paper out, an open cover or an error light on the printer"}},
    {MORVANE_RESULT_OUT_OF_MEMORY, "MORVANE_RESULT_OUT_OF_MEMORY",
     {.code = "result-out-of-memory",
      .title = "out of memory",
      .sentence = "memory ran out",
      .check = "close other programs and retry"}},
    {MORVANE_RESULT_BUILDER_CODE_7, "MORVANE_RESULT_BUILDER_CODE_7",
     {.code = "result-builder-code-7", .title = "library fault", .sentence = "internal command builder code 7"}},
    {MORVANE_RESULT_BUFFER_TOO_SMALL, "MORVANE_RESULT_BUFFER_TOO_SMALL",
     {.code = "result-buffer-too-small",
      .title = "library fault",
      .sentence = "a command did not fit its buffer",
      .check = "this is a fault of the library; please report it"}},
    {MORVANE_RESULT_BUILDER_CODE_5, "MORVANE_RESULT_BUILDER_CODE_5",
     {.code = "result-builder-code-5", .title = "library fault", .sentence = "internal command builder code 5"}},
    {0, "UNKNOWN",
     {.code = "result-unknown", .title = "unknown result", .sentence = "a result code the library does not document"}},
}};
// clang-format on

template <typename Rows, typename Key>
constexpr bool KeysUnique(const Rows& rows, Key key) {
    // Compares each row with those after it, so every pair is met once. It is used only in
    // static_asserts, so its cost falls on the build and not on the run.
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (key(rows[i]) == key(rows[j])) return false;
        }
    }
    return true;
}

// The UNKNOWN row takes part with its code 0, so this also proves that no documented result is 0.
static_assert(KeysUnique(kResults, [](const ResultInfo& row) { return row.code; }), "one row per result code");
// The success row names no cause code, and its blank counts as a key like the others: a second row
// without a code would stop the build.
static_assert(KeysUnique(kResults, [](const ResultInfo& row) { return row.cause.code; }), "one cause code per result");

// The fallback is whatever row stands last, so new results go above UNKNOWN. It is a reference to
// the table's own element and not a copy, which lets DescribeResult recognise the row by its
// address.
constexpr const ResultInfo& kUnknownResult = kResults.back();

// Port statuses are a number space of their own, apart from the result codes above, and carry a
// name only, with no cause or advice.
struct StatusName {
    uint32_t status;
    const char* name;
};

// clang-format off
constexpr std::array<StatusName, 12> kStatusNames{{
    {MORVANE_PORT_OK, "MORVANE_PORT_OK"},
    {MORVANE_PORT_UNUSABLE, "MORVANE_PORT_UNUSABLE"},
    {MORVANE_PORT_FAILED_1, "MORVANE_PORT_FAILED_1"},
    {MORVANE_PORT_FAILED_2, "MORVANE_PORT_FAILED_2"},
    {MORVANE_PORT_NO_DATA, "MORVANE_PORT_NO_DATA"},
    {MORVANE_PORT_NO_MEMORY, "MORVANE_PORT_NO_MEMORY"},
    {MORVANE_PORT_ERROR_5, "MORVANE_PORT_ERROR_5"},
    {MORVANE_PORT_ERROR_6, "MORVANE_PORT_ERROR_6"},
    {MORVANE_PORT_BUSY, "MORVANE_PORT_BUSY"},
    {MORVANE_PORT_ERROR_8, "MORVANE_PORT_ERROR_8"},
    {MORVANE_PORT_ERROR_9, "MORVANE_PORT_ERROR_9"},
    {MORVANE_PORT_ERROR_A, "MORVANE_PORT_ERROR_A"},
}};
// clang-format on

static_assert(KeysUnique(kStatusNames, [](const StatusName& row) { return row.status; }), "one row per port status");

}  // namespace

// Never fails: a code without a row gets the UNKNOWN row, whose own code field is 0. A caller that
// wants to show the number must therefore print the code it passed in, as AppendLibraryLine does,
// and not the row's.
const ResultInfo& DescribeResult(int32_t code) {
    for (const ResultInfo& row : kResults) {
        // The last row is no match in its own right; it is reached only by falling out of the
        // loop.
        if (row.code == code && &row != &kUnknownResult) return row;
    }
    return kUnknownResult;
}

// The way back from a cause code such as "result-no-reply" to its title, sentence and advice.
// Unlike DescribeResult it can find nothing, and then returns null, which the caller must test
// for. "result-unknown" is found like any other.
const CauseRow* FindResultCause(std::string_view code) {
    for (const ResultInfo& row : kResults) {
        // The success row's cause has no code, so without the test for empty an empty search would
        // match it and return a cause without a title.
        if (!code.empty() && row.cause.code == code) return &row.cause;
    }
    return nullptr;
}

// The whole table, so a caller that lists the causes also meets the success row, which has no
// cause code, and the UNKNOWN row at the end.
std::span<const ResultInfo> ResultRows() { return kResults; }

// A status without a row still yields something to search for: its value in eight hex digits, so
// 31 would read 0x0000001F. That is ten characters and the ending zero, within the buffer's 16.
std::string PortStatusName(uint32_t status) {
    for (const StatusName& row : kStatusNames) {
        if (row.status == status) return row.name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace morvane::cli
