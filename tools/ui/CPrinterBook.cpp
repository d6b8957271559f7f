/*
 * Keeps the printers in memory with their last results, and decides who may work on one. Two flags
 * do this: `claimed` marks a click's work from request to end, `held` marks actual use of the
 * printer. A click calls Claim, then Hold, then Release with `claimed` true; a status read calls
 * TryHold, then Release with false. One mutex guards the entries, and lookups hand out copies or
 * JSON instead of references.
 */
#include "ui/CPrinterBook.h"

#include <algorithm>

namespace morvane::ui {

const char* OriginName(PrinterOrigin origin) {
    switch (origin) {
    case PrinterOrigin::kFound: return "found";
    case PrinterOrigin::kTargetsFile: return "file";
    case PrinterOrigin::kAdded: return "added";
    case PrinterOrigin::kVirtual: return "virtual";
    case PrinterOrigin::kEmulated: return "emulated";
    }
    return "added";
}

int64_t CPrinterBook::Add(UiPrinter printer, bool* added) {
    std::lock_guard lock(mutex);
    // A label already in the book wins: the new printer's data is dropped and the stored one stays
    // as it was.
    if (const auto there = byLabel.find(printer.label); there != byLabel.end()) {
        if (added) *added = false;
        return there->second;
    }
    // The ID is the position plus one, whatever the caller set: with three entries the new one
    // gets 4 and sits at entries[3]. Entries are never removed or reordered, so an ID stays valid.
    printer.id = int64_t(entries.size()) + 1;
    // The label has to be copied into the index before `printer` is moved from below.
    byLabel.emplace(printer.label, printer.id);
    auto entry = std::make_unique<Entry>();
    entry->printer = std::move(printer);
    entries.push_back(std::move(entry));
    if (added) *added = true;
    return int64_t(entries.size());
}

// The caller must hold the mutex, and the pointer must not be used after it is let go.
UiPrinter* CPrinterBook::Get(int64_t id) {
    if (id < 1 || size_t(id) > entries.size()) return nullptr;
    return &entries[size_t(id - 1)]->printer;
}

const CPrinterBook::Entry* CPrinterBook::GetEntry(int64_t id) const {
    if (id < 1 || size_t(id) > entries.size()) return nullptr;
    return entries[size_t(id - 1)].get();
}

std::optional<UiPrinter> CPrinterBook::Find(int64_t id) const {
    std::lock_guard lock(mutex);
    const Entry* entry = GetEntry(id);
    if (!entry) return std::nullopt;
    return entry->printer;
}

size_t CPrinterBook::Size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}

Json CPrinterBook::ToJson(const UiPrinter& printer) {
    return {{"id", printer.id},
            {"origin", OriginName(printer.origin)},
            {"label", printer.label},
            {"line", printer.line},
            {"index", printer.request.index},
            {"reached", printer.reached},
            {"simulated", printer.simulated},
            {"autoStatus", printer.autoStatus},
            {"activity", printer.activity},
            {"status", printer.status},
            {"statusProblem", printer.statusProblem},
            {"statusMillis", printer.statusMillis},
            {"test", printer.test},
            {"verdict", printer.verdict},
            {"cause", printer.cause},
            {"run", printer.run},
            {"picture", printer.picture}};
}

// Filters, sorts, then cuts out one page. The lock is held throughout because `chosen` points into
// the entries.
Json CPrinterBook::List(const PrinterQuery& query) const {
    std::lock_guard lock(mutex);
    std::vector<const UiPrinter*> chosen;
    for (const auto& entry : entries) {
        const UiPrinter& printer = entry->printer;
        if (!query.verdict.empty()) {
            // A printer without a verdict is stored with an empty one but asked for as "none".
            const std::string& verdict = printer.verdict.empty() ? std::string("none") : printer.verdict;
            if (verdict != query.verdict) continue;
        }
        if (!query.text.empty() && printer.label.find(query.text) == std::string::npos &&
            printer.line.find(query.text) == std::string::npos) {
            continue;
        }
        chosen.push_back(&printer);
    }
    const auto key = [&query](const UiPrinter& printer) -> const std::string& {
        // Static, because a reference to it is returned and must outlive the call.
        static const std::string none;
        if (query.sort == "label") return printer.label;
        if (query.sort == "verdict") return printer.verdict;
        if (query.sort == "cause") return printer.cause;
        return none;
    };
    std::stable_sort(chosen.begin(), chosen.end(), [&](const UiPrinter* a, const UiPrinter* b) {
        // Origins sort in the order of the enum, not by name. Equal ones keep the book's order in
        // both directions, which is why the sort is stable.
        if (query.sort == "origin") return query.descending ? a->origin > b->origin : a->origin < b->origin;
        const std::string& left = key(*a);
        const std::string& right = key(*b);
        // Equal keys fall back to the ID. Sorting by "id", or by a name not known here, gives two
        // empty keys and so ends up here too.
        if (left == right) return query.descending ? a->id > b->id : a->id < b->id;
        return query.descending ? left > right : left < right;
    });
    Json rows = Json::array();
    // With offset 50 and limit 50 this gives positions 50 to 99 of the sorted matches; an offset
    // past the end gives no rows.
    for (size_t i = query.offset; i < chosen.size() && rows.size() < query.limit; ++i)
        rows.push_back(ToJson(*chosen[i]));
    return {{"total", entries.size()}, {"matched", chosen.size()}, {"offset", query.offset}, {"rows", std::move(rows)}};
}

