#include "virtualprinter/server/PagePool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "virtualprinter/render/Bitmap.h"
#include "virtualprinter/render/PageRenderer.h"
#include "virtualprinter/server/StreamPrinter.h"

namespace morvane::vp {
namespace {

constexpr size_t kReadPiece = 64 * 1024;
// A page drawn holds its bitmap and a copy with the notes below it: with
// its height capped, some 30 MB at most. This many at once keeps a burst
// of long prints within half a gigabyte, whatever the number of cores.
constexpr unsigned kMostPagesAtOnce = 16;
constexpr char kStopped[] = "the emulator stopped before drawing it";
constexpr char kTooMany[] = "too many pages were waiting to be drawn";

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

CPagePool::CPagePool(std::shared_ptr<const PrinterProfile> printerProfile, FaultPlan faultPlan,
                     std::function<void(ConnectionSummary)> jobDone, std::function<void(const std::string&)> fileFailed,
                     size_t mostWaiting)
    : profile(std::move(printerProfile)),
      faults(faultPlan),
      done(std::move(jobDone)),
      report(std::move(fileFailed)),
      mostWaiting(mostWaiting) {}

CPagePool::~CPagePool() { Finish(); }

bool CPagePool::Start() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return drawers.Start(std::min(cores, kMostPagesAtOnce));
}

void CPagePool::Submit(Job job) {
    bool queued = false;
    {
        std::lock_guard lock(mutex);
        if (waiting.size() < mostWaiting) {
            waiting.push_back(std::move(job));
            queued = true;
        }
    }
    if (queued) {
        drawers.Post([this] { DrawNext(); });
    } else {
        done(NoteNotDrawn(job, kTooMany));
    }
}

void CPagePool::Abandon() { abandoned.store(true); }

bool CPagePool::Idle() {
    std::lock_guard lock(mutex);
    return waiting.empty() && drawing == 0;
}

void CPagePool::Finish() {
    drawers.Finish();
    // Without a thread to draw them, what still waits is not drawn.
    while (!waiting.empty()) {
        done(NoteNotDrawn(waiting.front(), kStopped));
        waiting.pop_front();
    }
}

void CPagePool::DrawNext() {
    Job job;
    {
        std::lock_guard lock(mutex);
        if (waiting.empty()) return;
        job = std::move(waiting.front());
        waiting.pop_front();
        ++drawing;
    }
    ConnectionSummary summary = abandoned.load() ? NoteNotDrawn(job, kStopped) : Draw(job);
    {
        std::lock_guard lock(mutex);
        --drawing;
    }
    // Told once the pool no longer counts the job, so whoever waits for the
    // pool to be idle and hears of it sees it idle.
    done(std::move(summary));
}

// From the capture as kept, read back in pieces, so memory stays bounded
// however long the capture.
ConnectionSummary CPagePool::Draw(Job& job) {
    CStreamPrinter printer(profile, {.page = true, .faults = faults});
    const std::string capture = job.base + ".bin";
    const int fd = open(capture.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string error;
    if (fd < 0) {
        error = "reading " + capture + ": " + std::strerror(errno);
    } else {
        std::vector<uint8_t> piece(kReadPiece);
        ssize_t n = 0;
        while ((n = read(fd, piece.data(), piece.size())) > 0 || (n < 0 && errno == EINTR)) {
            if (abandoned.load()) break;
            if (n > 0) printer.Feed(piece.data(), size_t(n));
        }
        if (n < 0) error = "reading " + capture + ": " + std::strerror(errno);
        close(fd);
        if (abandoned.load() && error.empty()) return NoteNotDrawn(job, kStopped);
    }
    std::vector<std::string> notes;
    if (error.empty()) {
        printer.Finish();
        WritePngFile(printer.Page()->Picture(&notes), job.base + ".png", &error, tool::CSafeFile::Mode::kPublishNew);
        // What the page notes below the paper, where a script can read it.
        std::string lines;
        for (const std::string& note : notes) lines += (lines.empty() ? "note: " : "\nnote: ") + note;
        std::string notesError;
        if (!lines.empty() && !CCaptureFiles::AddLine(job.notes, lines, &notesError)) report(notesError);
    }
    if (error.empty()) {
        job.summary.page = job.base + ".png";
        job.summary.notes = notes.size();
    } else {
        report(error);
        job.summary.noPage = error;
    }
    return std::move(job.summary);
}

ConnectionSummary CPagePool::NoteNotDrawn(Job& job, const char* why) {
    notDrawn.fetch_add(1);
    const std::string name = FileName(job.base);
    std::string error;
    if (!CCaptureFiles::AddLine(
            job.notes,
            "page not drawn: " + std::string(why) + "; morvane render " + name + ".bin --png " + name + ".png draws it",
            &error)) {
        report(error);
    }
    job.summary.noPage = why;
    return std::move(job.summary);
}

}  // namespace morvane::vp
