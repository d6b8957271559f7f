// The files emulate and render write, and the inputs render and decode read:
// planted links, an unwritable place, a full disk, a directory, an endless
// device and a huge file each end with a clear message and lose nothing in
// silence. A full disk is the file size limit (prlimit); an unwritable
// place for a root run is made by dropping the override of permissions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/TestLinks.h"
#include "cli/faults/FaultRun.h"
#include "support/ScratchDirectory.h"

namespace morvane::clifaults {
namespace {

namespace fs = std::filesystem;

const std::string kSettingQuery("\x1d\x28\x45\x02\x00\x06\x03", 7);
const std::string kSettingReply(
    "7'3\x1f"
    "6\0",
    6);
const std::string kSetpriv = "/usr/bin/setpriv";
const std::string kPrlimit = "/usr/bin/prlimit";

class FileSafety : public testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
    // The command as a user for whom permission bits hold: root keeps all
    // but the override of them.
    static std::vector<std::string> Unprivileged(std::vector<std::string> command) {
        if (geteuid() != 0) return command;
        command.insert(command.begin(), {kSetpriv, "--bounding-set", "-dac_override,-dac_read_search"});
        return command;
    }
    // The command run in `directory`, so that names in it can be short.
    static std::vector<std::string> In(const std::string& directory, std::vector<std::string> command) {
        command.insert(command.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", directory});
        return command;
    }
    static clitest::ProgramRun Run(std::vector<std::string> command, int guard = 60) {
        const std::string program = command.front();
        command.erase(command.begin());
        return clitest::RunProgram(program, command, guard);
    }
    std::vector<std::string> Names(const std::string& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const test::CScratchDirectory scratch{"files"};
    const std::string dir = scratch.Path();
};

// Sends `bytes`, reads `replyBytes` back within 10 s, and closes.
std::string Exchange(uint16_t port, const std::string& bytes, size_t replyBytes) {
    const int fd = clitest::ConnectToLoopback(port);
    if (fd < 0) return "no connection";
    std::string reply;
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
        while (reply.size() < replyBytes) {
            pollfd in{fd, POLLIN, 0};
            char byte;
            if (poll(&in, 1, 10000) <= 0 || read(fd, &byte, 1) != 1) break;
            reply.push_back(byte);
        }
    }
    close(fd);
    return reply;
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Waits for the emulator to end by itself; its last line, then its status.
int WaitForEnd(clitest::CBackgroundProgram& emulator, std::string* last) {
    for (std::string line = emulator.ReadLine(60); !line.empty(); line = emulator.ReadLine(60)) *last = line;
    return emulator.Stop(0);
}

TEST_F(FileSafety, EmulateChecksItsDirectoryBeforeServing) {
    std::ofstream(dir + "/file") << "x";
    fs::create_directory(dir + "/out");
    fs::permissions(dir + "/out", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string out;
        const char* why;
    };
    // Named in their directory: the message cuts a long name, which would
    // make what it shows hang on the length of TEST_TMPDIR.
    const std::vector<Case> cases{
        {"", "an empty directory name"},
        {"file", "is not a directory"},
        {"out", "cannot create files in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const clitest::ProgramRun run =
            Run(In(dir, Unprivileged({kMorvane, "emulate", "--listen", kEmulatorListen, "--out", c.out})), 30);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find("bad --out " + c.out + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
}

// The directory turns unwritable while serving: the capture that cannot be
// made is reported with its path and cause, the emulator says it stops,
// stops by itself and exits 1.
TEST_F(FileSafety, EmulateStopsWhenItCanNoLongerKeepCaptures) {
    const std::string out = dir + "/out";
    fs::create_directory(out);
    std::vector<std::string> command = Unprivileged({kMorvane, "emulate", "--listen", kEmulatorListen, "--out", out});
    command.insert(command.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", dir + "/err"});
    const std::string shell = command.front();
    command.erase(command.begin());
    clitest::CBackgroundProgram emulator(shell, command);
    const uint16_t port = ListeningPort(emulator.ReadLine());
    ASSERT_NE(port, 0);
    EXPECT_EQ(Exchange(port, kSettingQuery, kSettingReply.size()), kSettingReply);
    for (int i = 0; i < 1000 && !fs::exists(out + "/001.png"); ++i) usleep(10000);
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    // Still answered: the host's test does not fail for the emulator's disk.
    EXPECT_EQ(Exchange(port, kSettingQuery, kSettingReply.size()), kSettingReply);
    std::string last;
    EXPECT_EQ(WaitForEnd(emulator, &last), 1);
    EXPECT_EQ(last, "stopped; connections served: 2");
    const std::string err = Contents(dir + "/err");
    EXPECT_NE(err.find("creating " + out + "/002.bin: Permission denied"), std::string::npos) << err;
    EXPECT_NE(err.find("captures can no longer be kept in " + out + ": stopping"), std::string::npos) << err;
    EXPECT_EQ(Names(out), (std::vector<std::string>{"001.bin", "001.png", "001.txt"}));
}

// A disk that fills: a page that does not fit is reported and never left
// cut, and serving goes on while captures fit; a capture that does not fit
// stops the emulator. Nothing half-written is left under a page's name.
TEST_F(FileSafety, EmulateOnAFullDiskReportsEveryLostFile) {
    const std::string out = dir + "/out";
    fs::create_directory(out);
    clitest::CBackgroundProgram emulator(
        "/bin/sh", {"-c", "exec \"$@\" 2>\"$0\"", dir + "/err", kPrlimit, "--fsize=6000", kMorvane, "emulate",
                    "--listen", kEmulatorListen, "--out", out});
    const uint16_t port = ListeningPort(emulator.ReadLine());
    ASSERT_NE(port, 0);
    // Short lines: a capture of 3 KB, a page far longer than 6 KB.
    std::string print;
    for (int i = 0; i < 300; ++i) print += "LINE " + std::to_string(i) + "\n";
    EXPECT_EQ(Exchange(port, print + kSettingQuery, kSettingReply.size()), kSettingReply);
    for (int i = 0; i < 1000 && Contents(dir + "/err").find("001.png") == std::string::npos; ++i) usleep(10000);
    // Captures still fit, so serving goes on.
    EXPECT_EQ(Exchange(port, kSettingQuery, kSettingReply.size()), kSettingReply);
    // A capture past the limit.
    EXPECT_EQ(Exchange(port, std::string(20000, '\n') + kSettingQuery, kSettingReply.size()), kSettingReply);
    std::string last;
    EXPECT_EQ(WaitForEnd(emulator, &last), 1);
    const std::string err = Contents(dir + "/err");
    EXPECT_NE(err.find("writing " + out + "/001.png: File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("writing " + out + "/001.txt: File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("writing " + out + "/003.bin: File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("captures can no longer be kept"), std::string::npos) << err;
    EXPECT_EQ(Contents(out + "/001.bin"), print + kSettingQuery);
    EXPECT_EQ(Contents(out + "/002.bin"), kSettingQuery);
    EXPECT_FALSE(fs::exists(out + "/001.png"));
    for (const std::string& name : Names(out)) {
        EXPECT_NE(name[0], '.') << name << " left behind";
        // A page that is there is whole: it ends with its end chunk.
        const std::string page =
            name.find(".png") != std::string::npos ? Contents(out + "/" + name) : "IEND\xae\x42\x60\x82";
        EXPECT_EQ(page.substr(page.size() - 8), "IEND\xae\x42\x60\x82") << name << " is cut";
    }
}

TEST_F(FileSafety, RenderAndDecodeRefuseWhatIsNoCapture) {
    const std::string capture = dir + "/capture.bin";
    {
        std::ofstream lines(capture);
        for (int i = 0; i < 300; ++i) lines << "LINE " << i << "\n";
    }
    const std::string locked = dir + "/locked.bin";
    std::ofstream(locked) << "HELLO\n";
    fs::permissions(locked, fs::perms::none);
    const std::string png = dir + "/page.png";
    struct Case {
        const char* what;
        std::vector<std::string> command;
        const char* message;
    };
    const std::vector<Case> cases{
        {"decode a directory", {kMorvane, "decode", dir}, "it is a directory, not a capture"},
        {"render a directory", {kMorvane, "render", dir, "--png", png}, "it is a directory, not a capture"},
        {"decode an endless device",
         {kMorvane, "decode", "/dev/zero", "--max-input", "1M"},
         "stopped reading /dev/zero after 1048576 bytes"},
        {"render an endless device",
         {kMorvane, "render", "/dev/zero", "--max-input", "64K", "--png", png},
         "stopped reading /dev/zero after 65536 bytes"},
        {"decode an unreadable file", Unprivileged({kMorvane, "decode", locked}), "Permission denied"},
        {"render onto a full disk",
         {kPrlimit, "--fsize=1000", kMorvane, "render", capture, "--png", png},
         "page.png: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const clitest::ProgramRun run = Run(c.command);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(png));
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"capture.bin", "locked.bin"}));
    const clitest::ProgramRun full = Run({"/bin/sh", "-c", "exec \"$0\" decode \"$1\" >/dev/full", kMorvane, capture});
    EXPECT_EQ(full.exitCode, 1) << Describe(full);
    EXPECT_NE(full.err.find("writing standard output failed"), std::string::npos) << full.err;
}

// Once its listing is full, decode reads no more of an endless pipe: it ends
// well before --max-input, saying where the listing stopped.
TEST_F(FileSafety, DecodeStopsReadingWhenItsListingIsFull) {
    const clitest::ProgramRun run =
        Run({"/bin/sh", "-c", "yes '' 2>/dev/null | \"$0\" decode - --max-input 1G", kMorvane});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\n00199999 LF\n... listing stopped after 200000 commands: the stream from offset 200000 on "
                           "not listed\n"),
              std::string::npos);
}

// A file larger than the whole address space allowed is read in pieces. The
// command needs some 10 MB to start and a capped page some 12 MB more, so
// 40 MB leaves it room; the file is line feeds, the bytes both commands
// take fastest, and draws the page to its cap on the way.
TEST_F(FileSafety, RenderAndDecodeStreamAHugeFile) {
    constexpr const char* kLimit = "ulimit -v 40960; exec \"$@\"";
    constexpr size_t kHuge = 48u << 20;
    const clitest::ProgramRun control = Run({"/bin/sh", "-c", kLimit, "sh", kMorvane, "decode", "/dev/null"});
    if (control.exitCode != 0) GTEST_SKIP() << "this build cannot run in 40 MB (a sanitizer's shadow memory)";
    const std::string huge = dir + "/huge.bin";
    {
        std::ofstream file(huge, std::ios::binary);
        const std::string lines(1u << 20, '\n');
        for (size_t written = 0; written < kHuge; written += lines.size()) file << lines;
    }
    ASSERT_EQ(fs::file_size(huge), kHuge);
    const clitest::ProgramRun decode = Run({"/bin/sh", "-c", kLimit, "sh", kMorvane, "decode", huge}, 120);
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_NE(decode.out.find("... listing stopped after 200000 commands"), std::string::npos) << decode.out;
    const clitest::ProgramRun render =
        Run({"/bin/sh", "-c", kLimit, "sh", kMorvane, "render", huge, "--png", dir + "/huge.png"}, 120);
    EXPECT_EQ(render.exitCode, 0) << Describe(render);
    EXPECT_TRUE(fs::exists(dir + "/huge.png"));
}

}  // namespace
}  // namespace morvane::clifaults
