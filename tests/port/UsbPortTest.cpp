// The USB link against the scripted printer: the port semantics of every
// link (busy, reply deadline, broken link) over bulk transfers, the claim
// and the kernel driver given back, and which device --usb means.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "port/CScriptedUsb.h"
#include "port/CUsbPort.h"
#include "port/UsbSelection.h"

namespace morvane::usbtest {
namespace {

using tool::CUsbPort;
using tool::PortTiming;

constexpr PortTiming kQuickTiming{std::chrono::milliseconds(200), std::chrono::milliseconds(40),
                                  std::chrono::milliseconds(40)};
const std::string kQuery = "\x10\x04\x01";
const std::string kReply("\x16\x00\x12", 3);

// Answers each status request with three bytes, however the transfers cut it.
UsbResponder AnswerQueries() {
    auto stream = std::make_shared<std::string>();
    return [stream](const uint8_t* bytes, size_t count) {
        const size_t scanned = stream->size() < kQuery.size() ? 0 : stream->size() - kQuery.size() + 1;
        stream->append(reinterpret_cast<const char*>(bytes), count);
        std::vector<uint8_t> reply;
        for (size_t at = stream->find(kQuery, scanned); at != std::string::npos; at = stream->find(kQuery, at + 1)) {
            reply.insert(reply.end(), kReply.begin(), kReply.end());
        }
        return reply;
    };
}

struct Exchange {
    uint32_t writeStatus = MORVANE_PORT_OK;
    uint32_t accepted = 0;
    std::vector<uint32_t> readStatuses;
    std::string reply;
};

// Writes `bytes` once, then reads until the reply is whole or a read gives
// no data or fails (at most eight reads).
Exchange WriteThenRead(CUsbPort& port, const std::string& bytes, size_t replyLength) {
    Exchange exchange;
    exchange.writeStatus = port.Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<uint32_t>(bytes.size()), &exchange.accepted);
    for (int i = 0; i < 8 && exchange.reply.size() < replyLength; ++i) {
        uint8_t area[2];
        uint32_t received = 0;
        const uint32_t status = port.Read(area, sizeof area, &received);
        exchange.readStatuses.push_back(status);
        exchange.reply.append(reinterpret_cast<char*>(area), received);
        if (status != MORVANE_PORT_OK) break;
    }
    return exchange;
}

std::unique_ptr<CUsbPort> OpenPort(CScriptedUsb& usb, std::string* error) {
    std::vector<tool::UsbDeviceInfo> devices;
    EXPECT_TRUE(usb.List(&devices, error));
    EXPECT_EQ(devices.size(), 1u);
    return CUsbPort::Open(usb, devices.at(0), "", kQuickTiming, error);
}

// What one write and its reply come to for what the printer does.
TEST(UsbPort, TransfersFollowThePrinter) {
    const std::string page = "\x1b@line one\n" + kQuery + "tail";
    struct Row {
        const char* label;
        UsbBehaviour behaviour;
        bool withIn;
        uint32_t writeStatus;
        uint32_t accepted;
        std::string reply;
        uint32_t lastRead;
        const char* error;  // part of LastError(), or "" for none
    };
    const uint32_t all = static_cast<uint32_t>(page.size());
    const Row rows[] = {
        {"a whole exchange", {}, true, MORVANE_PORT_OK, all, kReply, MORVANE_PORT_OK, ""},
        {"short transfers both ways",
         {.outChunk = 3, .inChunk = 1},
         true,
         MORVANE_PORT_OK,
         all,
         kReply,
         MORVANE_PORT_OK,
         ""},
        {"a stalled endpoint cleared", {.stalls = 2}, true, MORVANE_PORT_OK, all, kReply, MORVANE_PORT_OK, ""},
        {"a printer that takes nothing",
         {.neverTakes = true},
         true,
         MORVANE_PORT_BUSY,
         0,
         "",
         MORVANE_PORT_NO_DATA,
         "nothing came back"},
        {"unplugged mid-page",
         {.goneAfter = 5},
         true,
         MORVANE_PORT_FAILED_1,
         5,
         "",
         MORVANE_PORT_FAILED_1,
         "went away (unplugged"},
        {"no IN endpoint", {}, false, MORVANE_PORT_OK, all, "", MORVANE_PORT_NO_DATA, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CScriptedUsb usb({ScriptedPrinter(0x1234, 0x0001, "S1", tool::kUsbPrinterClass, row.withIn)}, row.behaviour,
                         AnswerQueries());
        std::string error;
        std::unique_ptr<CUsbPort> port = OpenPort(usb, &error);
        ASSERT_NE(port, nullptr) << error;
        const Exchange exchange = WriteThenRead(*port, page, kReply.size());
        EXPECT_EQ(exchange.writeStatus, row.writeStatus);
        EXPECT_EQ(exchange.accepted, row.accepted);
        EXPECT_EQ(exchange.reply, row.reply);
        ASSERT_FALSE(exchange.readStatuses.empty());
        EXPECT_EQ(exchange.readStatuses.back(), row.lastRead);
        if (row.error[0] == '\0') {
            EXPECT_EQ(port->LastError(), "");
        } else {
            EXPECT_NE(port->LastError().find(row.error), std::string::npos) << port->LastError();
        }
        if (row.writeStatus == MORVANE_PORT_OK) {
            const std::vector<uint8_t> received = usb.Report().received;
            EXPECT_EQ(std::string(received.begin(), received.end()), page);
        }
    }
}

// A printer that takes nothing is busy until the reply timeout has passed
// since it stopped, then fails the write; a gone device fails every call
// at once.
TEST(UsbPort, StallsEndInATimeoutAndAGoneDeviceStaysGone) {
    CScriptedUsb stuck({ScriptedPrinter(0x1234, 0x0001, "S1")}, {.neverTakes = true}, AnswerQueries());
    std::string error;
    std::unique_ptr<CUsbPort> port = OpenPort(stuck, &error);
    ASSERT_NE(port, nullptr) << error;
    const uint8_t byte = 0x0A;
    uint32_t accepted = 0;
    uint32_t status = MORVANE_PORT_BUSY;
    int busyReturns = 0;
    for (int i = 0; i < 50 && status == MORVANE_PORT_BUSY; ++i, ++busyReturns)
        status = port->Write(&byte, 1, &accepted);
    EXPECT_EQ(status, MORVANE_PORT_ERROR_5);
    EXPECT_GE(busyReturns, 2);
    EXPECT_NE(port->LastError().find("took no data"), std::string::npos) << port->LastError();

    CScriptedUsb unplugged({ScriptedPrinter(0x1234, 0x0001, "S1")}, {.goneAfter = 1}, AnswerQueries());
    port = OpenPort(unplugged, &error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(port->Write(&byte, 1, &accepted), MORVANE_PORT_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->Write(&byte, 1, &accepted), MORVANE_PORT_FAILED_1);
    EXPECT_EQ(port->Check(), MORVANE_PORT_FAILED_1);
    uint8_t area[4];
    uint32_t received = 0;
    EXPECT_EQ(port->Read(area, sizeof area, &received), MORVANE_PORT_FAILED_1);
    // At once: no wait for a deadline (the bound is loose for a busy machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(port->LastError().find("went away"), std::string::npos) << port->LastError();
}

// The kernel's driver is detached for the test and given back afterwards,
// also when the claim fails; a device that cannot be used says why.
TEST(UsbPort, OpeningClaimsAndGivesTheDriverBack) {
    struct Row {
        const char* label;
        tool::UsbDeviceInfo device;
        UsbBehaviour behaviour;
        const char* error;  // "" when it opens
    };
    tool::UsbDeviceInfo noBulk = ScriptedPrinter(0x1234, 0x0002, "S2");
    noBulk.interfaces[0].endpoints = {{0x81, 0x03, 8}};  // an interrupt endpoint only
    const Row rows[] = {
        {"a driver-held printer", ScriptedPrinter(0x1234, 0x0001, "S1"), {.driverBound = true}, ""},
        {"claimed by another program",
         ScriptedPrinter(0x1234, 0x0001, "S1"),
         {.claimedElsewhere = true, .driverBound = true},
         "is busy"},
        {"gone between list and use",
         ScriptedPrinter(0x1234, 0x0001, "S1"),
         {.goneBeforeOpen = true},
         "went away before it could be opened"},
        {"no bulk endpoint", noBulk, {}, "no printer or vendor-class interface with a bulk OUT endpoint"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CScriptedUsb usb({row.device}, row.behaviour, AnswerQueries());
        std::string error;
        {
            std::unique_ptr<CUsbPort> port = CUsbPort::Open(usb, row.device, "", kQuickTiming, &error);
            EXPECT_EQ(port != nullptr, row.error[0] == '\0') << error;
            if (port) {
                EXPECT_TRUE(usb.Report().claimed);
                EXPECT_FALSE(usb.Report().driverBound);
            } else {
                EXPECT_NE(error.find(row.error), std::string::npos) << error;
            }
        }
        EXPECT_FALSE(usb.Report().claimed);
        EXPECT_EQ(usb.Report().driverBound, row.behaviour.driverBound);
    }
}

TEST(UsbSelection, ParsesIdsAndFindsThePrinterInterface) {
    struct Row {
        const char* text;
        bool valid;
        uint16_t vendor;
        uint16_t product;
        const char* serial;
    };
    const Row rows[] = {
        {"1234:5678", true, 0x1234, 0x5678, ""},
        {"1a:2B", true, 0x1a, 0x2b, ""},
        {"1234:5678:A12 3", true, 0x1234, 0x5678, "A12 3"},
        {"1234:5678:x:y", true, 0x1234, 0x5678, "x:y"},
        {"0416", false, 0, 0, ""},
        {"0416:", false, 0, 0, ""},
        {":5011", false, 0, 0, ""},
        {"04165:5011", false, 0, 0, ""},
        {"0x16:5011", false, 0, 0, ""},
        {"1234:5678:", false, 0, 0, ""},
        {"g416:5011", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        tool::UsbId id;
        ASSERT_EQ(tool::ParseUsbId(row.text, &id), row.valid);
        if (!row.valid) continue;
        EXPECT_EQ(id.vendor, row.vendor);
        EXPECT_EQ(id.product, row.product);
        EXPECT_EQ(id.serial, row.serial);
    }

    // A printer-class interface wins over a vendor one, one with IN over one without.
    tool::UsbDeviceInfo device = ScriptedPrinter(0x1234, 1, "", tool::kUsbVendorClass);
    tool::UsbDeviceInfo printer = ScriptedPrinter(0x1234, 1, "", tool::kUsbPrinterClass, false);
    printer.interfaces[0].number = 1;
    device.interfaces.push_back(printer.interfaces[0]);
    auto link = tool::FindPrinterInterface(device);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->interface->number, 1);
    EXPECT_EQ(link->in, nullptr);

    // A vendor-class interface with a driver of its own (a serial adapter) is
    // not taken for a printer; a free one is.
    tool::UsbDeviceInfo adapter = ScriptedPrinter(0x1234, 2, "", tool::kUsbVendorClass);
    EXPECT_TRUE(tool::LooksLikeReceiptPrinter(adapter));
    adapter.interfaces[0].driver = "serial-driver";
    EXPECT_FALSE(tool::LooksLikeReceiptPrinter(adapter));
    adapter.interfaces[0].interfaceClass = 0x03;
    adapter.interfaces[0].driver.clear();
    EXPECT_FALSE(tool::LooksLikeReceiptPrinter(adapter));
}

// A halted endpoint refuses every transfer until the host clears the halt:
// the port clears each one and the page goes through whole, however the
// machine's pace cuts the writes into busy returns.
TEST(UsbPort, EachHaltIsClearedAndThePageGoesThrough) {
    CScriptedUsb usb({ScriptedPrinter(0x1234, 0x0001, "S1")}, {.stalls = 3}, AnswerQueries());
    std::string error;
    std::unique_ptr<CUsbPort> port = OpenPort(usb, &error);
    ASSERT_NE(port, nullptr) << error;
    const std::string page = "\x1b@halted three times\n";
    uint32_t sent = 0;
    uint32_t status = MORVANE_PORT_BUSY;
    for (int i = 0; i < 50 && sent < page.size() && (status == MORVANE_PORT_OK || status == MORVANE_PORT_BUSY); ++i) {
        uint32_t accepted = 0;
        status = port->Write(reinterpret_cast<const uint8_t*>(page.data()) + sent,
                             static_cast<uint32_t>(page.size() - sent), &accepted);
        sent += accepted;
    }
    EXPECT_EQ(status, MORVANE_PORT_OK) << port->LastError();
    const CScriptedUsb::Seen seen = usb.Report();
    EXPECT_EQ(std::string(seen.received.begin(), seen.received.end()), page);
    EXPECT_EQ(seen.stalls, 3u);
    EXPECT_EQ(seen.haltsCleared, 3u);
}

}  // namespace
}  // namespace morvane::usbtest
