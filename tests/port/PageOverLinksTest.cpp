// The library's page and drawer kick over the real links, in this process:
// what a TCP link gathers changes neither a port call nor a byte on the
// wire, nor where a write the link refuses is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "morvane/morvane.h"
#include "port/CDevicePort.h"
#include "port/CSerialPort.h"
#include "port/CTcpPort.h"
#include "port/LinkIo.h"
#include "port/PortBackend.h"
#include "support/Seams.h"

namespace morvane::tool {
namespace {

constexpr LocalDateTime kMoment{2025, 3, 14, 15, 9, 26};
constexpr char kName[] = "Test Printer";

enum class Link { kTcp, kTcpEachAtOnce, kSerial, kDevice };

struct LinkRow {
    const char* label;
    Link link;
};

// The socket sends every write at once in the reference run, as it did
// before writes were gathered.
constexpr LinkRow kGatheringLinks[] = {
    {"tcp", Link::kTcp},
    {"serial", Link::kSerial},
    {"device", Link::kDevice},
};

// One call of the table's entries, as the engine saw it.
struct PortCall {
    char entry;  // c(heck), w(rite), r(ead)
    uint32_t status;
    std::vector<uint8_t> bytes;  // written (as accepted) or read
    bool operator==(const PortCall&) const = default;
};

void PrintTo(const PortCall& call, std::ostream* out) {
    *out << call.entry << " " << std::hex << call.status << std::dec << " " << call.bytes.size() << " bytes";
}

class CCallRecorder : public CPortBackend {
public:
    explicit CCallRecorder(CPortBackend& inner) : inner(inner) {}

    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) override {
        const uint32_t status = inner.Write(bytes, count, accepted);
        calls.push_back({'w', status, {bytes, bytes + std::min(*accepted, count)}});
        return status;
    }
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) override {
        const uint32_t status = inner.Read(area, capacity, received);
        calls.push_back({'r', status, {area, area + std::min(*received, capacity)}});
        return status;
    }
    uint32_t Check() override {
        const uint32_t status = inner.Check();
        calls.push_back({'c', status, {}});
        return status;
    }
    std::u16string PrinterName() override { return inner.PrinterName(); }
    void Release() override { inner.Release(); }

    std::vector<PortCall> calls;

private:
    CPortBackend& inner;
};

// The socket's send: it refuses from byte `refuseAt` of the link on, as a
// connection the printer reset does, and in the reference run it sends
// every write at once.
struct SendPlan {
    static inline size_t refuseAt = SIZE_MAX;
    static inline bool eachAtOnce = false;
    static inline size_t sent = 0;
    static inline io::SendCall system = nullptr;

    static long Send(io::Handle handle, const uint8_t* bytes, size_t count, bool more) {
        if (sent >= refuseAt) {
            errno = EPIPE;
            return -1;
        }
        const long taken = system(handle, bytes, std::min(count, refuseAt - sent), more && !eachAtOnce);
        if (taken > 0) sent += static_cast<size_t>(taken);
        return taken;
    }
};

class CPlannedSend {
public:
    CPlannedSend(size_t refuseAt, bool eachAtOnce) {
        SendPlan::refuseAt = refuseAt;
        SendPlan::eachAtOnce = eachAtOnce;
        SendPlan::sent = 0;
        SendPlan::system = io::ReplaceSend(&SendPlan::Send);
    }
    ~CPlannedSend() { io::ReplaceSend(SendPlan::system); }
    CPlannedSend(const CPlannedSend&) = delete;
    CPlannedSend& operator=(const CPlannedSend&) = delete;
};

struct LinkRun {
    int32_t result = 0;
    std::vector<PortCall> calls;
    std::vector<uint8_t> received;  // what the printer got
};

std::unique_ptr<CLinkPort> OpenLink(Link link, const std::string& address) {
    PortTiming timing;
    // A reply no loaded machine is late for.
    timing.replyTimeout = std::chrono::milliseconds(30000);
    std::string error;
    std::unique_ptr<CLinkPort> port;
    if (link == Link::kTcp || link == Link::kTcpEachAtOnce) {
        HostPort where{"", 0};
        EXPECT_TRUE(ParseHostPort(address, 9100, &where));
        port = CTcpPort::Open(where, kName, timing, std::chrono::seconds(10), &error);
    } else if (link == Link::kSerial) {
        port = CSerialPort::Open(address, SerialLine{115200, false}, kName, timing, &error);
    } else {
        port = CDevicePort::Open(address, kName, timing, &error);
    }
    EXPECT_TRUE(port) << error;
    return port;
}

