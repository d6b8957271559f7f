// A Windows host of morvane.dll: it loads the DLL at run time, resolves the
// six functions by ordinal and runs the drawer test and whole test pages
// against a port played inside this program, comparing the bytes written
// with the golden pages the Linux tests use.
//
//   HostTest <path of morvane.dll> <directory of the golden pages>
//
// The marker line is printed only when every check passed; the harness
// requires it, since an exit code alone proves little under an emulator.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/EngineExports.h"
#include "morvane/morvane.h"
#include "printer/Bytes.h"
#include "printer/CTablePort.h"
#include "printer/PrinterQueries.h"

namespace {

using morvane::test::Bytes;
using morvane::test::Hex;

constexpr const char* kMarker = "MORVANE-WINDOWS-HOST-OK";

class CChecks {
public:
    bool Check(bool condition, const std::string& what) {
        if (!condition) {
            ++failures;
            std::printf("FAIL: %s\n", what.c_str());
        }
        return condition;
    }
    int Failures() const { return failures; }

private:
    int failures = 0;
};

// One write per line, bytes as hex pairs separated by blanks.
bool ReadWritesFile(const std::string& path, std::vector<Bytes>* writes) {
    std::ifstream file(path);
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream pairs(line);
        std::string pair;
        Bytes bytes;
        while (pairs >> pair) {
            if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
                !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
        }
        if (!bytes.empty()) writes->push_back(bytes);
    }
    return !writes->empty();
}

using CExports = morvane::tool::EngineExports;

template <typename Function>
void Assign(FARPROC address, Function* out) {
    // Through the generic function pointer type, which converts to any other.
    *out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

constexpr WORD kAbsentOrdinals[] = {1, 8};

// Resolves every function by ordinal and checks it against the by-name
// address; true when all six were found.
bool ResolveByOrdinal(HMODULE module, CChecks& checks, CExports* exports) {
    CExports found;
    bool all = true;
    morvane::tool::ForEachExport(found, [&](const char* name, uint16_t ordinal, auto& function) {
        const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        const FARPROC byName = GetProcAddress(module, name);
        const std::string label = std::string(name) + " @" + std::to_string(ordinal);
        all &= checks.Check(byOrdinal != nullptr, label + " resolves by ordinal");
        checks.Check(byName != nullptr, label + " resolves by name");
        checks.Check(byOrdinal == byName, label + ": the ordinal and the name give the same address");
        Assign(byOrdinal, &function);
    });
    for (WORD ordinal : kAbsentOrdinals) {
        checks.Check(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) == nullptr,
                     "ordinal " + std::to_string(ordinal) + " is not exported");
    }
    if (!all) return false;
    *exports = found;
    return true;
}

// A port inside the program: records every write, checks the arguments the
// engine passes and answers the settings and information queries.
class CScriptedPort : public morvane::test::CTablePort {
public:
    explicit CScriptedPort(CChecks& checks) : checks(checks) {}

    void Play(const morvane::test::PrinterAnswers& played, const char16_t* name) {
        answers = played;
        printerName = name;
    }
    const std::vector<Bytes>& Writes() const { return writes; }

private:
    uint32_t Check() override { return MORVANE_PORT_OK; }

    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) override {
        checks.Check(timeout == -1, "WritePort timeout is -1");
        checks.Check(*accepted == 0, "WritePort count is 0 before the call");
        checks.Check(count >= 1, "WritePort writes at least one byte");
        writes.emplace_back(bytes, bytes + count);
        Answer(writes.back());
        *accepted = count;
        return MORVANE_PORT_OK;
    }

    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) override {
        checks.Check(timeout == -1, "ReadPort timeout is -1");
        checks.Check(capacity == 128, "ReadPort capacity is 128");
        checks.Check(*received == 0, "ReadPort count is 0 before the call");
        if (pendingReply.empty()) return MORVANE_PORT_NO_DATA;
        const size_t take = pendingReply.size() < capacity ? pendingReply.size() : capacity;
        for (size_t i = 0; i < take; ++i) area[i] = pendingReply[i];
        pendingReply.erase(pendingReply.begin(), pendingReply.begin() + static_cast<long>(take));
        *received = static_cast<uint32_t>(take);
        return MORVANE_PORT_OK;
    }

    uint32_t Name(uint16_t* name) override {
        morvane::test::FillName(printerName, name);
        return MORVANE_PORT_OK;
    }

    // The settings the page reads and the maker and serial get their
    // replies; a query for any other setting is the engine's fault.
    void Answer(const Bytes& command) {
        const morvane::test::QueryMatch query = morvane::test::MatchQuery(command.data(), command.size());
        if (query.length != command.size()) return;
        if (query.kind == morvane::test::QueryKind::kSetting && !morvane::test::IsPageSetting(query.code)) {
            checks.Check(false, "query for an unknown setting " + std::to_string(query.code));
            return;
        }
        answers.Reply(query, &pendingReply);
    }

    CChecks& checks;
    morvane::test::PrinterAnswers answers;
    const char16_t* printerName = u"";
    std::vector<Bytes> writes;
    Bytes pendingReply;
};