Json CPrinterBook::Counts() const {
    std::lock_guard lock(mutex);
    Json counts = {{"printers", entries.size()}, {"running", 0}, {"none", 0}};
    for (const auto& entry : entries) {
        const UiPrinter& printer = entry->printer;
        const std::string verdict = printer.verdict.empty() ? "none" : printer.verdict;
        // A verdict gets its key when the first printer with it is met, so verdicts that no
        // printer has are absent; "none" is present even at 0.
        counts[verdict] = counts.value(verdict, 0) + 1;
        // Counts claims, so a status read in progress does not show as running.
        if (entry->claimed) counts["running"] = counts["running"].get<int>() + 1;
    }
    return counts;
}

// Does not wait for a status read in progress; that is Hold's part. From here on TryHold refuses
// the printer, so no further read can get in ahead of the click.
bool CPrinterBook::Claim(int64_t id, const std::string& activity) {
    std::lock_guard lock(mutex);
    if (id < 1 || size_t(id) > entries.size()) return false;
    Entry& entry = *entries[size_t(id - 1)];
    if (entry.claimed) return false;
    entry.claimed = true;
    entry.printer.activity = activity;
    return true;
}

void CPrinterBook::Hold(int64_t id) {
    std::unique_lock lock(mutex);
    if (id < 1 || size_t(id) > entries.size()) return;
    Entry& entry = *entries[size_t(id - 1)];
    // The mutex is free during the wait, so the book may grow meanwhile. `entry` stays valid
    // because entries are allocated one by one and do not move with the vector.
    released.wait(lock, [&entry] { return !entry.held; });
    entry.held = true;
}

bool CPrinterBook::TryHold(int64_t id) {
    std::lock_guard lock(mutex);
    if (id < 1 || size_t(id) > entries.size()) return false;
    Entry& entry = *entries[size_t(id - 1)];
    if (entry.claimed || entry.held) return false;
    entry.held = true;
    return true;
}

// A status read must pass false: a click may have claimed the printer during the read, and its
// claim and activity have to survive.
void CPrinterBook::Release(int64_t id, bool claimed) {
    {
        std::lock_guard lock(mutex);
        if (id < 1 || size_t(id) > entries.size()) return;
        Entry& entry = *entries[size_t(id - 1)];
        entry.held = false;
        if (claimed) {
            entry.claimed = false;
            entry.printer.activity.clear();
        }
    }
    // Waiters for different printers share this condition, so waking just one could pick the wrong
    // one.
    released.notify_all();
}

// A snapshot only: a printer may be claimed as soon as the lock is gone, so TryHold must still be
// asked before a read.
std::vector<int64_t> CPrinterBook::Idle(bool automaticOnly) const {
    std::lock_guard lock(mutex);
    std::vector<int64_t> ids;
    for (const auto& entry : entries) {
        if (entry->claimed || entry->held) continue;
        if (automaticOnly && !entry->printer.autoStatus) continue;
        ids.push_back(entry->printer.id);
    }
    return ids;
}

std::vector<cli::StatusSample> CPrinterBook::Samples() const {
    std::lock_guard lock(mutex);
    std::vector<cli::StatusSample> samples;
    for (const auto& entry : entries) {
        // Printers without a sample are skipped, so positions here do not correspond to IDs.
        if (entry->printer.sample) samples.push_back(*entry->printer.sample);
    }
    return samples;
}

std::vector<int64_t> CPrinterBook::All() const {
    std::lock_guard lock(mutex);
    std::vector<int64_t> ids;
    for (const auto& entry : entries) ids.push_back(entry->printer.id);
    return ids;
}

}  // namespace morvane::ui
