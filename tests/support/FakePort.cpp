#include "support/FakePort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace morvane::test {
namespace {

thread_local CFakePort* boundPort = nullptr;

// Any non-null value allows port use.
int portReadyToken = 1;

size_t Index(PortEntry entry) { return static_cast<size_t>(entry); }

void AppendDecimal(Bytes& out, uint32_t value) {
    const std::string digits = std::to_string(value);
    out.insert(out.end(), digits.begin(), digits.end());
}

}  // namespace

const char* EntryName(PortEntry entry) {
    switch (entry) {
    case PortEntry::Check: return "CheckPort";
    case PortEntry::Write: return "WritePort";
    case PortEntry::Read: return "ReadPort";
    case PortEntry::Name: return "GetPrinterName";
    }
    return "?";
}

CFakePort::CFakePort() {
    table.PortReady = &portReadyToken;
    table.ReadPort = &ReadEntry;
    table.WritePort = &WriteEntry;
    table.CheckPort = &CheckEntry;
    table.GetPrinterName = &NameEntry;
    previous = boundPort;
    boundPort = this;
}

CFakePort::~CFakePort() { boundPort = previous; }

CFakePort& CFakePort::Expect(PortStep step) {
    script.push_back(std::move(step));
    return *this;
}

CFakePort& CFakePort::ExpectCheck(uint32_t status) { return Expect({PortEntry::Check, status}); }

CFakePort& CFakePort::ExpectWrite(Bytes bytes, uint32_t status, int64_t accept) {
    PortStep step{PortEntry::Write, status};
    // No bytes: the content is not checked.
    step.expectWrite = std::move(bytes);
    step.accept = accept;
    return Expect(std::move(step));
}

CFakePort& CFakePort::ExpectRead(Bytes data, uint32_t status) {
    PortStep step{PortEntry::Read, status};
    step.data = std::move(data);
    return Expect(std::move(step));
}

void CFakePort::VerifyDone() const {
    EXPECT_TRUE(script.empty()) << script.size() << " scripted port calls were not made, the next being "
                                << EntryName(script.front().entry);
}

void CFakePort::Play(const FakeProfile& played, uint32_t chunk) {
    profile = played;
    replyChunk = chunk;
}

void CFakePort::FailCall(PortEntry entry, uint64_t k, uint32_t status) { faults.push_back({entry, k, status}); }

void CFakePort::PortReadyOffBeforeCall(uint64_t n) { readyOffAt = n; }

void CFakePort::SetPortReady(bool ready) { table.PortReady = ready ? &portReadyToken : nullptr; }

std::vector<Bytes> CFakePort::Writes() const {
    std::vector<Bytes> writes;
    for (const PortCall& call : calls) {
        if (call.entry == PortEntry::Write && !call.bytes.empty()) writes.push_back(call.bytes);
    }
    return writes;
}

uint64_t CFakePort::CallCount(PortEntry entry) const { return entryCalls[Index(entry)]; }

bool CFakePort::Injected(PortEntry entry, uint32_t* status) {
    ++totalCalls;
    const uint64_t k = ++entryCalls[Index(entry)];
    // The engine tests PortReady before each call, so the switch takes
    // effect from the call after this one.
    if (readyOffAt != 0 && totalCalls + 1 == readyOffAt) SetPortReady(false);
    for (const Fault& fault : faults) {
        if (fault.entry == entry && fault.k == k) {
            *status = fault.status;
            return true;
        }
    }
    return false;
}

std::optional<PortStep> CFakePort::NextStep(PortEntry entry) {
    if (script.empty()) {
        if (!profile) ADD_FAILURE() << "unexpected " << EntryName(entry) << " call: the script is done";
        return std::nullopt;
    }
    PortStep step = script.front();
    script.pop_front();
    if (step.entry != entry) {
        ADD_FAILURE() << "expected " << EntryName(step.entry) << ", got " << EntryName(entry);
    }
    return step;
}

uint32_t CFakePort::CheckEntry() {
    CFakePort& port = *boundPort;
    uint32_t status = MORVANE_PORT_OK;
    if (!port.Injected(PortEntry::Check, &status)) {
        if (auto step = port.NextStep(PortEntry::Check)) {
            status = step->status;
        } else if (!port.profile) {
            status = MORVANE_PORT_FAILED_1;
        }
    }
    port.calls.push_back({PortEntry::Check, status, {}});
    return status;
}

