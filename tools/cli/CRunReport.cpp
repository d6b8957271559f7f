#include "cli/CRunReport.h"

#include <cerrno>

#include "cli/StandardOutput.h"

namespace morvane::cli {

CRunReport::CRunReport(size_t total, size_t slots, std::string onlyLabel, ReportOptions options, std::FILE* out,
                       std::FILE* errors)
    : display(total, slots, std::move(onlyLabel), options.progress, errors),
      total(total),
      options(options),
      out(out),
      errors(errors) {}

void CRunReport::Write(const std::string& text, std::FILE* stream) {
    if (stream == nullptr || lost != 0) return;
    // A reader of the stream sees each target as it ends, not when a buffer fills.
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) return;
    if (stream != out) return;
    lost = errno != 0 ? errno : EIO;
    if (out == stdout) NoteOutputLost(lost);
}

void CRunReport::Ended(size_t slot, const TargetResult& result) {
    const bool succeeded = result.Succeeded();
    std::string text = options.json ? ResultJson(result) : ResultText(result, options.style);
    if (options.json) text.push_back('\n');
    // The display is drawn under the same lock, so a result line never
    // lands in the middle of the progress line.
    std::lock_guard<std::mutex> lock(mutex);
    ++reported;
    if (!succeeded) ++failed;
    if (total > 1) summary.Add(result);
    display.Clear();
    errno = 0;
    Write(text, out);
    display.Ended(slot, !succeeded);
}

void CRunReport::Finish() {
    display.Close();
    std::lock_guard<std::mutex> lock(mutex);
    // A host that takes the results itself (a null `out`) makes its own.
    if (total < 2 || out == nullptr) return;
    errno = 0;
    Write(summary.Text(), options.json ? errors : out);
}

size_t CRunReport::Reported() const {
    std::lock_guard<std::mutex> lock(mutex);
    return reported;
}

size_t CRunReport::Failed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

int CRunReport::Lost() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lost;
}

}  // namespace morvane::cli
