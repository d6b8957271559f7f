/*
 * Stores target results in the run history at its default path. Each result goes through its JSON
 * form into a record, joined by the page file's bytes where there is one. Keep returns nothing, so
 * a failed add is held as text until Failure is asked.
 */
#include "cli/ResultHistory.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "cli/ResultOutput.h"
#include "history/CRunHistory.h"
#include "history/HistoryPath.h"

namespace morvane::cli {

struct CResultHistory::State {
    history::CRunHistory history;
    mutable std::mutex mutex;
    std::string failure;
};

CResultHistory::CResultHistory() : state(std::make_unique<State>()) {}

// Defaulted here because unique_ptr can delete State only where the type is complete.
CResultHistory::~CResultHistory() = default;

bool CResultHistory::Open(size_t limit, std::string* error) {
    std::string path;
    return history::DefaultHistoryPath(&path, error) && state->history.Open(path, error, limit);
}

void CResultHistory::Keep(const TargetResult& result) {
    history::RunRecord record;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    history::RecordFromResult(ResultJson(result), now, &record);
    std::vector<uint8_t> picture;
    if (result.facts.pagePath && !result.facts.pageOnStandardOutput) {
        // The page was just written whole; one too large is kept without it.
        constexpr std::streamoff kMostPicture = 64 << 20;
        // Opening at the end makes tellg the file's size: exactly 67,108,864 bytes still fits. An
        // unopened page leaves the picture empty, and the record is added regardless.
        std::ifstream page(*result.facts.pagePath, std::ios::binary | std::ios::ate);
        if (page && page.tellg() <= kMostPicture) {
            page.seekg(0);
            picture.assign(std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>());
        }
    }
    std::string error;
    if (state->history.Add(&record, &picture, &error)) return;
    std::lock_guard lock(state->mutex);
    // The first failure stays; later ones don't replace it.
    if (state->failure.empty()) state->failure = "the history lost " + result.target + "'s result: " + error;
}

std::string CResultHistory::Failure() const {
    std::lock_guard lock(state->mutex);
    return state->failure;
}

}  // namespace morvane::cli