uint32_t CFakePort::WriteEntry(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) {
    CFakePort& port = *boundPort;
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(*accepted, 0u) << "the count must be 0 before the call";
    EXPECT_GE(count, 1u);
    uint32_t status = MORVANE_PORT_OK;
    uint32_t taken = count;
    if (port.Injected(PortEntry::Write, &status)) {
        taken = 0;
    } else if (auto step = port.NextStep(PortEntry::Write)) {
        if (!step->expectWrite.empty()) {
            EXPECT_EQ(Hex(Bytes(bytes, bytes + count)), Hex(step->expectWrite));
        }
        status = step->status;
        taken = step->accept < 0 ? count : static_cast<uint32_t>(step->accept);
    } else if (!port.profile) {
        status = MORVANE_PORT_FAILED_1;
        taken = 0;
    } else {
        port.Answer(bytes, count);
    }
    *accepted = taken;
    port.calls.push_back({PortEntry::Write, status, Bytes(bytes, bytes + std::min(taken, count))});
    return status;
}

uint32_t CFakePort::ReadEntry(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) {
    CFakePort& port = *boundPort;
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(capacity, 128u);
    EXPECT_EQ(*received, 0u) << "the count must be 0 before the call";
    uint32_t status = MORVANE_PORT_OK;
    Bytes data;
    if (port.Injected(PortEntry::Read, &status)) {
        // nothing read
    } else if (auto step = port.NextStep(PortEntry::Read)) {
        status = step->status;
        data = step->data;
        std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), capacity), area);
        *received = step->count ? static_cast<uint32_t>(*step->count) : static_cast<uint32_t>(data.size());
        port.calls.push_back({PortEntry::Read, status, data});
        return status;
    } else if (!port.profile) {
        status = MORVANE_PORT_FAILED_1;
    } else if (port.pendingReply.empty()) {
        status = MORVANE_PORT_NO_DATA;
    } else {
        size_t take = std::min<size_t>(port.pendingReply.size(), capacity);
        if (port.replyChunk != 0) take = std::min<size_t>(take, port.replyChunk);
        data.assign(port.pendingReply.begin(), port.pendingReply.begin() + static_cast<long>(take));
        port.pendingReply.erase(port.pendingReply.begin(), port.pendingReply.begin() + static_cast<long>(take));
        std::copy(data.begin(), data.end(), area);
    }
    *received = static_cast<uint32_t>(data.size());
    port.calls.push_back({PortEntry::Read, status, data});
    return status;
}

uint32_t CFakePort::NameEntry(uint16_t* name) {
    CFakePort& port = *boundPort;
    uint32_t status = MORVANE_PORT_OK;
    std::u16string units;
    bool terminated = true;
    if (port.Injected(PortEntry::Name, &status)) {
        // no name
    } else if (auto step = port.NextStep(PortEntry::Name)) {
        status = step->status;
        units = step->name;
        terminated = !step->unterminated;
    } else if (!port.profile) {
        status = MORVANE_PORT_FAILED_1;
    } else {
        units = port.profile->printerName;
        terminated = !port.profile->unterminatedName;
    }
    if (status == MORVANE_PORT_OK) {
        const size_t limit = terminated ? MORVANE_PRINTER_NAME_UNITS - 1 : MORVANE_PRINTER_NAME_UNITS;
        const size_t n = std::min(units.size(), limit);
        std::copy_n(units.begin(), n, name);
        if (terminated) name[n] = 0;
    }
    port.calls.push_back({PortEntry::Name, status, {}});
    return status;
}

// The replies of the played printer, to the query commands the page sends.
void CFakePort::Answer(const uint8_t* bytes, uint32_t count) {
    const Bytes command(bytes, bytes + count);
    Bytes reply;
    if (count == 7 && std::memcmp(bytes, "\x1D\x28\x45\x02\x00\x06", 6) == 0) {
        const uint8_t setting = bytes[6];
        uint32_t value = 0;
        switch (setting) {
        case 3: value = profile->paperWidthCode; break;
        case 111: value = profile->fontAType; break;
        case 112: value = profile->fontBType; break;
        case 11: value = profile->widthMode; break;
        default: break;
        }
        reply = {0x37, 0x27};
        AppendDecimal(reply, setting);
        reply.push_back(0x1F);
        AppendDecimal(reply, value);
        reply.push_back(0x00);
    } else if (count == 3 && bytes[0] == 0x1D && bytes[1] == 0x49) {
        const std::string& text = bytes[2] == 0x42 ? profile->maker : bytes[2] == 0x44 ? profile->serial : std::string("x");
        reply.push_back(0x5F);
        reply.insert(reply.end(), text.begin(), text.end());
        reply.push_back(0x00);
    }
    pendingReply.insert(pendingReply.end(), reply.begin(), reply.end());
}

void CProgressLog::Record(int32_t percent, void* userData) {
    auto* log = static_cast<CProgressLog*>(userData);
    log->reports.push_back(percent);
    if (log->port != nullptr) log->writesBefore.push_back(log->port->CallCount(PortEntry::Write));
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

Bytes FromHex(const std::string& text) {
    Bytes bytes;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) break;
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace morvane::test
