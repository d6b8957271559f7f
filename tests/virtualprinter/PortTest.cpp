// The virtual port with its faults, and the TCP emulator.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "morvane/morvane.h"
#include "port/PortBackend.h"
#include "support/Loopback.h"
#include "virtualprinter/Helpers.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSettingQuery = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x03};
const Bytes kSettingReply = {0x37, 0x27, '3', 0x1F, '6', 0x00};

uint32_t WriteAll(CVirtualPort& port, const Bytes& bytes, uint32_t* accepted) {
    return port.Write(bytes.data(), uint32_t(bytes.size()), accepted);
}

Bytes ReadOnce(CVirtualPort& port, uint32_t* status) {
    Bytes area(128);
    uint32_t received = 99;
    *status = port.Read(area.data(), uint32_t(area.size()), &received);
    area.resize(received);
    return area;
}

TEST(VirtualPort, RepliesComeWholeSplitOrNotAtAll) {
    const auto profile = MakeProfile("80mm", nullptr);
    const struct {
        const char* what;
        FaultPlan faults;
        std::vector<Bytes> reads;
    } cases[] = {
        {"whole", {}, {kSettingReply, {}}},
        {"split", {.splitReplies = true}, {{0x37}, {0x27}, {'3'}, {0x1F}, {'6'}, {0x00}, {}}},
        {"silent", {.silent = true}, {{}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        CVirtualPort port(profile, testCase.faults);
        uint32_t accepted = 0;
        ASSERT_EQ(WriteAll(port, kSettingQuery, &accepted), MORVANE_PORT_OK);
        EXPECT_EQ(accepted, kSettingQuery.size());
        for (const Bytes& expected : testCase.reads) {
            uint32_t status = 0;
            EXPECT_EQ(ReadOnce(port, &status), expected);
            EXPECT_EQ(status, expected.empty() ? MORVANE_PORT_NO_DATA : MORVANE_PORT_OK);
        }
    }
}

TEST(VirtualPort, BusyEveryNthWriteTakesNothing) {
    CVirtualPort port(MakeProfile("80mm", nullptr), FaultPlan{.busyEveryNthWrite = 3});
    const Bytes data = {'A', 'B'};
    const uint32_t expectedStatus[] = {MORVANE_PORT_OK, MORVANE_PORT_OK, MORVANE_PORT_BUSY,
                                       MORVANE_PORT_OK, MORVANE_PORT_OK, MORVANE_PORT_BUSY};
    for (uint32_t expected : expectedStatus) {
        uint32_t accepted = 99;
        EXPECT_EQ(WriteAll(port, data, &accepted), expected);
        EXPECT_EQ(accepted, expected == MORVANE_PORT_OK ? 2u : 0u);
    }
    EXPECT_EQ(port.Received().size(), 8u);
}

TEST(VirtualPort, UnpluggedAfterNBytesFailsEveryLaterCall) {
    CVirtualPort port(MakeProfile("80mm", nullptr), FaultPlan{.baud = 115200, .unplugAfterBytes = 5});
    uint32_t accepted = 0;
    EXPECT_EQ(WriteAll(port, {'1', '2', '3', '4', '5', '6', '7', '8'}, &accepted), MORVANE_PORT_OK);
    EXPECT_EQ(accepted, 5u);
    EXPECT_EQ(WriteAll(port, {'9'}, &accepted), MORVANE_PORT_FAILED_1);
    EXPECT_EQ(accepted, 0u);
    uint32_t status = 0;
    EXPECT_TRUE(ReadOnce(port, &status).empty());
    EXPECT_EQ(status, MORVANE_PORT_FAILED_1);
    EXPECT_EQ(port.Check(), MORVANE_PORT_FAILED_1);
    EXPECT_EQ(port.Received(), (Bytes{'1', '2', '3', '4', '5'}));
}

TEST(VirtualPort, LibraryDrawerTestAndTestPageThroughFaults) {
    auto profile = MakeProfile("58mm", nullptr);
    profile->printerName = "Till 7";
    // One byte a read: the library reads a reply at most 16 times, so the
    // texts stay short. A busy write costs the library a 500 ms pause: few.
    profile->makerName = "VP";
    CVirtualPort port(profile, FaultPlan{.busyEveryNthWrite = 30, .splitReplies = true});
    EXPECT_EQ(port.PrinterName(), u"Till 7");
    tool::CPortBackend* old = tool::BindPortBackend(&port);
    MorvaneHandle handle = Initialize(tool::ThreadPortTable());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(DrawerTest(handle, 1), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(DeviceTestPrint(handle), MORVANE_RESULT_SUCCESS);
    Finalize(&handle);
    tool::BindPortBackend(old);
    const std::vector<DrawerKick> kicks = port.DrawerKicks();
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_EQ(kicks[0].connector, 1);
    EXPECT_EQ(kicks[0].onMillis, 200u);
    EXPECT_EQ(kicks[0].offMillis, 200u);
    EXPECT_EQ(port.CutCount(), 1u);
    const std::string decoded = DecodeStream(port.Received());
    EXPECT_NE(decoded.find("text \"Printer name    : Till 7\""), std::string::npos);
    EXPECT_EQ(decoded.find("unknown"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("truncated"), std::string::npos) << decoded;
}

// A client of the emulator; every wait is bounded so that a broken server
// fails the test instead of hanging it.
class CClient {
public:
    explicit CClient(uint16_t port) : fd(morvane::test::ConnectToLoopback(port)) {}
    ~CClient() { Close(); }
    bool Connected() const { return fd >= 0; }
    bool Send(const Bytes& bytes) { return morvane::test::SendAll(fd, bytes); }
    Bytes Receive(size_t count) { return morvane::test::ReceiveFor(fd, count, std::chrono::seconds(10)); }
    // Ends the sending side and reads until the server closes: unread
    // replies would otherwise make close() reset the connection.
    void Finish() {
        shutdown(fd, SHUT_WR);
        while (!Receive(4096).empty()) {
        }
        Close();
    }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }

private:
    int fd;
};

// A connection counts once its page is drawn: 2 MB of noise take 7 s under
// ThreadSanitizer on an idle machine, so the bound leaves a loaded one room.
bool WaitForConnections(const CEmulator& emulator, uint64_t count) {
    for (int i = 0; i < 6000 && emulator.ConnectionsServed() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return emulator.ConnectionsServed() >= count;
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Clients served at once each get their capture, page and notes, numbered in
// the order their first bytes came, noise and a client gone mid-command too.
TEST(Emulator, NumbersEachClientsFilesInTheOrderItsFirstBytesCame) {
    const test::CScratchDirectory directory("emulator");
    CEmulator emulator(MakeProfile("80mm", nullptr),
                       EmulatorOptions{morvane::test::kLoopbackHost, 0, directory.Path()});
    std::string error;
    ASSERT_TRUE(emulator.Start(&error)) << error;
    ASSERT_NE(emulator.Port(), 0);
    std::thread server([&] { emulator.Serve(); });

    const Bytes first = test::Concat({kSettingQuery, test::Text("HELLO"), {0x0A}});
    {
        CClient client(emulator.Port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(first));
        EXPECT_EQ(client.Receive(kSettingReply.size()), kSettingReply);
    }
    EXPECT_TRUE(WaitForConnections(emulator, 1));
    {
        // Two megabytes of noise, then gone in the middle of a long command.
        std::mt19937 random(99);
        const Bytes cutOff{0x1D, 0x28, 0x4C, 0xFF, 0xFF, 0x30};
        // Made at its whole size: GCC 12 misreads a vector grown by insert
        // here as a copy out of bounds.
        Bytes noise((2u << 20) + cutOff.size());
        for (size_t i = 0; i < (2u << 20); ++i) noise[i] = uint8_t(random());
        std::copy(cutOff.begin(), cutOff.end(), noise.end() - cutOff.size());
        CClient client(emulator.Port());
        ASSERT_TRUE(client.Connected());
        client.Send(noise);
        client.Finish();
    }
    // Numbers follow the order the connections' first bytes are read in:
    // the noise has taken its number, made as its capture, before the next
    // client comes. Drawing its page takes longer, most under a sanitizer.
    for (int i = 0; i < 3000 && !std::filesystem::exists(directory / "002.bin"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 5; ++i) {
        CClient client(emulator.Port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(kSettingQuery));
        EXPECT_EQ(client.Receive(kSettingReply.size()), kSettingReply) << "client " << i;
    }
    EXPECT_TRUE(WaitForConnections(emulator, 7));
    emulator.Stop();
    server.join();

    EXPECT_EQ(ReadFile(directory / "001.bin"), first);
    const Bytes decoded = ReadFile(directory / "001.txt");
    const std::string text(decoded.begin(), decoded.end());
    EXPECT_EQ(text, "00000000 GS ( E customized setting 3\n00000007 text \"HELLO\" (5 bytes)\n00000012 LF\n");
    EXPECT_GT(std::filesystem::file_size(directory / "001.png"), 100u);
    EXPECT_EQ(std::filesystem::file_size(directory / "002.bin"), (2u << 20) + 6);
    for (const char* name : {"002.png", "002.txt", "007.bin", "007.png", "007.txt"})
        EXPECT_TRUE(std::filesystem::exists(directory / name)) << name;
}

// The notes below the page are in NNN.txt as well, one "note:" line each,
// after the commands.
TEST(Emulator, PageNotesGoInTheTextFileAfterTheCommands) {
    const test::CScratchDirectory scratch("emulator-notes");
    const std::filesystem::path directory = scratch.Path();
    CEmulator emulator(MakeProfile("80mm", nullptr), EmulatorOptions{morvane::test::kLoopbackHost, 0, scratch.Path()});
    std::string error;
    ASSERT_TRUE(emulator.Start(&error)) << error;
    std::thread server([&] { emulator.Serve(); });
    {
        CClient client(emulator.Port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send({0x1B, 0x70, 0x00, 0x32, 0x32, 0x1B, 0x42, 0x02, 0x03, 0x1D, 0x6B, 0x49, 0x03, 'A', 'B',
                                 'C', 'O', 'K', 0x0A}));
        ASSERT_TRUE(client.Send(kSettingQuery));
        EXPECT_EQ(client.Receive(kSettingReply.size()), kSettingReply);
    }
    EXPECT_TRUE(WaitForConnections(emulator, 1));
    emulator.Stop();
    server.join();
    const Bytes kept = ReadFile(directory / "001.txt");
    EXPECT_EQ(std::string(kept.begin(), kept.end()),
              "00000000 ESC p connector 0 on 100 ms off 100 ms\n"
              "00000005 ESC B buzzer: 2 beeps of 300 ms\n"
              "00000009 GS k CODE128 \"ABC\" not drawn\n"
              "00000016 text \"OK\" (2 bytes)\n"
              "00000018 LF\n"
              "00000019 GS ( E customized setting 3\n"
              "note: drawer kick: connector 0 (pin 2), on 100 ms, off 100 ms\n"
              "note: ESC B buzzer: 2 beeps of 300 ms\n"
              "note: barcode not drawn at offset 9: CODE128 \"ABC\" not drawn\n");
}

TEST(Emulator, StopEndsServeWhileAClientIsConnected) {
    const test::CScratchDirectory directory("emulator-stop");
    uint16_t port = 0;
    {
        CEmulator emulator(MakeProfile("58mm", nullptr),
                           EmulatorOptions{morvane::test::kLoopbackHost, 0, directory.Path()});
        ASSERT_TRUE(emulator.Start(nullptr));
        port = emulator.Port();
        std::thread server([&] { emulator.Serve(); });
        CClient client(port);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send({0x1D, 0x49, 0x44}));
        EXPECT_EQ(client.Receive(2).size(), 2u);
        emulator.Stop();
        server.join();
    }
    EXPECT_TRUE(std::filesystem::exists(directory / "001.png"));

    CEmulator second(MakeProfile("58mm", nullptr),
                     EmulatorOptions{morvane::test::kLoopbackHost, port, directory.Path()});
    std::string error;
    EXPECT_TRUE(second.Start(&error)) << error;  // the port is free again
    CEmulator clash(MakeProfile("58mm", nullptr),
                    EmulatorOptions{morvane::test::kLoopbackHost, second.Port(), directory.Path()});
    EXPECT_FALSE(clash.Start(&error));
    EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

}  // namespace
}  // namespace morvane::vp