class CProgressLog {
public:
    static void MORVANE_CALL Record(int32_t percent, void* userData) {
        static_cast<CProgressLog*>(userData)->reports.push_back(percent);
    }
    std::vector<int32_t> reports;
};

std::string Reports(const std::vector<int32_t>& reports) {
    std::string text;
    for (int32_t percent : reports) text += (text.empty() ? "" : ",") + std::to_string(percent);
    return "{" + text + "}";
}

// An engine for one port, finalized at the end of the scope.
class CEngine {
public:
    CEngine(const CExports& exports, const PortFunctionTable* table)
        : exports(exports), handle(exports.Initialize(table)) {}
    ~CEngine() {
        if (handle != nullptr) exports.Finalize(&handle);
    }
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;
    MorvaneHandle Handle() const { return handle; }
    void Finalize() { exports.Finalize(&handle); }

private:
    const CExports& exports;
    MorvaneHandle handle;
};

struct DrawerCase {
    int32_t drawer;
    Bytes write;  // the one write; empty: nothing written
    int32_t result;
    std::vector<int32_t> reports;
};

void RunDrawerTests(const CExports& exports, CChecks& checks) {
    const DrawerCase cases[] = {
        {0, {0x1B, 0x70, 0x00, 0x64, 0x64}, 1, {0, 100}},
        {1, {0x1B, 0x70, 0x01, 0x64, 0x64}, 1, {0, 100}},
        {2, {}, MORVANE_RESULT_UNSUPPORTED, {}},
    };
    for (const DrawerCase& c : cases) {
        const std::string label = "drawer " + std::to_string(c.drawer);
        CScriptedPort port(checks);
        CEngine engine(exports, port.Table());
        if (!checks.Check(engine.Handle() != nullptr, label + ": Initialize gives a handle")) continue;
        CProgressLog log;
        checks.Check(exports.RegisterCallback(engine.Handle(), &CProgressLog::Record, &log) == 1,
                     label + ": RegisterCallback");
        const int32_t result = exports.DrawerTest(engine.Handle(), c.drawer);
        checks.Check(result == c.result, label + ": result " + std::to_string(result));
        checks.Check(log.reports == c.reports, label + ": reports " + Reports(log.reports));
        const std::vector<Bytes> expected = c.write.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.write};
        checks.Check(port.Writes() == expected,
                     label + ": writes " + (port.Writes().empty() ? "none" : Hex(port.Writes().front())));
        engine.Finalize();
        checks.Check(engine.Handle() == nullptr, label + ": Finalize nulls the handle");
    }
}

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The date and time lines carry the host's clock: the golden line fixes the
// label, the separators and the length; each digit there may be any digit.
bool SameForm(const Bytes& actual, const Bytes& golden) {
    if (actual.size() != golden.size()) return false;
    for (size_t i = 0; i < golden.size(); ++i) {
        if (IsDigit(golden[i]) ? !IsDigit(actual[i]) : actual[i] != golden[i]) return false;
    }
    return true;
}

