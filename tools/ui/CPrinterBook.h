// The printers the window shows: what `list` found, the targets file's,
// those added in the page, the virtual printer and the emulated ones; each
// with how it is reached, its last state and verdict, and what it is doing.
// One thing at a time on a printer: a click claims it (a second click is
// told one is running), and a test waits for a status read in progress to
// end, never the other way round.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/CommandLine.h"
#include "cli/StatusMetrics.h"

namespace morvane::ui {

using Json = nlohmann::json;

enum class PrinterOrigin { kFound, kTargetsFile, kAdded, kVirtual, kEmulated };

const char* OriginName(PrinterOrigin origin);

struct UiPrinter {
    int64_t id = 0;
    PrinterOrigin origin = PrinterOrigin::kAdded;
    cli::TargetRequest request;
    std::string label;  // the target as results name it: tcp:HOST:PORT
    std::string line;   // the targets file's form of it
    Json reached;       // how it is reached: what list tells of it
    bool simulated = false;
    bool autoStatus = true;  // read every few seconds
    // What changes:
    std::string activity;       // the test running or waited for; "status" for a status read
    Json status;                // the printer status of the last read, or null
    std::string statusProblem;  // why the last read gave no status, or what it showed wrong
    int64_t statusMillis = 0;
    std::optional<cli::StatusSample> sample;  // the last status read, as the metrics tell it
    std::string test;                         // the last test clicked
    std::string verdict;                      // its verdict
    std::string cause;                        // its first problem, else warning
    int64_t run = 0;                          // its run in the history (0: none)
    bool picture = false;                     // that run has a page picture
};

struct PrinterQuery {
    size_t offset = 0;
    size_t limit = 50;
    std::string sort = "id";  // id, label, verdict, cause, origin
    bool descending = false;
    std::string verdict;  // only these; "none" for never tested
    std::string text;     // part of the label or the line
};

class CPrinterBook {
public:
    // Adds it and gives its id; a printer already there (by label) keeps its
    // id, which is returned with `added` false.
    int64_t Add(UiPrinter printer, bool* added = nullptr);
    std::optional<UiPrinter> Find(int64_t id) const;
    size_t Size() const;

    // A page of printers, and the counts of the whole book.
    Json List(const PrinterQuery& query) const;
    Json Counts() const;
    static Json ToJson(const UiPrinter& printer);

    // A click's claim; false when something clicked is still running.
    bool Claim(int64_t id, const std::string& activity);
    // Waits until no status read holds the printer, and holds it.
    void Hold(int64_t id);
    // For the status reads: holds the printer unless it is claimed or held.
    bool TryHold(int64_t id);
    // Lets it go; `claimed` ends a click's claim too.
    void Release(int64_t id, bool claimed);

    // Changes a printer under the lock and gives it back, as JSON.
    template <typename Change>
    Json Update(int64_t id, Change change) {
        std::lock_guard lock(mutex);
        UiPrinter* printer = Get(id);
        if (!printer) return Json();
        change(*printer);
        return ToJson(*printer);
    }
    // The ids of the printers status reads may take now.
    std::vector<int64_t> Idle(bool automaticOnly) const;
    std::vector<int64_t> All() const;
    // The last status read of each printer read since the window started, in the book's order.
    std::vector<cli::StatusSample> Samples() const;

private:
    struct Entry {
        UiPrinter printer;
        bool claimed = false;
        bool held = false;
    };
    UiPrinter* Get(int64_t id);
    const Entry* GetEntry(int64_t id) const;

    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<std::unique_ptr<Entry>> entries;  // entries[id - 1]
    std::map<std::string, int64_t> byLabel;
};

}  // namespace morvane::ui
