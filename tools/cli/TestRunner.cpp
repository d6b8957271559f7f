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
#include "cli/Json.h"
#include "cli/ResultTable.h"

namespace morvane::cli {
namespace {

struct Outcome {
    bool opened = false;
    std::string openError;
    int32_t result = 0;
    std::vector<int32_t> progress;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    double seconds = 0;
    std::string linkError;
    std::string finishError;
    TargetExtras extras;
};

struct ProgressContext {
    Outcome* outcome;
    CProgressDisplay* display;
    size_t index;
};

void MORVANE_CALL OnProgress(int32_t percent, void* userData) {
    auto* context = static_cast<ProgressContext*>(userData);
    context->outcome->progress.push_back(percent);
    context->display->Update(context->index, percent);
}

void RunOne(const Invocation& invocation, const CEngineLibrary& library, CTarget& target, size_t index,
            CTraceLog* trace, CProgressDisplay& display, Outcome& outcome) {
    const auto start = std::chrono::steady_clock::now();
    if (!target.Open(&outcome.openError)) {
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return;
    }
    outcome.opened = true;
    CRecordingPort port(target.Port(), target.Label(), trace, invocation.name);
    tool::CPortBackend* previous = tool::BindPortBackend(&port);
    MorvaneHandle handle = library.Initialize(tool::ThreadPortTable());
    if (handle == nullptr) {
        outcome.result = MORVANE_RESULT_OUT_OF_MEMORY;
    } else {
        ProgressContext context{&outcome, &display, index};
        library.RegisterCallback(handle, &OnProgress, &context);
        outcome.result = invocation.command == Command::kDrawer ? library.DrawerTest(handle, invocation.drawer)
                                                                 : library.DeviceTestPrint(handle);
        library.UnregisterCallback(handle);
        library.Finalize(&handle);
    }
    tool::BindPortBackend(previous);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.bytesSent = port.BytesSent();
    outcome.bytesReceived = port.BytesReceived();
    outcome.linkError = target.LinkError();
    target.Finish(invocation, outcome.result, &outcome.extras, &outcome.finishError);
}

bool Succeeded(const Outcome& outcome) {
    return outcome.opened && outcome.result == MORVANE_RESULT_SUCCESS && outcome.finishError.empty();
}

std::string SummaryLine(const CTarget& target, const Outcome& outcome) {
    const ResultInfo& info = DescribeResult(outcome.result);
    std::string line = target.Label() + ": " + std::to_string(outcome.result) + " " + info.name + ": " + info.meaning;
    if (!outcome.linkError.empty()) line += " (" + outcome.linkError + ")";
    if (outcome.result != MORVANE_RESULT_SUCCESS && info.hint[0] != '\0') line += "; " + std::string(info.hint);
    return line;
}

std::string JsonLine(const Invocation& invocation, const CTarget& target, const Outcome& outcome) {
    std::string json = "{\"target\":" + JsonString(target.Label()) +
                       ",\"test\":" + JsonString(CommandName(invocation.command));
    if (outcome.opened) {
        const ResultInfo& info = DescribeResult(outcome.result);
        json += ",\"result\":" + std::to_string(outcome.result) + ",\"resultName\":" + JsonString(info.name) +
                ",\"meaning\":" + JsonString(info.meaning);
    } else {
        json += ",\"result\":null,\"resultName\":null,\"meaning\":null";
    }
    json += ",\"success\":";
    json += Succeeded(outcome) ? "true" : "false";
    json += ",\"progress\":[";
    for (size_t i = 0; i < outcome.progress.size(); ++i) {
        if (i != 0) json += ",";
        json += std::to_string(outcome.progress[i]);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", outcome.seconds);
    json += "],\"bytesSent\":" + std::to_string(outcome.bytesSent) +
            ",\"bytesReceived\":" + std::to_string(outcome.bytesReceived) + ",\"seconds\":" + seconds;
    const std::string error = !outcome.openError.empty() ? outcome.openError
                              : !outcome.finishError.empty() ? outcome.finishError
                                                              : outcome.linkError;
    if (!error.empty()) json += ",\"error\":" + JsonString(error);
    for (const std::string& field : outcome.extras.jsonFields) json += "," + field;
    return json + "}";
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
    std::vector<Outcome> outcomes(targets.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < targets.size(); ++i) {
        threads.emplace_back([&, i] {
            RunOne(invocation, library, *targets[i], i, trace.get(), display, outcomes[i]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    display.Close();

    bool allSucceeded = true;
    for (size_t i = 0; i < targets.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        allSucceeded = allSucceeded && Succeeded(outcome);
        if (!outcome.opened) std::fprintf(stderr, "morvane: %s\n", outcome.openError.c_str());
        if (!outcome.finishError.empty()) std::fprintf(stderr, "morvane: %s\n", outcome.finishError.c_str());
        if (invocation.json) {
            std::printf("%s\n", JsonLine(invocation, *targets[i], outcome).c_str());
        } else if (outcome.opened) {
            std::printf("%s\n", SummaryLine(*targets[i], outcome).c_str());
            for (const std::string& line : outcome.extras.lines) std::printf("%s: %s\n", targets[i]->Label().c_str(), line.c_str());
        }
    }
    std::fflush(stdout);
    return allSucceeded ? 0 : 1;
}

}  // namespace morvane::cli
