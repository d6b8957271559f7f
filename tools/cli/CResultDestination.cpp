#include "cli/CResultDestination.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "cli/StandardOutput.h"
#include "common/Printable.h"
#include "common/SafeFile.h"

namespace morvane::cli {
namespace {

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A run that tested its targets, whatever they said: not a usage error
// found before the first, nor one that a signal or a lost reader ended.
bool RanToItsEnd(int status) { return status == 0 || status == 1; }
constexpr int kUsageError = 2;

// The file is put in place only once whole.
bool Publish(const std::string& text, const std::string& path, std::string* error) {
    tool::CSafeFile file;
    if (!file.Open(path, tool::CSafeFile::Mode::kReplace) || !file.Write(text.data(), text.size()) || !file.Commit()) {
        *error = file.Error();
        return false;
    }
    return true;
}

}  // namespace

CResultDestination::~CResultDestination() {
    if (draft != nullptr) std::fclose(draft);
    std::free(draftText);
}

bool CResultDestination::TakeDraft(std::string* text) {
    if (draft == nullptr) return true;
    bool kept = std::fflush(draft) == 0 && std::ferror(draft) == 0;
#ifdef _WIN32
    std::rewind(draft);
    char block[16 * 1024];
    for (size_t count = 0; kept && (count = std::fread(block, 1, sizeof block, draft)) > 0;) text->append(block, count);
    kept = kept && std::ferror(draft) == 0;
#endif
    kept = std::fclose(draft) == 0 && kept;
    draft = nullptr;
    if (kept && draftText != nullptr) text->assign(draftText, draftSize);
    return kept;
}

bool CResultDestination::Open(const Invocation& invocation, std::FILE* out, std::string* error) {
    stream = out;
    metrics = invocation.output.format == kPrometheusFormat;
    file = invocation.output.file;
    samples.assign(metrics ? invocation.targets.requests.size() : 0, std::nullopt);
    if (metrics) {
        stream = nullptr;
    } else if (!file.empty()) {
        // The results are kept aside until the run ends: a reader of the
        // file sees the last run's results whole until this one's are.
#ifdef _WIN32
        draft = std::tmpfile();
#else
        draft = open_memstream(&draftText, &draftSize);
#endif
        if (draft == nullptr) {
            *error = "cannot keep the results for " + file + " until the run ends: " + std::strerror(errno);
            return false;
        }
        stream = draft;
    }
    return true;
}

void CResultDestination::Ended(size_t position, const TargetResult& result) {
    if (!metrics) return;
    StatusSample sample = SampleOf(result, NowMillis());
    std::lock_guard lock(mutex);
    if (position < samples.size()) samples[position] = std::move(sample);
}

int CResultDestination::Close(int status, std::FILE* errors) {
    // A usage error tested nothing: the last run's results stay.
    if (status == kUsageError) return status;
    std::string text;
    if (metrics) {
        if (!RanToItsEnd(status)) {
            std::fprintf(errors, "morvane: no metrics written%s: the run was stopped before every printer was read\n",
                         file.empty() ? "" : tool::Printable(" to " + file).c_str());
            return status;
        }
        std::vector<StatusSample> read;
        {
            std::lock_guard lock(mutex);
            for (std::optional<StatusSample>& sample : samples) {
                if (sample) read.push_back(std::move(*sample));
            }
        }
        text = MetricsText(read);
    }
    std::string error;
    std::string results;
    if (!TakeDraft(&results)) {
        error = "the results for " + file + " could not be kept until the run ended";
    } else if (!file.empty()) {
        Publish(results + text, file, &error);
    } else if (metrics && (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)) {
        // Told once, with the command's other output, as it ends.
        NoteOutputLost(errno);
    }
    if (error.empty()) return status;
    std::fprintf(errors, "morvane: %s\n", tool::Printable(error).c_str());
    return status == 0 ? 1 : status;
}

}  // namespace morvane::cli
