// Whole test pages, on one of two ports. The hostile port takes every
// status, accepted count, reply and printer name from the input, with an
// allocation to fail and the moment the page prints: whatever it does, the
// run ends with a result the port explains. The answering port behaves as a
// printer does and only its answers come from the input, one per query and
// the same each time it is asked: the page's writes and result must then be
// what a reading of those answers, made here apart from the engine, gives
// (the assembled page of the test suite when they all hold, the code of the
// first that does not, and nothing sent after it). The pause is a no-op so
// busy runs take no time.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzPort.h"
#include "fuzz/PageChecks.h"
#include "morvane/morvane.h"
#include "platform/LocalTime.h"
#include "platform/Memory.h"
#include "platform/Pause.h"
#include "support/ExpectedPage.h"

namespace {

using namespace morvane::fuzz;
using morvane::test::Bytes;

constexpr int kPagesPerInput = 2;
constexpr int32_t kPageReports = 11;
// The moment selector's top bit picks the answering port.
constexpr uint8_t kAnsweringPort = 0x80;

const morvane::LocalDateTime kMoments[] = {
    {2024, 3, 9, 7, 5, 3},
    {0, 0, 0, 0, 0, 0},
    {-2147483647 - 1, -1, 99, 100, -59, 2147483647},
    {99999, 12, 31, 23, 59, 60},
};
morvane::LocalDateTime moment{};

void Moment(morvane::LocalDateTime* out) { *out = moment; }

// A printer that takes every write whole and answers each query with one
// read of the answer the input gives it when first asked (later reads before
// the next query find nothing). An answer selector s: 0x80 and above a reply
// of the query's own form (a setting's value s - 0x80 below 0xC0, else the
// next two bytes; an information text of (s & 0x3F) bytes), below 0x80 s raw
// bytes. The printer name is units of a low byte and a high byte up to a
// unit of 0, at most 64 of them.
class CAnsweringPort : public morvane::test::CTablePort {
public:
    explicit CAnsweringPort(CFuzzInput& input) : input(input) {}

    // The answer given to a query, as its reply bytes.
    const Bytes& AnswerTo(const morvane::test::QueryMatch& query) {
        const uint16_t key = static_cast<uint16_t>(int(query.kind) << 8 | query.code);
        auto found = answers.find(key);
        if (found == answers.end()) found = answers.emplace(key, MakeAnswer(query)).first;
        return found->second;
    }
    const std::u16string& PrinterName() {
        if (!name) {
            name.emplace();
            for (int i = 0; i < kMaxNameUnits; ++i) {
                const uint8_t low = input.Byte(0);
                const auto unit = static_cast<char16_t>(low | input.Byte(0) << 8);
                if (unit == 0) break;
                name->push_back(unit);
            }
        }
        return *name;
    }
    const std::vector<Bytes>& Writes() const { return writes; }
    void ForgetWrites() { writes.clear(); }

private:
    static constexpr int kMaxNameUnits = 64;
    static constexpr uint32_t kCapacity = 128;

    Bytes MakeAnswer(const morvane::test::QueryMatch& query) {
        const uint8_t selector = input.Byte(0);
        Bytes reply;
        if (selector < 0x80) {
            for (uint8_t i = 0; i < selector; ++i) reply.push_back(input.Byte(0));
        } else if (query.kind == morvane::test::QueryKind::kSetting) {
            uint32_t value = selector - 0x80u;
            if (selector >= 0xC0) value = input.Byte(0) | input.Byte(0) << 8;
            morvane::test::AppendSettingReply(&reply, query.code, value);
        } else {
            std::string text;
            for (int i = 0; i < (selector & 0x3F); ++i) text.push_back(static_cast<char>(input.Byte('A')));
            morvane::test::AppendInfoReply(&reply, text);
        }
        return reply;
    }

    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t) override {
        Require(capacity == kCapacity && received != nullptr, "a read of another capacity");
        const uint32_t count = static_cast<uint32_t>(pending.size());
        Require(count <= capacity, "an answer longer than a read");
        for (uint32_t i = 0; i < count; ++i) area[i] = pending[i];
        *received = count;
        pending.clear();
        return MORVANE_PORT_OK;
    }
    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t) override {
        Require(bytes != nullptr && accepted != nullptr && count >= 1, "a write without its bytes");
        writes.emplace_back(bytes, bytes + count);
        *accepted = count;
        const morvane::test::QueryMatch query = morvane::test::MatchQuery(bytes, count);
        pending.clear();
        if (query.kind == morvane::test::QueryKind::kSetting || query.kind == morvane::test::QueryKind::kInfo) {
            if (query.length == count) pending = AnswerTo(query);
        }
        return MORVANE_PORT_OK;
    }
    uint32_t Check() override { return MORVANE_PORT_OK; }
    uint32_t Name(uint16_t* area) override {
        Require(area != nullptr, "a name request without its area");
        morvane::test::FillName(PrinterName(), area);
        return MORVANE_PORT_OK;
    }

    CFuzzInput& input;
    std::map<uint16_t, Bytes> answers;
    std::optional<std::u16string> name;
    Bytes pending;
    std::vector<Bytes> writes;
};

