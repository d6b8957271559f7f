/*
 * Runs one command inside the test process and returns its exit code and output. The arguments are
 * parsed first; list and doctor then go to RunCommand, while other commands need the engine loaded
 * before RunTests. Two captures divert descriptors 1 and 2 throughout, so the messages printed
 * here are collected with the runner's own. Descriptors belong to the whole process, so output
 * from other threads in that time is taken too.
 */
#include "cli/InProcess.h"

#include <unistd.h>

#include <cstdio>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "cli/TestRunner.h"

namespace morvane::clitest {
namespace {

// Standard output or error sent to a temporary file while it lives.
class CCapture {
public:
    CCapture(std::FILE* stream, int fd) : stream(stream), fd(fd), file(std::tmpfile()) {
        // Text already buffered must reach the old destination before the descriptor is switched,
        // or it would turn up in the capture.
        std::fflush(stream);
        saved = dup(fd);
        if (file != nullptr) dup2(fileno(file), fd);
    }
    ~CCapture() {
        Text();
        if (file != nullptr) std::fclose(file);
    }
    CCapture(const CCapture&) = delete;
    CCapture& operator=(const CCapture&) = delete;

    // Puts the stream back (once) and returns what it took.
    std::string Text() {
        if (saved < 0) return text;
        // The flush comes before the descriptor is put back; otherwise the last buffered text
        // would escape to the real stream.
        std::fflush(stream);
        dup2(saved, fd);
        close(saved);
        // Marks the stream as restored, so the destructor's call, or a second one, just returns
        // the text already read.
        saved = -1;
        if (file == nullptr) return text;
        std::rewind(file);
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
        return text;
    }

private:
    std::FILE* stream;
    int fd;
    std::FILE* file;
    int saved = -1;
    std::string text;
};

}  // namespace

ProgramRun RunInProcess(const std::string& library, const std::vector<std::string>& arguments) {
    ProgramRun run;
    CCapture out(stdout, STDOUT_FILENO);
    CCapture err(stderr, STDERR_FILENO);
    cli::Invocation invocation;
    std::string error;
    std::vector<std::string> all{"--library", library};
    all.insert(all.end(), arguments.begin(), arguments.end());
    cli::CEngineLibrary engine;
    if (!cli::ParseCommandLine(all, &invocation, &error)) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        run.exitCode = 2;
    } else if (invocation.command == cli::Command::kList || invocation.command == cli::Command::kDoctor) {
        run.exitCode = cli::RunCommand(invocation);
    } else if (!engine.Load(invocation.test.library, &error)) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        run.exitCode = 1;
    } else {
        run.exitCode = cli::RunTests(invocation, engine);
    }
    run.out = out.Text();
    run.err = err.Text();
    return run;
}

}  // namespace morvane::clitest
