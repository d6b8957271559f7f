/*
 * Answers the four port calls and logs each one in calls. Each entry function settles its result
 * in the same order: Injected counts the call and may fail it, then NextStep takes the next script
 * step, then the profile answers if one is played, and with none of these the call fails. A played
 * write that is a query leaves its reply in pendingReply, which later reads drain. Script and
 * faults are set up before the calls, and VerifyDone comes after them.
 */
#include "support/FakePort.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvane::test {
namespace {

// The enum value is the slot in entryCalls, which has four; a new entry needs a larger array.
size_t Index(PortEntry entry) { return static_cast<size_t>(entry); }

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

CFakePort& CFakePort::Expect(PortStep step) {
    script.push_back(std::move(step));
    return *this;
}

CFakePort& CFakePort::ExpectCheck(uint32_t status) { return Expect({PortEntry::Check, status}); }

// The step ends up expecting bytes, status and accepted count together; a negative accept takes
// whatever the write offers.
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
    // The message is built only when the check fails, so front() is never reached on an empty
    // script.
    EXPECT_TRUE(script.empty()) << script.size() << " scripted port calls were not made, the next being "
                                << EntryName(script.front().entry);
}

// From here an empty script is no failure, but steps still queued go first. A chunk of 0 leaves
// reads limited by their capacity alone.
void CFakePort::Play(const FakeProfile& played, uint32_t chunk) {
    profile = played;
    replyChunk = chunk;
}

// k counts calls of this entry since the port was made, scripted and played ones alike, not calls
// from now on.
void CFakePort::FailCall(PortEntry entry, uint64_t k, uint32_t status) { faults.push_back({entry, k, status}); }

void CFakePort::PortReadyOffBeforeCall(uint64_t n) { readyOffAt = n; }

std::vector<Bytes> CFakePort::Writes() const {
    std::vector<Bytes> writes;
    for (const PortCall& call : calls) {
        // The accepted bytes decide, not the status: a write that took nothing is left out, and
        // one that took a part shows that part.
        if (call.entry == PortEntry::Write && !call.bytes.empty()) writes.push_back(call.bytes);
    }
    return writes;
}

uint64_t CFakePort::CallCount(PortEntry entry) const { return entryCalls[Index(entry)]; }

// Must run once at the start of each port call, since both counters advance here. An injected
// fault returns before NextStep, so the script step stays for the next call.
bool CFakePort::Injected(PortEntry entry, uint32_t* status) {
    ++totalCalls;
    const uint64_t k = ++entryCalls[Index(entry)];
    // The engine tests PortReady before each call, so the switch takes
    // effect from the call after this one.
    if (readyOffAt != 0 && totalCalls + 1 == readyOffAt) SetPortReady(false);
    for (const Fault& fault : faults) {
        // Of two faults for the same call, the first added wins.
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
    // A mismatch is reported but the step is used up and returned all the same, so the caller
    // answers with its values and the script moves on.
    if (step.entry != entry) {
        ADD_FAILURE() << "expected " << EntryName(step.entry) << ", got " << EntryName(entry);
    }
    return step;
}

uint32_t CFakePort::Check() {
    uint32_t status = MORVANE_PORT_OK;
    if (!Injected(PortEntry::Check, &status)) {
        if (auto step = NextStep(PortEntry::Check)) {
            status = step->status;
        } else if (!profile) {
            // NextStep has already failed the test here; the call also reports an error to the
            // engine.
            status = MORVANE_PORT_FAILED_1;
        }
    }
    calls.push_back({PortEntry::Check, status, {}});
    return status;
}

uint32_t CFakePort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) {
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(*accepted, 0u) << "the count must be 0 before the call";
    EXPECT_GE(count, 1u);
    uint32_t status = MORVANE_PORT_OK;
    uint32_t taken = count;
    if (Injected(PortEntry::Write, &status)) {
        taken = 0;
    } else if (auto step = NextStep(PortEntry::Write)) {
        if (!step->expectWrite.empty()) {
            EXPECT_EQ(Hex(Bytes(bytes, bytes + count)), Hex(step->expectWrite));
        }
        status = step->status;
        // With accept 3 for a 10-byte write, 3 is reported and the first 3 bytes are logged.
        taken = step->accept < 0 ? count : static_cast<uint32_t>(step->accept);
    } else if (!profile) {
        status = MORVANE_PORT_FAILED_1;
        taken = 0;
    } else {
        Answer(bytes, count);
    }
    *accepted = taken;
    // A script may report more than was offered; the cap keeps the copy inside the caller's
    // buffer.
    calls.push_back({PortEntry::Write, status, Bytes(bytes, bytes + std::min(taken, count))});
    return status;
}

