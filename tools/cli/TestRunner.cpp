#include "cli/TestRunner.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "cli/CProgressDisplay.h"
#include "cli/CRecordingPort.h"
#include "cli/CTarget.h"
#include "cli/CTraceLog.h"
#include "cli/PrinterCheck.h"
#include "cli/ResultOutput.h"

namespace morvane::cli {
namespace {

struct ProgressContext {
    TargetResult* result;
    CProgressDisplay* display;
    size_t index;
};

void MORVANE_CALL OnProgress(int32_t percent, void* userData) {
    auto* context = static_cast<ProgressContext*>(userData);
    context->result->progress.push_back(percent);
    context->display->Update(context->index, percent);
}

void RunOne(const Invocation& invocation, const CEngineLibrary& library, CTarget& target, size_t index,
            CTraceLog* trace, CProgressDisplay& display, TargetResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result.target = target.Label();
    result.kind = invocation.targets[index].kind;
    result.test = invocation.command;
    if (!target.Open(&result.openError)) {
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return;
    }
    result.opened = true;
    CRecordingPort port(target.Port(), target.Label(), trace, invocation.name);
    CheckBeforeTest(port, invocation, &result);
    tool::CPortBackend* previous = tool::BindPortBackend(&port);
    MorvaneHandle handle = invocation.command == Command::kStatus ? nullptr : library.Initialize(tool::ThreadPortTable());
    if (invocation.command == Command::kStatus) {
        // Nothing of the library's runs: the status is read on its own.
    } else if (handle == nullptr) {
        result.code = MORVANE_RESULT_OUT_OF_MEMORY;
    } else {
        ProgressContext context{&result, &display, index};
        library.RegisterCallback(handle, &OnProgress, &context);
        result.code = invocation.command == Command::kDrawer ? library.DrawerTest(handle, invocation.drawer)
                                                               : library.DeviceTestPrint(handle);
        library.UnregisterCallback(handle);
        library.Finalize(&handle);
    }
    tool::BindPortBackend(previous);
    // The library's test ended with the link as it was; what the checks learn
    // afterwards goes into their own sentences.
    result.linkError = target.LinkError();
    CheckAfterTest(port, target, invocation, &result);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.bytesSent = port.BytesSent();
    result.bytesReceived = port.BytesReceived();
    result.facts = target.Finish(invocation);
}

}  // namespace

int RunTests(const Invocation& invocation, const CEngineLibrary& library) {
    std::vector<std::unique_ptr<CTarget>> targets;
    for (size_t i = 0; i < invocation.targets.size(); ++i) {
        std::string error;
        std::unique_ptr<CTarget> target = MakeTarget(invocation.targets[i], invocation, i, invocation.targets.size(), &error);
        if (!target) {
            std::fprintf(stderr, "morvane: %s\n", error.c_str());
            return 2;
        }
        targets.push_back(std::move(target));
    }
    std::unique_ptr<CTraceLog> trace;
    if (!invocation.trace.empty()) {
        trace = std::make_unique<CTraceLog>();
        std::string error;
        if (!trace->Open(invocation.trace, &error)) {
            std::fprintf(stderr, "morvane: %s\n", error.c_str());
            return 2;
        }
    }

    std::vector<std::string> labels;
    for (const auto& target : targets) labels.push_back(target->Label());
    CProgressDisplay display(labels, !invocation.quiet && isatty(STDERR_FILENO) == 1, stderr);
    std::vector<TargetResult> results(targets.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < targets.size(); ++i) {
        threads.emplace_back([&, i] {
            RunOne(invocation, library, *targets[i], i, trace.get(), display, results[i]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    display.Close();

    bool allSucceeded = true;
    for (const TargetResult& result : results) {
        allSucceeded = allSucceeded && result.Succeeded();
        WriteResult(result, invocation.json, stdout, stderr);
    }
    std::fflush(stdout);
    return allSucceeded ? 0 : 1;
}

}  // namespace morvane::cli
