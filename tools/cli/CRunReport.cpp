#include "cli/CRunReport.h"

#include <vector>

#include "common/Printable.h"

namespace morvane::cli {

CRunReport::CRunReport(size_t total, size_t slots, std::string onlyLabel, bool json, bool progress, std::FILE* out,
                       std::FILE* errors)
    : display(total, slots, std::move(onlyLabel), progress, errors),
      total(total),
      json(json),
      progress(progress),
      out(out),
      errors(errors) {}

void CRunReport::Ended(size_t slot, const TargetResult& result) {
    const bool succeeded = result.Succeeded();
    {
        // The display is drawn under the same lock, so a result line never
        // lands in the middle of the progress line.
        std::lock_guard<std::mutex> lock(mutex);
        ++reported;
        if (!succeeded) {
            ++failed;
            // Only a terminal shows the summary; other runs keep no per-target state.
            if (progress) {
                FailureGroup& group = failures[FailureCause(result)];
                if (group.cause.empty()) group.cause = tool::Printable(FailureCause(result));
                if (group.examples.size() < kExamplesPerCause) group.examples.push_back(tool::Printable(result.target));
                ++group.count;
            }
        }
        display.Clear();
        if (out != nullptr) {
            WriteResult(result, json, out, errors);
            // A reader of the stream sees each target as it ends, not when a buffer fills.
            std::fflush(out);
        }
        display.Ended(slot, !succeeded);
    }
}

void CRunReport::Finish() {
    display.Close();
    std::lock_guard<std::mutex> lock(mutex);
    if (!progress || total < 2) return;
    std::vector<FailureGroup> groups;
    for (auto& [cause, group] : failures) groups.push_back(std::move(group));
    std::fputs(FailureSummaryText(std::move(groups), total).c_str(), errors);
}

size_t CRunReport::Reported() const {
    std::lock_guard<std::mutex> lock(mutex);
    return reported;
}

size_t CRunReport::Failed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

}  // namespace morvane::cli
