/*
 * Starts programs with posix_spawn and collects their output through pipes, in two ways.
 * RunProgram drains standard output and standard error together until both close or the deadline
 * passes, then reaps the child and returns everything at once. CBackgroundProgram keeps the child
 * and its output pipe between calls, so a test can read lines and send signals in turn; its
 * standard error stays the test's own.
 */
#include "cli/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace morvane::clitest {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, int guardSeconds) {
    ProgramRun run;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipes' original descriptors out of the started program; the copies
    // dup2 makes as 1 and 2 lack the flag and survive.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        // poll skips a negative descriptor, so a stream that has ended no longer wakes the loop
        // while the other is still read. Waiting on both keeps the child from blocking on a full
        // pipe.
        pollfd waiters[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(waiters, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts too: the read then returns what is left, and 0 once the pipe is
            // empty.
            if (waiters[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(waiters[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            (i == 0 ? run.out : run.err).append(chunk, static_cast<size_t>(got));
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool SanitizerReported(const ProgramRun& run) {
    for (const char* mark : {"Sanitizer:", "runtime error:"}) {
        if (run.err.find(mark) != std::string::npos) return true;
    }
    return false;
}

CBackgroundProgram::CBackgroundProgram(const std::string& program, const std::vector<std::string>& arguments) {
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) child = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    outFd = outPipe[0];
}

CBackgroundProgram::~CBackgroundProgram() {
    if (child > 0) Stop(SIGKILL);
    if (outFd >= 0) close(outFd);
}

// Bytes past the newline wait in `pending`: after a read of "a\nb", this call returns "a" and "b"
// starts the next line. On a timeout or end of file an unfinished line stays there, and the empty
// result looks the same as a blank line.
std::string CBackgroundProgram::ReadLine(int guardSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
    while (pending.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiter{outFd, POLLIN, 0};
        if (left.count() <= 0 || poll(&waiter, 1, static_cast<int>(left.count())) <= 0) return {};
        char chunk[512];
        const ssize_t got = read(outFd, chunk, sizeof chunk);
        if (got <= 0) return {};
        pending.append(chunk, static_cast<size_t>(got));
    }
    const size_t end = pending.find('\n');
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return line;
}

void CBackgroundProgram::Signal(int signal) {
    if (child > 0) kill(child, signal);
}

int CBackgroundProgram::Stop(int signal, int guardSeconds) {
    if (child <= 0) return -1;
    kill(child, signal);
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
        // Each round sleeps 10 ms, so 100 make about a second: with 30 seconds, SIGKILL goes out
        // at round 3000, once.
        if (waited == guardSeconds * 100) kill(child, SIGKILL);
        usleep(10000);
    }
    // The child is reaped and its pid may be reused, so later calls, the destructor's included,
    // must not signal it.
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace morvane::clitest
