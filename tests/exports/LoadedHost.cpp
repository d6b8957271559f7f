// A host of our own that loads the shared library at run time, as the
// library's hosts do, and checks the bytes, codes and reports it sees.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <regex>
#include <type_traits>

#include "common/EngineExports.h"
#include "support/ExpectedPage.h"
#include "support/FakePort.h"

namespace morvane::test {
namespace {

struct Library : tool::EngineExports {
    void* handle = nullptr;

    Library() {
        handle = dlopen(MORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        tool::ForEachExport(*this, [this](const char* name, uint16_t, auto& function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        });
    }
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
    bool Complete() const {
        return Initialize && Finalize && RegisterCallback && UnregisterCallback && DeviceTestPrint && DrawerTest;
    }
};

TEST(LoadedHost, ResolvesTheSixFunctionsAndNoInternals) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    EXPECT_TRUE(library.Complete());
    for (const char* internal : {"_ZN7morvane10SendBytesERNS_11CBaseEngineEPKhjPj", "SendBytes", "RunTestPrint"}) {
        EXPECT_EQ(dlsym(library.handle, internal), nullptr) << internal;
    }
}

TEST(LoadedHost, DrawerKicksAndTheirReports) {
    Library library;
    ASSERT_TRUE(library.Complete());
    CFakePort port;
    MorvaneHandle engine = library.Initialize(port.Table());
    ASSERT_NE(engine, nullptr);
    CProgressLog log;
    ASSERT_EQ(library.RegisterCallback(engine, &CProgressLog::Record, &log), 1);
    port.ExpectCheck().ExpectWrite(FromHex("1B 70 00 64 64")).ExpectCheck().ExpectWrite(FromHex("1B 70 01 64 64"));
    EXPECT_EQ(library.DrawerTest(engine, 0), 1);
    EXPECT_EQ(library.DrawerTest(engine, 1), 1);
    EXPECT_EQ(library.DrawerTest(engine, 5), -9995);
    port.ExpectCheck().ExpectWrite({}, MORVANE_PORT_FAILED_1, 0);
    EXPECT_EQ(library.DrawerTest(engine, 0), -60);
    EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 100, 0, 100, 0, 100}));
    library.Finalize(&engine);
    EXPECT_EQ(engine, nullptr);
    port.VerifyDone();
}

// The 58 mm page's settings: 35 columns of font A.
FakeProfile Standard58mm() {
    FakeProfile profile;
    profile.paperWidthCode = 2;
    profile.fontAType = 0x30;
    profile.fontBType = 0x31;
    profile.widthMode = 0;
    return profile;
}

// A whole page printed by the loaded library, with its reports checked.
std::vector<Bytes> PrintPage(const Library& library, const FakeProfile& profile) {
    CFakePort port;
    port.Play(profile);
    MorvaneHandle engine = library.Initialize(port.Table());
    CProgressLog log;
    library.RegisterCallback(engine, &CProgressLog::Record, &log);
    EXPECT_EQ(library.DeviceTestPrint(engine), 1);
    library.Finalize(&engine);
    EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    return port.Writes();
}

TEST(LoadedHost, WholePageMatchesTheGoldenPage) {
    Library library;
    ASSERT_TRUE(library.Complete());
    const std::vector<Bytes> writes = PrintPage(library, Standard58mm());
    const std::vector<Bytes> golden = ReadWritesFile(std::string(MORVANE_TEST_DATA) + "/pages/58mm-standard.hex");
    ASSERT_EQ(writes.size(), golden.size());
    // The date and time lines carry the moment of the run.
    const std::regex date("Date            : [0-9]{4}/[0-9]{2}/[0-9]{2}\n");
    const std::regex time("Time            : [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(std::string(writes[7].begin(), writes[7].end()), date));
    EXPECT_TRUE(std::regex_match(std::string(writes[8].begin(), writes[8].end()), time));
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i == 7 || i == 8) continue;
        EXPECT_EQ(Hex(writes[i]), Hex(golden[i])) << "write " << i + 1;
    }

    // Figures stated by hand, so that a golden file regenerated from a broken
    // engine cannot carry this test along with it.
    ASSERT_EQ(writes.size(), 43u);
    EXPECT_EQ(Hex(writes[17]), "1D 6B 04 4D 56 30 30 30 31 00") << "CODE39 of the serial number";
    // 420 dots: a band 210 dots wide, 27 bytes a row, 32 rows of AA and 55.
    const Bytes& band = writes[32];
    ASSERT_EQ(band.size(), 886u);
    EXPECT_EQ(Hex(Bytes(band.begin(), band.begin() + 15)), "1D 28 4C 6A 03 30 70 30 02 02 31 D2 00 20 00");
    EXPECT_EQ(Hex(Bytes(band.begin() + 15, band.begin() + 15 + 2 * 27)),
              Hex(Concat({Bytes(27, 0xAA), Bytes(27, 0x55)})));
    EXPECT_EQ(Hex(Bytes(band.end() - 7, band.end())), "1D 28 4C 02 00 30 32");
    // A line of each font: 46 characters of font B, 35 of font A, each with its LF.
    EXPECT_EQ(writes[35].size(), 47u);
    EXPECT_EQ(writes[38].size(), 36u);
}

TEST(LoadedHost, PrinterNameIsPrintedAsText) {
    Library library;
    ASSERT_TRUE(library.Complete());
    // Narrowed as it is, the name would give GS V 0 (a full cut), ESC, DEL,
    // and a 0 that ends it early.
    FakeProfile profile = Standard58mm();
    profile.printerName = u"Kasa \u041D\u0456\u0430\u0100\x1B\x7FZ";
    const std::vector<Bytes> writes = PrintPage(library, profile);
    ASSERT_EQ(writes.size(), 43u);
    EXPECT_EQ(Hex(writes[11]), Hex(Text("Printer name    : Kasa ?V0???Z\n")));
    // All but the date and time lines, which carry the moment of the run.
    const std::vector<Bytes> expected = ExpectedPageWrites(profile, LocalDateTime{});
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i == 7 || i == 8) continue;
        EXPECT_EQ(Hex(writes[i]), Hex(expected[i])) << "write " << i + 1;
    }
}

}  // namespace
}  // namespace morvane::test
