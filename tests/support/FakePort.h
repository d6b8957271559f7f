// One fake port for every test: it fills the same C table a host passes and
// either follows a strict script of expected calls or plays a small printer
// that answers the settings and information queries from a profile.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "morvane/morvane.h"
#include "printer/Bytes.h"
#include "printer/CTablePort.h"
#include "printer/PrinterQueries.h"

namespace morvane::test {

enum class PortEntry { Check, Write, Read, Name };
const char* EntryName(PortEntry entry);

// What the played printer answers.
struct FakeProfile : PrinterAnswers {
    std::u16string printerName = u"Bench printer";
    bool unterminatedName = false;  // fill all 260 units, no 0
};

// One expected call of the strict script.
struct PortStep {
    PortStep(PortEntry entry, uint32_t status = MORVANE_PORT_OK) : entry(entry), status(status) {}
    PortEntry entry;
    uint32_t status;
    Bytes expectWrite;             // bytes the write must be asked to write, if any
    int64_t accept = -1;           // write: count accepted, -1 = all
    Bytes data;                    // read: bytes returned
    std::optional<int64_t> count;  // read: count reported (default data size)
    std::u16string name;           // name: units written, then a 0 unless `unterminated`
    bool unterminated = false;
};

struct PortCall {
    PortEntry entry;
    uint32_t status;
    Bytes bytes;  // write: bytes accepted; read: bytes returned
};

class CFakePort : public CTablePort {
public:
    CFakePort() = default;

    // Strict script: each call must be the next step.
    CFakePort& Expect(PortStep step);
    CFakePort& ExpectCheck(uint32_t status = MORVANE_PORT_OK);
    CFakePort& ExpectWrite(Bytes bytes, uint32_t status = MORVANE_PORT_OK, int64_t accept = -1);
    CFakePort& ExpectRead(Bytes data, uint32_t status = MORVANE_PORT_OK);
    // Fails the test when script steps are left over.
    void VerifyDone() const;

    // Played printer: used once the script is empty.
    void Play(const FakeProfile& profile, uint32_t replyChunk = 0);
    // The k-th call (1 = first) of `entry` answers `status` (writes accept nothing).
    void FailCall(PortEntry entry, uint64_t k, uint32_t status);
    // PortReady turns zero just before the n-th port call of any entry.
    void PortReadyOffBeforeCall(uint64_t n);

    const std::vector<PortCall>& Calls() const { return calls; }
    std::vector<Bytes> Writes() const;  // the bytes of each successful write, in order
    uint64_t CallCount(PortEntry entry) const;

private:
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) override;
    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) override;
    uint32_t Check() override;
    uint32_t Name(uint16_t* name) override;

    // Counts the call and applies the injected faults; true when `status` was set.
    bool Injected(PortEntry entry, uint32_t* status);
    std::optional<PortStep> NextStep(PortEntry entry);
    void Answer(const uint8_t* bytes, uint32_t count);

    std::deque<PortStep> script;
    std::optional<FakeProfile> profile;
    uint32_t replyChunk = 0;
    std::deque<uint8_t> pendingReply;
    std::vector<PortCall> calls;
    uint64_t totalCalls = 0;
    uint64_t entryCalls[4] = {};
    struct Fault {
        PortEntry entry;
        uint64_t k;
        uint32_t status;
    };
    std::vector<Fault> faults;
    uint64_t readyOffAt = 0;
};

// Records progress reports through the C callback.
class CProgressLog {
public:
    CProgressLog() = default;
    // With a port, each report also notes how many writes came before it.
    explicit CProgressLog(const CFakePort* port) : port(port) {}
    static void MORVANE_CALL Record(int32_t percent, void* userData);
    std::vector<int32_t> reports;
    std::vector<size_t> writesBefore;

private:
    const CFakePort* port = nullptr;
};

}  // namespace morvane::test
