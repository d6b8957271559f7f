// Where a status run's results go beyond standard output: with --output a
// file that appears only whole, once the run has ended (the node
// exporter's textfile collector reads whatever is there); with --format
// prometheus the metrics of every target, written once all have ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StatusMetrics.h"
#include "cli/TargetResult.h"

namespace morvane::cli {

class CResultDestination {
public:
    CResultDestination() = default;
    ~CResultDestination();
    CResultDestination(const CResultDestination&) = delete;
    CResultDestination& operator=(const CResultDestination&) = delete;

    // For the run of `invocation`, whose results go to `out` unless it asks
    // for a file or metrics; false with the cause when the results would
    // have nowhere to go.
    bool Open(const Invocation& invocation, std::FILE* out, std::string* error);
    // Where the runner writes each result as it ends: `out`, the file's
    // first draft, or null when the metrics are written at the end.
    std::FILE* Stream() const { return stream; }
    // From any worker, as each target ends.
    void Ended(size_t position, const TargetResult& result);
    // Writes what waits and puts the file in place: the run's exit status,
    // 1 (with the message on `errors`) when the results could not be
    // written. A run that `status` says a signal stopped writes no metrics.
    int Close(int status, std::FILE* errors);

private:
    // The text or JSON results the run wrote; false when some were lost.
    bool TakeDraft(std::string* text);

    bool metrics = false;
    std::string file;
    std::FILE* stream = stdout;
    std::FILE* draft = nullptr;  // the text or JSON results, until the run ends
    char* draftText = nullptr;   // what the draft holds, where it is kept in memory
    size_t draftSize = 0;
    std::mutex mutex;
    std::vector<std::optional<StatusSample>> samples;  // by the target's place
};

}  // namespace morvane::cli