uint32_t CFakePort::Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) {
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(capacity, 128u);
    EXPECT_EQ(*received, 0u) << "the count must be 0 before the call";
    uint32_t status = MORVANE_PORT_OK;
    Bytes data;
    if (Injected(PortEntry::Read, &status)) {
        // nothing read
    } else if (auto step = NextStep(PortEntry::Read)) {
        status = step->status;
        data = step->data;
        // Data beyond the capacity is not copied, though the log keeps it whole.
        std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), capacity), area);
        *received = step->count ? static_cast<uint32_t>(*step->count) : static_cast<uint32_t>(data.size());
        calls.push_back({PortEntry::Read, status, data});
        // Returns here because the shared ending would overwrite a scripted count with the data
        // size.
        return status;
    } else if (!profile) {
        status = MORVANE_PORT_FAILED_1;
    } else if (pendingReply.empty()) {
        status = MORVANE_PORT_NO_DATA;
    } else {
        size_t take = std::min<size_t>(pendingReply.size(), capacity);
        // A 5-byte reply with a chunk of 2 arrives as 2, 2 and 1 bytes; the read after that gets
        // MORVANE_PORT_NO_DATA.
        if (replyChunk != 0) take = std::min<size_t>(take, replyChunk);
        data.assign(pendingReply.begin(), pendingReply.begin() + static_cast<long>(take));
        pendingReply.erase(pendingReply.begin(), pendingReply.begin() + static_cast<long>(take));
        std::copy(data.begin(), data.end(), area);
    }
    *received = static_cast<uint32_t>(data.size());
    calls.push_back({PortEntry::Read, status, data});
    return status;
}

uint32_t CFakePort::Name(uint16_t* name) {
    uint32_t status = MORVANE_PORT_OK;
    std::u16string units;
    bool terminated = true;
    if (Injected(PortEntry::Name, &status)) {
        // no name
    } else if (auto step = NextStep(PortEntry::Name)) {
        status = step->status;
        units = step->name;
        terminated = !step->unterminated;
    } else if (!profile) {
        status = MORVANE_PORT_FAILED_1;
    } else {
        units = profile->printerName;
        terminated = !profile->unterminatedName;
    }
    // On any other status the caller's name buffer is left untouched.
    if (status == MORVANE_PORT_OK) FillName(units, name, terminated);
    calls.push_back({PortEntry::Name, status, {}});
    return status;
}

// The replies of the played printer, to the query commands the page sends;
// another information request gets "x".
void CFakePort::Answer(const uint8_t* bytes, uint32_t count) {
    const QueryMatch query = MatchQuery(bytes, count);
    // Only a write that is exactly one query is answered, not one that merely begins with it.
    if (query.length != count) return;
    Bytes reply;
    if (!profile->Reply(query, &reply) && query.kind == QueryKind::kInfo) AppendInfoReply(&reply, "x");
    // Appended, so replies to several queries queue up in order and one read may return parts of
    // two.
    pendingReply.insert(pendingReply.end(), reply.begin(), reply.end());
}

void CProgressLog::Record(int32_t percent, void* userData) {
    auto* log = static_cast<CProgressLog*>(userData);
    log->reports.push_back(percent);
    // Counts every write call so far, including failed ones that Writes() leaves out.
    if (log->port != nullptr) log->writesBefore.push_back(log->port->CallCount(PortEntry::Write));
}

}  // namespace morvane::test
