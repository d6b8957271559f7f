#include "cli/TestRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "cli/CProgressDisplay.h"
#include "cli/CRecordingPort.h"
#include "cli/CResultDestination.h"
#include "cli/CRunReport.h"
#include "cli/CTarget.h"
#include "cli/CTraceLog.h"
#include "cli/CommandChecks.h"
#include "cli/MachineSurvey.h"
#include "cli/Platform.h"
#include "cli/PrinterCheck.h"
#include "cli/ResultHistory.h"
#include "cli/WorkerPool.h"
#include "common/COutputFiles.h"
#include "common/DescriptorLimit.h"
#include "common/Printable.h"
#include "common/SafeFile.h"
#include "port/StopRequest.h"

namespace morvane::cli {
namespace {

struct ProgressContext {
    TargetResult* result;
    CProgressDisplay* display;
    size_t index;
    const RunObserver* observer;
};

void MORVANE_CALL OnProgress(int32_t percent, void* userData) {
    auto* context = static_cast<ProgressContext*>(userData);
    context->result->progress.push_back(percent);
    context->display->Update(context->index, percent);
    if (context->observer && context->observer->progress) context->observer->progress(context->index, percent);
}

void RunOne(const Invocation& invocation, const CEngineLibrary& library, CTarget& target, size_t index,
            CTraceLog* trace, CProgressDisplay& display, const RunObserver* observer, TargetResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result.target = target.Label();
    result.kind = invocation.targets.requests[index].kind;
    result.test = invocation.command;
    result.simulated = target.Simulated();
    result.chosen = invocation.targets.chosen;
    if (tool::StopSignal() != 0 || !target.Open(&result.openError)) {
        if (tool::StopSignal() != 0) {
            result.interruptedBy = tool::SignalName(tool::StopSignal());
            result.openError = std::string(tool::StopWords()) + " before the link was open";
        } else {
            result.openCause = OpenFailureCause(result.openError);
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return;
    }
    result.opened = true;
    CRecordingPort port(target.Port(), target.Label(), trace, invocation.test.name);
    if (observer && observer->sent) {
        port.Tap([observer, index](const uint8_t* bytes, size_t count) { observer->sent(index, bytes, count); });
    }
    CheckBeforeTest(port, target, invocation, &result);
    tool::CPortBackend* previous = tool::BindPortBackend(&port);
    MorvaneHandle handle =
        invocation.command == Command::kStatus ? nullptr : library.Initialize(tool::ThreadPortTable());
    if (invocation.command == Command::kStatus) {
        // Nothing of the library's runs: the status is read on its own.
    } else if (handle == nullptr) {
        result.code = MORVANE_RESULT_OUT_OF_MEMORY;
    } else {
        ProgressContext context{&result, &display, index, observer};
        library.RegisterCallback(handle, &OnProgress, &context);
        result.code = invocation.command == Command::kDrawer ? library.DrawerTest(handle, invocation.test.drawer)
                                                             : library.DeviceTestPrint(handle);
        library.UnregisterCallback(handle);
        library.Finalize(&handle);
        // Nothing the test wrote waits for more to go with it.
        port.Release();
    }
    tool::BindPortBackend(previous);
    // The library's test ended with the link as it was; what the checks learn
    // afterwards goes into their own sentences.
    result.linkError = target.LinkError();
    const bool testCut =
        tool::StopSignal() != 0 && invocation.command != Command::kStatus && result.code != MORVANE_RESULT_SUCCESS;
    if (!testCut) CheckAfterTest(port, target, invocation, &result);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.bytesSent = port.BytesSent();
    result.bytesReceived = port.BytesReceived();
    // A test or a status read the stop cut short has its result so far, and
    // no page, kicks or words of a printer that was never heard to the end.
    if (tool::StopSignal() != 0 && (testCut || result.confirmed == false)) {
        result.interruptedBy = tool::SignalName(tool::StopSignal());
        result.problems.clear();
        if (result.linkError.empty()) result.linkError = tool::StopWords();
        if (trace != nullptr) trace->Note(target.Label(), tool::StopWords());
        return;
    }
    result.facts = target.Finish(invocation);
}

// A result for a target that could not be tested at all, with why.
TargetResult Untested(const Invocation& invocation, size_t position, const std::string& why, Cause cause) {
    const TargetRequest& request = invocation.targets.requests[position];
    TargetResult result;
    result.index = request.index != 0 ? request.index : position + 1;
    result.kind = request.kind;
    result.test = invocation.command;
    result.target = request.address;
    try {
        std::string error;
        const std::unique_ptr<CTarget> target =
            MakeTarget(request, invocation, position, invocation.targets.requests.size(), &error);
        if (target) result.target = target->Label();
    } catch (const std::exception&) {
        // Short of memory even for its label: the address the user gave names it.
    }
    result.openError = result.target + ": " + why;
    result.openCause = cause;
    result.chosen = invocation.targets.chosen;
    return result;
}

// The one step each target takes on its worker: made, opened, tested, closed.
TargetResult TestTarget(const Invocation& invocation, const CEngineLibrary& library, size_t position, CTraceLog* trace,
                        CProgressDisplay& display, const RunObserver* observer) {
    const TargetRequest& request = invocation.targets.requests[position];
    TargetResult result;
    try {
        std::string error;
        std::unique_ptr<CTarget> target =
            MakeTarget(request, invocation, position, invocation.targets.requests.size(), &error);
        if (!target) return Untested(invocation, position, error, OpenFailureCause(error));
        RunOne(invocation, library, *target, position, trace, display, observer, result);
    } catch (const std::bad_alloc&) {
        tool::BindPortBackend(nullptr);
        return Untested(invocation, position, "memory ran out while testing it", Cause::kLocalResource);
    } catch (const std::exception& failure) {
        tool::BindPortBackend(nullptr);
        return Untested(
            invocation, position, std::string("testing it failed: ") + failure.what(),
            OpenFailureCause(failure.what()) == Cause::kLocalResource ? Cause::kLocalResource : Cause::kTestFailed);
    }
    result.index = request.index != 0 ? request.index : position + 1;
    return result;
}

std::atomic<bool> stopRequested{false};

// The descriptors a run holds besides its links: the standard streams, the
// trace, the library, libusb's and the name look-ups'.
constexpr size_t kRunDescriptors = 16;

int RunFleet(const Invocation& invocation, const CEngineLibrary& library, std::FILE* out, std::FILE* errors,
             const RunObserver* observer) {
    // Once Ctrl-C or a SIGTERM asked for the stop, the targets not begun yet
    // are still taken on, each reported interrupted at once, so that every
    // target has its result.
    const size_t count = invocation.targets.requests.size();
    // Every target is checked before the first starts, so a usage error
    // tests nothing; each is made again when its turn comes, so only the
    // running ones hold memory and links.
    std::string onlyLabel;
    // No file the run writes may be another it writes, nor the fleet it read.
    tool::COutputFiles files;
    const auto refuse = [errors](const std::string& message) {
        std::fprintf(errors, "morvane: %s\n", tool::Printable(message).c_str());
        return 2;
    };
    std::string error;
    const std::string& fleet = invocation.targets.file;
    if (!fleet.empty() && fleet != "-" && !files.AddInput("--targets", fleet, &error)) return refuse(error);
    for (size_t i = 0; i < count; ++i) {
        const std::unique_ptr<CTarget> target =
            MakeTarget(invocation.targets.requests[i], invocation, i, count, &error);
        if (!target || !target->CheckOutputs(&files, &error)) return refuse(error);
        if (count == 1) onlyLabel = tool::Printable(target->Label());
    }
    if (const std::string& path = invocation.output.file; !path.empty()) {
        if (!tool::CheckOutputFile(path, &error)) return refuse("bad --output: " + error);
        if (!files.AddOutput("--output", path, &error)) return refuse(error);
    }
    std::unique_ptr<CTraceLog> trace;
    if (const std::string& path = invocation.link.trace; !path.empty()) {
        if (!tool::CheckOutputFile(path, &error)) return refuse("bad --trace: " + error);
        if (!files.AddOutput("--trace", path, &error)) return refuse(error);
        trace = std::make_unique<CTraceLog>();
        if (!trace->Open(path, &error)) return refuse("bad --trace: " + error);
    }

    // Every link is a descriptor: the limit, raised as far as it goes, caps
    // how many targets run at once, so that it never fails a printer.
    const size_t wanted = std::min<size_t>(invocation.targets.jobs, count);
    const size_t workers = JobsWithin(wanted, tool::RaiseDescriptorLimit());
    if (workers < wanted) {
        std::fprintf(errors,
                     "morvane: testing %zu targets at a time, not %zu: this process may open %s files "
                     "(ulimit -n raises it)\n",
                     workers, wanted, GroupedNumber(static_cast<size_t>(tool::DescriptorLimit())).c_str());
    }
    platform::ReserveDescriptors(workers + kRunDescriptors);
    ReportOptions options;
    options.json = invocation.output.json;
    options.style.verbose = invocation.output.verbose;
    const std::string noColor = platform::Environment("NO_COLOR");
    const std::string term = platform::Environment("TERM");
    options.style.colour =
        out == stdout && TerminalCodesWanted(invocation.output.color, platform::OutputGoesToTerminal(), noColor, term);
    options.progress = !invocation.output.quiet && errors == stderr &&
                       TerminalCodesWanted(invocation.output.color, platform::ErrorsGoToTerminal(), noColor, term) &&
                       platform::ErrorsGoToTerminal();
    CRunReport report(count, workers, onlyLabel, options, out, errors);
    PoolWork work;
    work.count = count;
    work.workers = workers;
    work.stop = &stopRequested;
    work.run = [&](size_t slot, size_t position) {
        report.Began(slot);
        TargetResult result = TestTarget(invocation, library, position, trace.get(), report.Display(), observer);
        // A trace that lost records before this target ended is incomplete
        // for it too; one that ended before holds all of its records.
        if (trace) {
            if (std::string lost = trace->Failure(); !lost.empty()) {
                result.problems.push_back(Find(Cause::kTraceIncomplete, std::move(lost)));
            }
        }
        report.Ended(slot, result);
        if (observer && observer->ended) observer->ended(position, result);
        // Results that cannot be written are not worth testing for.
        if (report.Lost() != 0) stopRequested.store(true);
    };
    work.unstarted = [&](size_t position, const std::string& why) {
        const TargetResult result = Untested(invocation, position, why, Cause::kLocalResource);
        report.Ended(static_cast<size_t>(-1), result);
        if (observer && observer->ended) observer->ended(position, result);
    };
    work.tick = [&] { report.Display().Tick(); };
    RunOnPool(work);
    report.Finish();
    // Its last records go out as it closes: a failure there is the run's.
    std::string lost;
    const bool traceKept = !trace || trace->Close(&lost);
    if (!traceKept) std::fprintf(errors, "morvane: %s\n", tool::Printable(lost).c_str());
    if (tool::StopSignal() != 0) return 128 + tool::StopSignal();
    return report.Reported() == count && report.Failed() == 0 && traceKept && report.Lost() == 0 ? 0 : 1;
}

}  // namespace

void StopRun() { stopRequested.store(true); }

size_t JobsWithin(size_t wanted, uint64_t limit) {
    if (limit == 0) return wanted;
    const uint64_t room = limit > kRunDescriptors + 1 ? limit - kRunDescriptors : 1;
    return static_cast<size_t>(std::min<uint64_t>(wanted, room));
}

bool TerminalCodesWanted(ColorMode mode, bool terminal, std::string_view noColor, std::string_view term) {
    switch (mode) {
    case ColorMode::kAlways: return true;
    case ColorMode::kNever: return false;
    case ColorMode::kAuto: break;
    }
    return terminal && noColor.empty() && term != "dumb";
}

int RunTests(const Invocation& invocation, const CEngineLibrary& library) {
    // The page on standard output has it to itself.
    std::FILE* out = PageGoesToStandardOutput(invocation) ? stderr : stdout;
    // Checked before any test, as the other files a run writes are.
    CResultHistory history;
    std::string error;
    if (invocation.history.keep && !history.Open(invocation.history.limit, &error)) {
        std::fprintf(stderr, "morvane: bad --history: %s\n", tool::Printable(error).c_str());
        return 2;
    }
    CResultDestination destination;
    if (!destination.Open(invocation, out, &error)) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 1;
    }
    RunObserver observer;
    observer.ended = [&](size_t position, const TargetResult& result) {
        if (invocation.history.keep) history.Keep(result);
        destination.Ended(position, result);
    };
    const int status =
        destination.Close(RunTests(invocation, library, destination.Stream(), stderr, &observer), stderr);
    const std::string lost = invocation.history.keep ? history.Failure() : std::string();
    if (lost.empty()) return status;
    std::fprintf(stderr, "morvane: %s\n", tool::Printable(lost).c_str());
    return status == 0 ? 1 : status;
}

int RunTests(const Invocation& invocation, const CEngineLibrary& library, std::FILE* out, std::FILE* errors) {
    return RunTests(invocation, library, out, errors, nullptr);
}

int RunTests(const Invocation& invocation, const CEngineLibrary& library, std::FILE* out, std::FILE* errors,
             const RunObserver* observer) {
    // Nothing the run meets ends the command without a word.
    try {
        if (invocation.targets.requests.empty()) {
            // Never a stand-in unasked: the machine's one receipt printer, or
            // a usage error that names what is here.
            Invocation chosen = invocation;
            TargetRequest request;
            std::string error;
            if (!ChooseOnlyPrinter(&request, &error)) {
                std::fprintf(errors, "morvane: %s\n", tool::Printable(error).c_str());
                return 2;
            }
            chosen.targets.requests.push_back(request);
            chosen.targets.chosen = true;
            return RunFleet(chosen, library, out, errors, observer);
        }
        return RunFleet(invocation, library, out, errors, observer);
    } catch (const std::exception& failure) {
        std::fprintf(errors, "morvane: the run stopped: %s\n", tool::Printable(failure.what()).c_str());
    } catch (...) {
        std::fprintf(errors, "morvane: the run stopped on an unknown error\n");
    }
    return 1;
}

namespace {

// Ctrl-C or SIGTERM ends the tests through their links at their next port
// call, so that every port gives back what it took and every target still
// has its result; a second one ends the program at once.
int RunWithLibrary(const Invocation& invocation, bool load) {
    platform::StopOnInterrupt();
    CEngineLibrary library;
    std::string error;
    if (load && !library.Load(invocation.test.library, &error)) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 1;
    }
    return RunTests(invocation, library);
}

}  // namespace

int RunEngineTests(const Invocation& invocation) { return RunWithLibrary(invocation, true); }

// Reading the status needs no test of the library's.
int RunStatus(const Invocation& invocation) { return RunWithLibrary(invocation, false); }

}  // namespace morvane::cli