bool StartsWith(const Bytes& bytes, const std::string& text) {
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

// The three numbers of "<label>a<separator>b<separator>c" and LF, the first
// of `firstDigits` digits; false where the line is not whole.
bool ReadFields(const Bytes& line, size_t labelSize, size_t firstDigits, int fields[3]) {
    if (line.size() != labelSize + firstDigits + 6 + 1) return false;
    const size_t starts[3] = {labelSize, labelSize + firstDigits + 1, labelSize + firstDigits + 4};
    const size_t digits[3] = {firstDigits, 2, 2};
    for (size_t f = 0; f < 3; ++f) {
        fields[f] = 0;
        for (size_t i = 0; i < digits[f]; ++i) fields[f] = fields[f] * 10 + (line[starts[f] + i] - '0');
    }
    return true;
}

const std::string kDateLabel = "Date            : ";
const std::string kTimeLabel = "Time            : ";
constexpr size_t kDateWrite = 7;  // 0-based: the 8th and 9th writes
constexpr size_t kTimeWrite = 8;

// The writes from `first` on against a golden page: the date and time lines
// by form, every other write byte for byte.
void ComparePage(const std::vector<Bytes>& writes, size_t first, const std::vector<Bytes>& golden,
                 const std::string& label, CChecks& checks) {
    const size_t count = writes.size() - first;
    checks.Check(count == golden.size(),
                 label + ": " + std::to_string(count) + " writes, golden " + std::to_string(golden.size()));
    for (size_t i = 0; i < count && i < golden.size(); ++i) {
        const Bytes& write = writes[first + i];
        const std::string which = label + ": write " + std::to_string(i + 1);
        if (i == kDateWrite || i == kTimeWrite) {
            checks.Check(SameForm(write, golden[i]),
                         which + " has the form of " + Hex(golden[i]) + ", got " + Hex(write));
        } else {
            checks.Check(write == golden[i], which + " is " + Hex(write) + ", golden " + Hex(golden[i]));
        }
    }
}

// Figures of each page stated by hand, so that golden files regenerated from
// a broken engine cannot carry this test along with them.
struct PageFigures {
    size_t writes;
    size_t bandLength;     // the raster band write: header, 32 rows, print command
    const char* bandHead;  // GS ( L with the length, then the band's width in dots
    const char* barcode;   // CODE39 of the serial number
    const char* nameLine;  // the printer name line, printed as text whatever the name holds
};
constexpr size_t kNameWrite = 11;  // 0-based
constexpr size_t kBandWrite = 32;
constexpr size_t kBarcodeWrite = 17;

void CheckFigures(const std::vector<Bytes>& writes, const PageFigures& figures, const std::string& label,
                  CChecks& checks) {
    checks.Check(writes.size() == figures.writes, label + ": " + std::to_string(figures.writes) + " writes");
    if (writes.size() <= kBandWrite) return;
    checks.Check(std::string(writes[kNameWrite].begin(), writes[kNameWrite].end()) == figures.nameLine,
                 label + ": printer name line " + Hex(writes[kNameWrite]));
    const Bytes& band = writes[kBandWrite];
    checks.Check(band.size() == figures.bandLength,
                 label + ": raster band of " + std::to_string(band.size()) + " bytes");
    checks.Check(band.size() > 15 && Hex(Bytes(band.begin(), band.begin() + 15)) == figures.bandHead,
                 label + ": raster band header " + figures.bandHead);
    checks.Check(Hex(writes[kBarcodeWrite]) == figures.barcode, label + ": barcode " + Hex(writes[kBarcodeWrite]));
}

struct PageCase {
    const char* file;
    morvane::test::PageSettings settings;
    const char* serial;
    const char16_t* printerName;
    PageFigures figures;
};

void RunPages(const CExports& exports, const std::string& pagesDirectory, CChecks& checks) {
    const char* const bench = "Printer name    : Bench printer\n";
    const PageCase cases[] = {
        {"58mm-standard.hex",
         {2, 0x30, 0x31, 0},
         "MV0001",
         u"Bench printer",
         {43, 886, "1D 28 4C 6A 03 30 70 30 02 02 31 D2 00 20 00", "1D 6B 04 4D 56 30 30 30 31 00", bench}},
        {"80mm-reduced.hex",
         {6, 0x30, 0x31, 1},
         "MV0001",
         u"Bench printer",
         {43, 1142, "1D 28 4C 6A 04 30 70 30 02 02 31 11 01 20 00", "1D 6B 04 4D 56 30 30 30 31 00", bench}},
        {"80mm-wide.hex",
         {7, 0x31, 0x30, 0},
         "MV0001",
         u"Bench printer",
         {43, 1302, "1D 28 4C 0A 05 30 70 30 02 02 31 40 01 20 00", "1D 6B 04 4D 56 30 30 30 31 00", bench}},
        {"80mm-empty-serial.hex",
         {6, 0x30, 0x31, 0},
         "",
         u"Bench printer",
         {43, 1174, "1D 28 4C 8A 04 30 70 30 02 02 31 20 01 20 00", "1D 6B 04 4E 47 00", bench}},
        // Narrowed as it is, the name would hold a full cut (GS V 0), ESC @
        // and a line feed, and end early at the unit 0100.
        {"80mm-wide-name-with-controls.hex",
         {7, 0x31, 0x30, 0},
         "MV0001",
         u"Kasa \u041D\u0456\u0430 \x1B@\x0A\x7F\u0100\u0142",
         {43, 1302, "1D 28 4C 0A 05 30 70 30 02 02 31 40 01 20 00", "1D 6B 04 4D 56 30 30 30 31 00",
          "Printer name    : Kasa ?V0 ?@???B\n"}},
    };
    const std::vector<int32_t> allReports = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    for (const PageCase& c : cases) {
        const std::string label = c.file;
        std::vector<Bytes> golden;
        if (!checks.Check(ReadWritesFile(pagesDirectory + "/" + c.file, &golden), label + ": golden page readable")) {
            continue;
        }
        if (!checks.Check(golden.size() > kTimeWrite && StartsWith(golden[kDateWrite], kDateLabel) &&
                              StartsWith(golden[kTimeWrite], kTimeLabel),
                          label + ": golden page has its date and time lines")) {
            continue;
        }
        CScriptedPort port(checks);
        morvane::test::PrinterAnswers answers;
        static_cast<morvane::test::PageSettings&>(answers) = c.settings;
        answers.serial = c.serial;
        port.Play(answers, c.printerName);
        CEngine engine(exports, port.Table());
        if (!checks.Check(engine.Handle() != nullptr, label + ": Initialize gives a handle")) continue;
        CProgressLog log;
        checks.Check(exports.RegisterCallback(engine.Handle(), &CProgressLog::Record, &log) == 1,
                     label + ": RegisterCallback");
        const int32_t result = exports.DeviceTestPrint(engine.Handle());
        checks.Check(result == 1, label + ": DeviceTestPrint result " + std::to_string(result));
        checks.Check(log.reports == allReports, label + ": reports " + Reports(log.reports));

        ComparePage(port.Writes(), 0, golden, label, checks);
        CheckFigures(port.Writes(), c.figures, label, checks);
        const std::vector<Bytes>& writes = port.Writes();
        int date[3] = {};
        if (writes.size() > kTimeWrite && ReadFields(writes[kDateWrite], kDateLabel.size(), 4, date)) {
            checks.Check(date[0] >= 1970 && date[1] >= 1 && date[1] <= 12 && date[2] >= 1 && date[2] <= 31,
                         label + ": a real date");
        }
        int time[3] = {};
        if (writes.size() > kTimeWrite && ReadFields(writes[kTimeWrite], kTimeLabel.size(), 2, time)) {
            checks.Check(time[0] <= 23 && time[1] <= 59 && time[2] <= 60, label + ": a real time");
        }

        // Without a callback the same page again, and nothing reported.
        checks.Check(exports.UnregisterCallback(engine.Handle()) == 1, label + ": UnregisterCallback");
        const size_t firstPage = writes.size();
        checks.Check(exports.DeviceTestPrint(engine.Handle()) == 1, label + ": second page");
        ComparePage(port.Writes(), firstPage, golden, label + " (second page)", checks);
        checks.Check(log.reports.size() == allReports.size(), label + ": no report after UnregisterCallback");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::printf("usage: %s <morvane.dll> <golden pages directory>\n", argc > 0 ? argv[0] : "HostTest");
        return 2;
    }
    CChecks checks;
    const HMODULE module = LoadLibraryA(argv[1]);
    if (!checks.Check(module != nullptr,
                      std::string("LoadLibrary ") + argv[1] + " (error " + std::to_string(GetLastError()) + ")")) {
        return 1;
    }
    CExports exports;
    if (ResolveByOrdinal(module, checks, &exports)) {
        checks.Check(exports.Initialize(nullptr) == nullptr, "Initialize(null) gives no handle");
        RunDrawerTests(exports, checks);
        RunPages(exports, argv[2], checks);
    }
    checks.Check(FreeLibrary(module) != 0, "FreeLibrary");
    if (checks.Failures() != 0) {
        std::printf("%d check(s) failed\n", checks.Failures());
        return 1;
    }
    std::printf("%s\n", kMarker);
    return 0;
}
