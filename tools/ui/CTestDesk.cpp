/*
 * Turns a click into a run on a thread of its own, and the outcome into a printer row, a history
 * record and events. Start and StartAll claim printers in the book and answer at once. Run or
 * RunDoctor then holds them, tests, keeps the run, releases the printer, updates its row and
 * publishes, in that order. ReadLoop calls the same Run from the reader thread with click false,
 * so a background read leaves no verdict or history record. One mutex guards the thread lists,
 * pictures, interval and stop flag; no test runs under it.
 */
#include "ui/CTestDesk.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/Doctor.h"
#include "cli/ResultOutput.h"
#include "cli/StatusMetrics.h"
#include "cli/TargetResult.h"
#include "cli/TestRunner.h"
#include "ui/PagePicture.h"
#include "virtualprinter/model/Profile.h"

namespace morvane::ui {
namespace {

// What was sent to one real printer for one page: a test page is a few
// kilobytes, so this is only a bound against a runaway stream.
constexpr size_t kMostSent = 4u << 20;
constexpr size_t kMostPagePng = 64u << 20;

// Wall-clock milliseconds since 1970, for times that are stored and shown. RunDoctor measures its
// duration with the steady clock instead.
int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Status leaves the switch and takes the last return. With no default label, a compiler can warn
// when a new test is missing here.
cli::Command CommandOf(UiTest test) {
    switch (test) {
    case UiTest::kPrint: return cli::Command::kPrint;
    case UiTest::kDrawer: return cli::Command::kDrawer;
    case UiTest::kStatus: break;
    case UiTest::kDoctor: return cli::Command::kDoctor;
    }
    return cli::Command::kStatus;
}

// The first of a result's problems, else of its warnings.
std::string FirstWords(const Json& result) {
    // Problems outrank warnings: with an empty "problems" and "warnings" holding "paper low", the
    // answer is "paper low". An entry that is not text is passed over.
    for (const char* key : {"problems", "warnings"}) {
        const auto found = result.find(key);
        if (found != result.end() && found->is_array() && !found->empty() && (*found)[0].is_string()) {
            return (*found)[0].get<std::string>();
        }
    }
    return {};
}

}  // namespace

// Words match exactly. *test is left as it was for an unknown word, so a caller must look at the
// result first.
bool ParseTest(const std::string& word, UiTest* test) {
    if (word == "status") {
        *test = UiTest::kStatus;
    } else if (word == "print") {
        *test = UiTest::kPrint;
    } else if (word == "drawer") {
        *test = UiTest::kDrawer;
    } else if (word == "doctor") {
        *test = UiTest::kDoctor;
    } else {
        return false;
    }
    return true;
}

// The inverse of ParseTest: these words go out in events and rows, so a word changed in one must
// change in the other.
const char* TestName(UiTest test) {
    switch (test) {
    case UiTest::kStatus: return "status";
    case UiTest::kPrint: return "print";
    case UiTest::kDrawer: return "drawer";
    case UiTest::kDoctor: return "doctor";
    }
    return "status";
}

CTestDesk::CTestDesk(CPrinterBook& book, CEventHub& events, history::CRunHistory* history,
                     const cli::CEngineLibrary& library, DeskSettings settings)
    : book(book), events(events), history(history), library(library), settings(std::move(settings)) {
    // The settings parameter has been moved from by now, hence this->. The interval gets its own
    // copy because it can change while threads run, under the mutex.
    interval = this->settings.statusInterval;
}

CTestDesk::~CTestDesk() { Shutdown(); }

// The checks come before the claim, so a refusal has nothing to undo. Once Claim succeeds, the
// spawned run is what gives the printer back.
Started CTestDesk::Start(int64_t id, UiTest test, int drawer) {
    const std::optional<UiPrinter> printer = book.Find(id);
    if (!printer) return {404, "no printer has the number " + std::to_string(id) + "; reload the page", {}};
    // CUiApp turns a connector out of range into -1 or 2, and both are refused here.
    if (test == UiTest::kDrawer && drawer != 0 && drawer != 1) {
        return {400, "the drawer test needs the drawer connector, 0 or 1", {}};
    }
    if (test == UiTest::kDoctor && printer->request.kind == cli::TargetKind::kVirtual) {
        return {400, "the doctor checks real printers; the virtual printer is simulated and needs none", {}};
    }
    {
        std::lock_guard lock(mutex);
        if (stopping) return {503, "the window is closing; no test starts now", {}};
    }
    if (!book.Claim(id, TestName(test))) {
        // The other test may have ended since the claim failed. An empty activity then reads as "a
        // test" in the sentence.
        const std::string running = book.Find(id)->activity;
        return {409,
                "a " + (running.empty() ? std::string("test") : running) + " is already running on " + printer->label +
                    "; wait for its verdict",
                {}};
    }
    // The empty change only fetches the row as it stands after the claim. It is published before
    // Spawn, so it precedes the run's own events.
    events.Publish("printer", book.Update(id, [](UiPrinter&) {}).dump());
    if (test == UiTest::kDoctor) {
        Spawn([this, id] { RunDoctor(id); });
    } else {
        Spawn([this, id, test, drawer] { Run({id}, test, drawer, true); });
    }
    return {202, {}, {{"printer", id}, {"test", TestName(test)}}};
}

Started CTestDesk::StartAll(const std::vector<int64_t>& printers, UiTest test) {
    if (test != UiTest::kStatus && test != UiTest::kPrint) {
        return {400, "a whole fleet takes the status or the test print", {}};
    }
    {
        std::lock_guard lock(mutex);
        if (stopping) return {503, "the window is closing; no test starts now", {}};
    }
    // Busy printers are left out instead of failing the whole request: with five asked for and two
    // busy, "started" is 3 and "skipped" is 2. Only when none can be claimed is it a 409.
    std::vector<int64_t> claimed;
    for (const int64_t id : printers) {
        if (book.Claim(id, TestName(test))) claimed.push_back(id);
    }
    if (claimed.empty()) return {409, "every printer asked for is busy with a test; wait for their verdicts", {}};
    const size_t skipped = printers.size() - claimed.size();
    events.Publish("counts", book.Counts().dump());
    Spawn([this, claimed, test] { Run(claimed, test, -1, true); });
    return {202, {}, {{"started", claimed.size()}, {"skipped", skipped}, {"test", TestName(test)}}};
}

// Tests all of ids in one call of the command's runner. With click set, Start or StartAll has
// claimed them and they are held here; without it, ReadLoop has already held them through TryHold.
// A printer is released in the ended callback, or in the loop after the run if that callback never
// came for it.
void CTestDesk::Run(std::vector<int64_t> ids, UiTest test, int drawer, bool click) {
    ++running;
    std::vector<UiPrinter> printers;
    for (const int64_t id : ids) {
        if (click) book.Hold(id);
        printers.push_back(*book.Find(id));
    }
    // The base options with the targets swapped for these printers. The observer's positions are
    // places in this list, so requests, printers, sent and ended must keep the same order.
    cli::Invocation invocation = settings.base;
    invocation.command = CommandOf(test);
    invocation.targets.requests.clear();
    invocation.targets.file.clear();
    for (const UiPrinter& printer : printers) {
        cli::TargetRequest request = printer.request;
        request.index = size_t(printer.id);
        invocation.targets.requests.push_back(request);
    }
    invocation.test.drawer = drawer;
    // The counter gives each print run a file name of its own, page-0.png and then page-1.png, so
    // two runs at once do not write over each other.
    invocation.printer.png = test == UiTest::kPrint
                                 ? settings.scratch + "/page-" + std::to_string(pages.fetch_add(1)) + ".png"
                                 : std::string();
    invocation.link.trace.clear();
    invocation.output.quiet = true;
    invocation.output.json = true;
    invocation.history.keep = false;

    std::vector<std::vector<uint8_t>> sent(printers.size());
    // A char each, not vector<bool>: that packs neighbours into one word, and two printers ending
    // at the same time would race on it.
    std::vector<char> ended(printers.size(), 0);
    // The callbacks refer to locals of this call, so the observer is good only until RunTests
    // returns.
    cli::RunObserver observer;
    observer.progress = [&](size_t position, int32_t percent) {
        events.Publish("progress", Json{{"printer", printers[position].id}, {"percent", percent}}.dump());
    };
    if (test == UiTest::kPrint) {
        observer.sent = [&](size_t position, const uint8_t* bytes, size_t count) {
            std::vector<uint8_t>& kept = sent[position];
            // A virtual printer hands over its page as a file, so its bytes are not kept. For a
            // real one, a piece that would take the total past 4 MiB is left out.
            if (printers[position].request.kind == cli::TargetKind::kVirtual || kept.size() + count > kMostSent) return;
            kept.insert(kept.end(), bytes, bytes + count);
        };
    }
    observer.ended = [&](size_t position, const cli::TargetResult& result) {
        ended[position] = 1;
        const UiPrinter& printer = printers[position];
        const std::string text = cli::ResultJson(result);
        // Parsed without exceptions: text that is not JSON gives a discarded value, and the
        // is_object test below then makes the status null.
        Json object = Json::parse(text, nullptr, false);
        std::vector<uint8_t> picture;
        // A page file comes first; it is read into memory and deleted from the scratch directory.
        // Without one, the bytes sent are drawn on the picture profile. With neither, the picture
        // stays empty.
        if (result.facts.pagePath) {
            std::string ignored;
            ReadWholeFile(*result.facts.pagePath, kMostPagePng, &picture, &ignored);
            unlink(result.facts.pagePath->c_str());
        } else if (!sent[position].empty()) {
            picture = DrawStream(sent[position], settings.pictureProfile, {}, settings.scratch).png;
            sent[position].clear();
        }
        const int64_t now = NowMillis();
        const Json status = object.is_object() ? object.value("printerStatus", Json()) : Json();
        const std::string words = FirstWords(object);
        int64_t run = 0;
        // Background reads stay out of the history: ten printers read every 5 seconds would add
        // 172,800 records a day.
        if (click) {
            history::RunRecord record;
            history::RecordFromResult(text, now, &record);
            run = Keep(record, picture);
        }
        // The printer's link is closed by now: it takes the next click
        // before the page hears of this one's verdict.
        book.Release(printer.id, click);
        // A background read renews the status, its time and the sample, and leaves the last
        // click's verdict, cause and run in place.
        const Json row = book.Update(printer.id, [&](UiPrinter& changed) {
            changed.status = status;
            changed.statusMillis = now;
            changed.statusProblem = words;
            if (test == UiTest::kStatus) changed.sample = cli::SampleOf(result, now);
            if (click) {
                changed.test = TestName(test);
                changed.verdict = object.value("verdict", "");
                changed.cause = words;
                changed.run = run;
                changed.picture = !picture.empty();
            }
        });
        if (click) {
            // Text from a printer may not be valid UTF-8. The replace handler puts a substitute
            // character there, where a plain dump would throw.
            events.Publish("result", Json{{"printer", printer.id},
                                          {"run", run},
                                          {"test", TestName(test)},
                                          {"picture", !picture.empty()},
                                          {"result", object},
                                          {"row", row}}
                                         .dump(-1, ' ', false, Json::error_handler_t::replace));
        } else {
            events.Publish("printer", row.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    };

    char* errorText = nullptr;
    size_t errorSize = 0;
    // Catches the runner's complaints in memory. The buffer and its size are final only after
    // fclose, and the buffer must go back through free.
    std::FILE* errors = open_memstream(&errorText, &errorSize);
    if (errors != nullptr) {
        cli::RunTests(invocation, library, nullptr, errors, &observer);
        std::fclose(errors);
    }
    std::string message = errorText ? std::string(errorText, errorSize) : std::string("no memory for the run");
    std::free(errorText);
    // A run refused as a whole (a printer that cannot be made) tests none.
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // "morvane: cannot open the port" and its line end become "cannot open the port", fit for the
    // page.
    if (message.rfind("morvane: ", 0) == 0) message.erase(0, 9);
    // Printers that never reached the ended callback are still held, and would stay busy without
    // this release.
    for (size_t position = 0; position < printers.size(); ++position) {
        if (ended[position]) continue;
        const int64_t id = printers[position].id;
        book.Release(id, click);
        const Json row = book.Update(id, [&](UiPrinter& changed) {
            if (click) {
                changed.verdict = "fail";
                changed.cause = message;
            }
        });
        if (click) events.Publish("failed", Json{{"printer", id}, {"message", message}, {"row", row}}.dump());
    }
    if (click) events.Publish("counts", book.Counts().dump());
    --running;
}

void CTestDesk::RunDoctor(int64_t id) {
    ++running;
    book.Hold(id);
    const UiPrinter printer = *book.Find(id);
    const auto start = std::chrono::steady_clock::now();
    cli::DoctorReport report;
    std::string error;
    const bool checked = cli::DoctorTarget(printer.request, settings.base.link, &report, &error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Json object = checked ? Json::parse(cli::DoctorJson(report), nullptr, false)
                          : Json{{"target", printer.label}, {"ok", false}, {"error", error}, {"checks", Json::array()}};
    history::RunRecord record;
    record.endedMillis = NowMillis();
    record.printer = printer.label;
    record.test = "doctor";
    // A doctor that could not ask the printer confirms nothing.
    const cli::HeadlineWord word = checked ? cli::DoctorWord(report) : cli::HeadlineWord::kFail;
    // Only fail and unconfirmed are singled out; any other headline word counts as a pass.
    record.verdict = word == cli::HeadlineWord::kFail          ? "fail"
                     : word == cli::HeadlineWord::kUnconfirmed ? "unconfirmed"
                                                               : "pass";
    record.seconds = seconds;
    record.problem = error;
    // The first failed check becomes the cause, its detail and remedy joined by a semicolon. An
    // error from DoctorTarget has already filled the field and is kept.
    for (const cli::DoctorCheck& check : report.checks) {
        if (check.verdict != cli::CheckVerdict::kFail || !record.problem.empty()) continue;
        record.problem = check.detail + (check.remedy.empty() ? "" : "; " + check.remedy);
    }
    record.result = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    const int64_t run = Keep(record, {});
    // Released before the verdict is published, as in Run, so a click made on seeing it finds the
    // printer free.
    book.Release(id, true);
    const Json row = book.Update(id, [&](UiPrinter& changed) {
        changed.test = "doctor";
        changed.verdict = record.verdict;
        changed.cause = record.problem;
        changed.run = run;
        changed.picture = false;
    });
    events.Publish(
        "result",
        Json{{"printer", id}, {"run", run}, {"test", "doctor"}, {"picture", false}, {"result", object}, {"row", row}}
            .dump(-1, ' ', false, Json::error_handler_t::replace));
    events.Publish("counts", book.Counts().dump());
    --running;
}

int64_t CTestDesk::Keep(history::RunRecord record, std::vector<uint8_t> picture) {
    int64_t id = 0;
    std::string error;
    if (history != nullptr && history->Add(&record, &picture, &error)) {
        id = record.id;
    } else if (history != nullptr) {
        // A run that cannot be stored is still a run: the page gets a notice, and the run goes on
        // under a local number.
        events.Publish("notice", Json{{"message", "the run could not be kept in the history: " + error}}.dump());
    }
    std::lock_guard lock(mutex);
    // Zero means the history gave no number. Local ones start at 2^40 (1,099,511,627,776) to stay
    // apart from the history's.
    if (id == 0) id = nextLocalRun++;
    if (!picture.empty()) {
        pictures.emplace_back(id, std::move(picture));
        if (pictures.size() > kPicturesKept) pictures.pop_front();
    }
    return id;
}

std::optional<std::vector<uint8_t>> CTestDesk::Picture(int64_t run) const {
    {
        // The lock ends before the history is asked, so a slow read there does not hold up runs
        // that need the mutex.
        std::lock_guard lock(mutex);
        for (const auto& [id, png] : pictures) {
            if (id == run) return png;
        }
    }
    return history != nullptr ? history->Picture(run) : std::nullopt;
}

size_t CTestDesk::Running() const { return running.load(); }

void CTestDesk::SetStatusInterval(std::chrono::milliseconds value) {
    {
        std::lock_guard lock(mutex);
        interval = value;
    }
    // Wakes a reader parked by an interval of 0, which would otherwise not see that reads are on
    // again.
    wake.notify_all();
}

std::chrono::milliseconds CTestDesk::StatusInterval() const {
    std::lock_guard lock(mutex);
    return interval;
}

void CTestDesk::StartReading() {
    std::lock_guard lock(mutex);
    // A second call finds the reader joinable and does nothing; after Shutdown none is started.
    if (!reader.joinable() && !stopping) reader = std::thread([this] { ReadLoop(); });
}

void CTestDesk::ReadLoop() {
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (stopping) return;
            // Off: wait for a setting or the end.
            if (interval.count() == 0) {
                // No condition is needed: any wake, even a spurious one, goes back to the top,
                // where stopping and the interval are looked at again.
                wake.wait(lock);
                continue;
            }
            const auto waited = interval;
            if (wake.wait_for(lock, waited, [this] { return stopping; })) return;
        }
        std::vector<int64_t> held;
        // A click may take a printer after Idle has listed it; TryHold then fails and this round
        // passes it by.
        for (const int64_t id : book.Idle(true)) {
            if (book.TryHold(id)) held.push_back(id);
        }
        // Runs on the reader's own thread, so the next wait begins only when this round has ended
        // and rounds cannot overlap.
        if (!held.empty()) Run(held, UiTest::kStatus, -1, false);
    }
}

void CTestDesk::Spawn(std::function<void()> work) {
    // Held until the thread is in the list. A very short run must wait for it before reporting
    // itself finished, so Reap cannot meet an id whose thread is not listed yet.
    std::lock_guard lock(mutex);
    Reap();
    runs.emplace_back([this, work = std::move(work)] {
        work();
        std::lock_guard done(mutex);
        finished.push_back(std::this_thread::get_id());
    });
}

// Under the lock: joins the runs that have ended.
void CTestDesk::Reap() {
    for (auto it = runs.begin(); it != runs.end();) {
        const auto done = std::find(finished.begin(), finished.end(), it->get_id());
        if (done == finished.end()) {
            ++it;
            continue;
        }
        // The id goes before the join, because the system may give it to a later thread. A stale
        // id would make Reap join a running thread under the very lock that thread needs to
        // finish.
        finished.erase(done);
        it->join();
        it = runs.erase(it);
    }
}

void CTestDesk::Shutdown() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (reader.joinable()) reader.join();
    std::list<std::thread> left;
    {
        std::lock_guard lock(mutex);
        // The threads are moved out and joined without the lock, since a run takes it in Keep and
        // again as it ends. A second Shutdown finds nothing left to join.
        left.swap(runs);
        finished.clear();
    }
    for (std::thread& run : left) run.join();
}

}  // namespace morvane::ui