// The decimal digits from `at`; a number past 32 bits counts as past every
// range (the reader holds it at the largest 32-bit value). `at` is left on
// the first byte that is not a digit.
uint64_t Digits(const Bytes& reply, size_t* at) {
    constexpr uint64_t kPastAnyRange = uint64_t(1) << 32;
    uint64_t number = 0;
    while (*at < reply.size() && reply[*at] >= '0' && reply[*at] <= '9') {
        number = std::min(kPastAnyRange, number * 10 + uint64_t(reply[(*at)++] - '0'));
    }
    return number;
}

// A settings reply: anything, then 7 ' and the setting's number, US, the
// value and NUL; the first 7 ' is the one that counts.
struct Reading {
    int32_t result;
    uint32_t value;
};

Reading ReadSetting(const Bytes& reply, uint8_t setting) {
    if (reply.empty()) return {MORVANE_RESULT_NO_REPLY, 0};
    size_t at = 0;
    while (at + 1 < reply.size() && !(reply[at] == 0x37 && reply[at + 1] == 0x27)) ++at;
    if (at + 1 >= reply.size()) return {MORVANE_RESULT_MALFORMED_REPLY, 0};
    at += 2;
    const size_t numberAt = at;
    const uint64_t number = Digits(reply, &at);
    if (at == numberAt || at >= reply.size() || reply[at] != 0x1F || number > 255)
        return {MORVANE_RESULT_MALFORMED_REPLY, 0};
    const size_t valueAt = ++at;
    const uint64_t value = Digits(reply, &at);
    if (at == valueAt || at >= reply.size() || reply[at] != 0x00 || value > 0xFFFF)
        return {MORVANE_RESULT_MALFORMED_REPLY, 0};
    if (number != setting) return {MORVANE_RESULT_PORT_ERROR, 0};
    return {MORVANE_RESULT_SUCCESS, static_cast<uint32_t>(value)};
}

// An information reply: anything but _, then _, the text and NUL.
int32_t ReadText(const Bytes& reply, std::string* text) {
    if (reply.empty()) return MORVANE_RESULT_NO_REPLY;
    size_t marker = 0;
    while (marker < reply.size() && reply[marker] != 0x5F) ++marker;
    size_t end = marker + 1;
    while (end < reply.size() && reply[end] != 0x00) ++end;
    if (end >= reply.size()) return MORVANE_RESULT_MALFORMED_REPLY;
    text->assign(reply.begin() + static_cast<long>(marker) + 1, reply.begin() + static_cast<long>(end));
    return MORVANE_RESULT_SUCCESS;
}

struct Verdict {
    int32_t result;
    std::vector<Bytes> writes;
    int32_t reports;
};