// The engine's test (drawer -1: the page) over `link`, its sends refused
// from byte `refuseAt` on.
LinkRun RunOver(Link link, int drawer, size_t refuseAt = SIZE_MAX) {
    const test::CFixedTime time(kMoment);
    const CPlannedSend send(refuseAt, link == Link::kTcpEachAtOnce);
    const bool tcp = link == Link::kTcp || link == Link::kTcpEachAtOnce;
    clitest::CLinkPrinter printer(tcp ? clitest::LinkKind::kTcp : clitest::LinkKind::kPty, clitest::PrinterAnswers{},
                                  clitest::LinkBehaviour{});
    LinkRun run;
    {
        std::unique_ptr<CLinkPort> port = OpenLink(link, printer.Address());
        if (!port) return run;
        CCallRecorder recorder(*port);
        BindPortBackend(&recorder);
        MorvaneHandle handle = Initialize(ThreadPortTable());
        run.result = drawer < 0 ? DeviceTestPrint(handle) : DrawerTest(handle, drawer);
        Finalize(&handle);
        BindPortBackend(nullptr);
        recorder.Release();
        run.calls = recorder.calls;
    }
    run.received = printer.Received();
    return run;
}

std::string TestName(int drawer) { return drawer < 0 ? "page" : "drawer " + std::to_string(drawer); }

// Every call and every byte of the page and the drawer kick is the same on
// a gathering TCP link, on the serial line and the device file as on a TCP
// link that sends each write at once.
TEST(PageOverLinks, EveryLinkMakesTheSameCallsAndBytes) {
    for (const int drawer : {-1, 0}) {
        const LinkRun reference = RunOver(Link::kTcpEachAtOnce, drawer);
        ASSERT_EQ(reference.result, MORVANE_RESULT_SUCCESS) << TestName(drawer);
        ASSERT_FALSE(reference.received.empty());
        for (const LinkRow& row : kGatheringLinks) {
            SCOPED_TRACE(TestName(drawer) + " over " + row.label);
            const LinkRun run = RunOver(row.link, drawer);
            EXPECT_EQ(run.result, reference.result);
            EXPECT_EQ(run.calls, reference.calls);
            EXPECT_EQ(run.received, reference.received);
        }
    }
}

// A link that refuses a write at any byte of the page fails the very write
// that carried that byte, with the printer holding every byte before it:
// as on a link that sends each write at once.
TEST(PageOverLinks, ARefusedWriteFailsThatWrite) {
    const LinkRun whole = RunOver(Link::kTcpEachAtOnce, -1);
    ASSERT_EQ(whole.result, MORVANE_RESULT_SUCCESS);
    // The first byte, one within and the last byte of every write.
    std::vector<size_t> positions;
    size_t offset = 0;
    for (const PortCall& call : whole.calls) {
        if (call.entry != 'w') continue;
        for (const size_t at : {offset, offset + call.bytes.size() / 2, offset + call.bytes.size() - 1}) {
            if (positions.empty() || positions.back() != at) positions.push_back(at);
        }
        offset += call.bytes.size();
    }
    for (const size_t at : positions) {
        SCOPED_TRACE("refused from byte " + std::to_string(at) + " of " + std::to_string(offset));
        const LinkRun reference = RunOver(Link::kTcpEachAtOnce, -1, at);
        const LinkRun run = RunOver(Link::kTcp, -1, at);
        EXPECT_EQ(run.result, MORVANE_RESULT_PORT_FAILED);
        EXPECT_EQ(run.calls, reference.calls);
        ASSERT_FALSE(run.calls.empty());
        // The library stops at the write that failed.
        const PortCall& last = run.calls.back();
        EXPECT_EQ(last.entry, 'w');
        EXPECT_EQ(last.status, MORVANE_PORT_FAILED_1);
        size_t written = 0;
        for (const PortCall& call : run.calls) written += call.entry == 'w' ? call.bytes.size() : 0;
        EXPECT_EQ(written, at);
        EXPECT_EQ(run.received, std::vector<uint8_t>(whole.received.begin(), whole.received.begin() + at));
    }
}

}  // namespace
}  // namespace morvane::tool
