// The virtual printer in process and behind morvane emulate.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/CTarget.h"
#include "cli/CommandRun.h"
#include "cli/InProcess.h"
#include "cli/MachineSurvey.h"
#include "cli/MiniJson.h"
#include "cli/StreamMasks.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"
#include "morvane/morvane.h"
#include "support/ScratchDirectory.h"

#include "port/CScriptedUsb.h"
#include "port/PortBackend.h"
#include "port/StopRequest.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/ProfileFields.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::clitest {
namespace {

// The virtual printer is tested only when asked for, and every result of it
// says it is simulated: in the headline, a detail line and the JSON.
TEST(MorvaneCommand, VirtualPrinterShowsWhatItGot) {
    const test::CScratchDirectory dir("virtual");
    const std::string png = dir / "page.png";
    const ProgramRun print =
        Morvane({"print", "--virtual", "--profile", "58mm", "--set", "serial=AB123", "--png", png});
    ASSERT_EQ(print.exitCode, 0) << Describe(print);
    EXPECT_EQ(print.out,
              "PASS virtual:58mm (simulated): the printer took the page and reports no problem\n"
              "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
              "  page written to " +
                  png +
                  "\n"
                  "  printer status: online, drawer sensor low (status bytes 0x12 0x12 0x12 0x12)\n"
                  "  simulated: the built-in virtual printer; no real printer was tested\n");
    EXPECT_TRUE(IsPng(png));

    const ProgramRun drawer = Morvane({"drawer", "1", "--virtual=80mm-wide", "--json"});
    ASSERT_EQ(drawer.exitCode, 0) << Describe(drawer);
    EXPECT_NE(drawer.out.find(R"("drawerKicks":[{"connector":1,)"), std::string::npos) << drawer.out;
    EXPECT_NE(drawer.out.find(R"("simulated":true,)"), std::string::npos) << drawer.out;
    // An offline printer reads the kick and moves no drawer.
    for (const char* fault : {"offline", "cover-open"}) {
        const ProgramRun off = Morvane({"drawer", "1", "--virtual", "--fault", fault, "--drawer-wait", "0"});
        EXPECT_EQ(off.exitCode, 1) << Describe(off);
        EXPECT_EQ(off.out.rfind("FAIL virtual:80mm (simulated): ", 0), 0u) << off.out;
        EXPECT_EQ(off.out.find("drawer kick seen"), std::string::npos) << off.out;
        EXPECT_NE(off.out.find("\n  the virtual printer saw no drawer kick\n"), std::string::npos) << off.out;
    }

    const ProgramRun silent = Morvane({"print", "--virtual", "--fault", "silent", "--png", png});
    EXPECT_EQ(silent.exitCode, 1) << Describe(silent);
    EXPECT_NE(silent.out.find("\n  library: -64 MORVANE_RESULT_NO_REPLY: "), std::string::npos) << silent.out;

    const ProgramRun unknown = Morvane({"print", "--virtual", "--profile", "33mm"});
    EXPECT_EQ(unknown.exitCode, 2) << Describe(unknown);
    // Its options without it are refused, not taken for a wish for it.
    const ProgramRun unasked = Morvane({"print", "--profile", "58mm"});
    EXPECT_EQ(unasked.exitCode, 2) << Describe(unasked);
    EXPECT_EQ(unasked.out, "");
}

// The emulator serves a print from the command over TCP, stops on SIGTERM,
// and what it kept decodes and renders again.
TEST(MorvaneCommand, EmulatorServesUntilStopped) {
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", LoopbackAddress(0), "--out", dir});
    const std::string address = ListeningAddress(emulator);
    ASSERT_FALSE(address.empty());

    const ProgramRun print = Morvane({"print", "--tcp", address});
    EXPECT_EQ(print.exitCode, 0) << Describe(print);
    // The picture is written last, once the emulator saw the connection end
    // and so holds the whole capture.
    for (int i = 0; i < 3000 && access((dir + "/001.png").c_str(), F_OK) != 0; ++i) usleep(10000);
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    EXPECT_TRUE(IsPng(dir + "/001.png"));

    const ProgramRun decode = RunProgram(kMorvane, {"decode", dir + "/001.bin"});
    EXPECT_EQ(decode.exitCode, 0) << Describe(decode);
    EXPECT_GT(Lines(decode.out).size(), 10u);
    const ProgramRun render = RunProgram(kMorvane, {"render", dir + "/001.bin", "--png", dir + "/again.png"});
    EXPECT_EQ(render.exitCode, 0) << Describe(render);
    EXPECT_TRUE(IsPng(dir + "/again.png"));
    const ProgramRun missing = RunProgram(kMorvane, {"decode", dir + "/nothing.bin"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

// An address the emulator cannot take is named once, with the cause, as
// --listen takes it (an IPv6 address in brackets), and exits 1 without
// serving; one it can take is named alike.
TEST(MorvaneCommand, EmulatorNamesAnAddressItCannotTake) {
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
        const test::CScratchDirectory out("emulate");
        std::string address;
        const int taken = ipv6 ? ListenOnIpv6Loopback(&address) : ListenOnLoopback(&address);
        if (taken < 0) {
            std::fprintf(stderr, "no IPv6 loopback here: its case is not run\n");
            continue;
        }
        const ProgramRun run = RunProgram(kMorvane, {"emulate", "--listen", address, "--out", out.Path()});
        close(taken);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_EQ(run.err, "morvane: cannot listen on " + address + ": " + std::strerror(EADDRINUSE) + "\n");
        EXPECT_EQ(run.out, "");

        const std::string host = address.substr(0, address.rfind(':'));
        CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", host + ":0", "--out", out.Path()});
        EXPECT_EQ(emulator.ReadLine().rfind("listening on " + host + ":", 0), 0u);
        EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    }
}

}  // namespace
}  // namespace morvane::clitest