// The page the answers make: the settings in the order the page asks for
// them, the layout they give, then the maker and the serial.
Verdict Expect(CAnsweringPort& port) {
    using namespace morvane::test;
    Verdict verdict{MORVANE_RESULT_SUCCESS, {}, 1};
    FakeProfile profile;
    for (const uint8_t setting : kPageSettings) {
        verdict.writes.push_back(SettingQuery(setting));
        const Reading reading = ReadSetting(port.AnswerTo({QueryKind::kSetting, setting, 7}), setting);
        if (reading.result != MORVANE_RESULT_SUCCESS) {
            verdict.result = reading.result;
            return verdict;
        }
        if (setting == kPaperWidthSetting) profile.paperWidthCode = reading.value;
        if (setting == kFontASetting) profile.fontAType = reading.value;
        if (setting == kFontBSetting) profile.fontBType = reading.value;
        if (setting == kWidthModeSetting) profile.widthMode = reading.value;
    }
    if (!ExpectLayout(profile)) {
        verdict.result = MORVANE_RESULT_UNSUPPORTED;
        return verdict;
    }
    const int32_t maker = ReadText(port.AnswerTo({QueryKind::kInfo, kMakerInfo, 3}), &profile.maker);
    const int32_t serial = ReadText(port.AnswerTo({QueryKind::kInfo, kSerialInfo, 3}), &profile.serial);
    profile.printerName = port.PrinterName();
    // A failed answer leaves the rest of the profile as it was: the page up
    // to and including the failed query is the same.
    const std::vector<Bytes> page = ExpectedPageWrites(profile, moment);
    if (maker == MORVANE_RESULT_SUCCESS && serial == MORVANE_RESULT_SUCCESS)
        return {MORVANE_RESULT_SUCCESS, page, kPageReports};
    const Bytes failing = FromHex(maker != MORVANE_RESULT_SUCCESS ? "1D 49 42" : "1D 49 44");
    verdict = {maker != MORVANE_RESULT_SUCCESS ? maker : serial, {}, 5};
    for (const Bytes& write : page) {
        verdict.writes.push_back(write);
        if (write == failing) break;
    }
    return verdict;
}

void RunAnswered(CFuzzInput& input) {
    moment = kMoments[0];
    CAnsweringPort port(input);
    MorvaneHandle handle = Initialize(port.Table());
    Require(handle != nullptr, "no engine");
    // The second page on the same answers must be the first again.
    for (int page = 0; page < kPagesPerInput; ++page) {
        CReportLog log;
        Require(RegisterCallback(handle, &CReportLog::Record, &log) == MORVANE_RESULT_SUCCESS, "no callback");
        port.ForgetWrites();
        const int32_t result = DeviceTestPrint(handle);
        const Verdict verdict = Expect(port);
        Require(result == verdict.result, "the result is not the one the answers give");
        Require(port.Writes() == verdict.writes, "the page is not the one the answers give");
        Require(log.count == verdict.reports, "the reports are not the ones the answers give");
        for (int32_t i = 0; i < log.count; ++i) Require(log.reports[i] == 10 * i, "reports out of order");
    }
    Finalize(&handle);
}

void RunHostile(CFuzzInput& input, uint8_t selector) {
    moment = kMoments[selector % (sizeof kMoments / sizeof kMoments[0])];
    const uint8_t fault = input.Byte(0);
    CFuzzPort port(input);
    RunTests(input, port, fault, kPagesPerInput, [&](MorvaneHandle handle, CReportLog& log) {
        const int32_t result = DeviceTestPrint(handle);
        CheckResult(port, result, fault != 0);
        Require(log.count >= 1, "no first report");
        Require(log.count <= kPageReports, "more reports than a page has");
        Require((result == MORVANE_RESULT_SUCCESS) == (log.count == kPageReports),
                "the last report and the result disagree");
        for (int32_t i = 0; i < log.count; ++i) Require(log.reports[i] == 10 * i, "reports out of order");
    });
}

}  // namespace

// Input: a moment selector (its top bit: the answering port), then for the
// hostile port an allocation to fail (0: none) and its calls, for the
// answering port its answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seamsSet = InstallSeams(&Moment);
    static_cast<void>(seamsSet);
    CFuzzInput input(data, size);
    const uint8_t selector = input.Byte(0);
    const int64_t live = morvane::LiveBlockCount();
    if ((selector & kAnsweringPort) != 0) {
        RunAnswered(input);
    } else {
        RunHostile(input, selector);
    }
    Require(morvane::LiveBlockCount() == live, "blocks left allocated");
    return 0;
}
