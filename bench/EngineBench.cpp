// The engine's own cost: whole pages and drawer kicks on the instant port,
// each builder alone and the reply parsers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/InstantPort.h"
#include "commands/CZelBarcode.h"
#include "commands/CZelCustumValue.h"
#include "commands/CZelDrawerKick.h"
#include "commands/CZelNVGraphic.h"
#include "commands/CZelPRNCtrl.h"
#include "commands/CZelPartialCut.h"
#include "commands/CZelPrinterInformation.h"
#include "morvane/morvane.h"

namespace morvane::bench {
namespace {

// Gives the page benchmark a callback with no work of its own, so its pages run with one
// registered. DoNotOptimize keeps the compiler from discarding either argument as unused.
void MORVANE_CALL IgnoreProgress(int32_t percent, void* userData) {
    benchmark::DoNotOptimize(percent);
    benchmark::DoNotOptimize(userData);
}

// Per page: time per iteration, and the bytes and writes the page sends.
void BM_DeviceTestPrint(benchmark::State& state, const NamedLayout& layout) {
    // The port comes before the handle because the handle works through the port's table until
    // Finalize. A fresh port for each run starts the counts at zero, and this set-up stays outside
    // the timed loop.
    CInstantPort port(layout.profile);
    MorvaneHandle handle = Initialize(port.Table());
    // Only the address matters: it goes to the callback as user data, so the variable has to stay
    // in scope until Finalize.
    int progressData = 0;
    RegisterCallback(handle, &IgnoreProgress, &progressData);
    int32_t result = MORVANE_RESULT_SUCCESS;
    for (auto _ : state) {
        result = DeviceTestPrint(handle);
        benchmark::DoNotOptimize(result);
    }
    // Tested once, on the last page's code, which keeps the branch out of the timed loop.
    if (result != MORVANE_RESULT_SUCCESS) state.SkipWithError("the page did not print");
    // The port's counts run over the whole loop, so they are divided by the iterations: 6000 bytes
    // in 3 iterations make 2000 a page. SetBytesProcessed below takes the undivided total, since
    // the library turns that into a rate itself.
    const auto pages = static_cast<double>(state.iterations());
    state.counters["bytes_per_page"] = static_cast<double>(port.BytesWritten()) / pages;
    state.counters["writes_per_page"] = static_cast<double>(port.Writes()) / pages;
    state.SetBytesProcessed(static_cast<int64_t>(port.BytesWritten()));
    Finalize(&handle);
}

// Follows the same course as the page benchmark, but with no callback and no count of writes. The
// port is again shared by the iterations, so its byte count is divided by them.
void BM_DrawerTest(benchmark::State& state, const NamedLayout& layout) {
    CInstantPort port(layout.profile);
    MorvaneHandle handle = Initialize(port.Table());
    int32_t result = MORVANE_RESULT_SUCCESS;
    for (auto _ : state) {
        result = DrawerTest(handle, 0);
        benchmark::DoNotOptimize(result);
    }
    if (result != MORVANE_RESULT_SUCCESS) state.SkipWithError("the kick failed");
    state.counters["bytes_per_kick"] =
        static_cast<double>(port.BytesWritten()) / static_cast<double>(state.iterations());
    Finalize(&handle);
}
// One of each per layout, named after it.
const bool kRegistered = [] {
    // This lambda runs while the file's statics are initialised, so the benchmarks are registered
    // before main starts. It can read kLayouts that early because the table is constexpr and needs
    // no initialisation at run time.
    for (const NamedLayout& layout : kLayouts) {
        benchmark::RegisterBenchmark((std::string("BM_DeviceTestPrint/") + layout.name).c_str(), BM_DeviceTestPrint,
                                     layout);
    }
    for (const NamedLayout& layout : kLayouts) {
        benchmark::RegisterBenchmark((std::string("BM_DrawerTest/") + layout.name).c_str(), BM_DrawerTest, layout);
    }
    return true;
}();

// Each builder into a buffer of the exact size, the size lookup included.
template <typename Build>
void RunBuilder(benchmark::State& state, uint32_t size, Build&& build) {
    uint8_t buffer[4096];
    // A size of 0 is taken as a failed lookup, and one above 4096 would promise the builder more
    // room than the buffer has. Either ends the run with an error before build is called.
    if (size == 0 || size > sizeof buffer) {
        state.SkipWithError("no size");
        return;
    }
    for (auto _ : state) {
        // The builder gets a pointer to count and may change it, so count is set again each round;
        // otherwise one round's result could become the next round's buffer size.
        uint32_t count = size;
        benchmark::DoNotOptimize(build(buffer, &count));
        // Nothing here reads the buffer, so this makes the compiler treat the bytes stored in it
        // as used.
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = size;
}

void BM_PrnCtrlCommand(benchmark::State& state) {
    // The value given to Arg at registration, so each command below is a run of its own. The size
    // lookup and the builder must get the same id.
    const auto id = static_cast<int32_t>(state.range(0));
    CZelPRNCtrl builder;
    RunBuilder(state, CZelPRNCtrl::GetCommandSize(id),
               [&](uint8_t* buffer, uint32_t* size) { return builder.BuildCommand(id, buffer, size); });
}
BENCHMARK(BM_PrnCtrlCommand)
    ->Arg(CZelPRNCtrl::kPrinterInit)
    ->Arg(CZelPRNCtrl::kFontA)
    ->Arg(CZelPRNCtrl::kUserCharSetOn);

void BM_UserCharDefine(benchmark::State& state) {
    uint8_t area[36] = {};
    // The glyph's 3 and 12 multiply to the 36 bytes of area, whose size also goes to the size
    // lookup, so the three are changed together. The glyph holds a pointer to area, not the bytes.
    const UserCharGlyph glyph{3, 12, area};
    RunBuilder(state, CZelPRNCtrl::GetUserCharSize(sizeof area),
               [&](uint8_t* buffer, uint32_t* size) { return CZelPRNCtrl::BuildUserCharDefine(buffer, size, &glyph); });
}
BENCHMARK(BM_UserCharDefine);

void BM_CustomizedValueQuery(benchmark::State& state) {
    CZelCustumValue builder;
    RunBuilder(state, CZelCustumValue::GetCommandSize(CZelCustumValue::kWidthMode),
               [&](uint8_t* buffer, uint32_t* size) {
                   return builder.BuildCommand(CZelCustumValue::kWidthMode, buffer, size);
               });
}
BENCHMARK(BM_CustomizedValueQuery);

void BM_PrinterInformationQuery(benchmark::State& state) {
    CZelPrinterInformation builder;
    RunBuilder(state, CZelPrinterInformation::GetCommandSize(CZelPrinterInformation::kSerialNumber),
               [&](uint8_t* buffer, uint32_t* size) {
                   return builder.BuildCommand(CZelPrinterInformation::kSerialNumber, buffer, size);
               });
}
BENCHMARK(BM_PrinterInformationQuery);

void BM_BarcodeSetup(benchmark::State& state) {
    RunBuilder(state, CZelBarcode::GetBarcodeSetupSize(),
               [](uint8_t* buffer, uint32_t* size) { return CZelBarcode::BuildBarcodeSetup(buffer, size); });
}
BENCHMARK(BM_BarcodeSetup);

void BM_BarcodePrint(benchmark::State& state) {
    const char* text = "MV0001";
    // The length passed is that of the text without its closing NUL, 6 for this one, while the
    // builder gets the text itself and no length.
    RunBuilder(state, CZelBarcode::GetBarcodePrintSize(static_cast<uint32_t>(std::strlen(text))),
               [&](uint8_t* buffer, uint32_t* size) { return CZelBarcode::BuildBarcodePrint(buffer, size, text); });
}
BENCHMARK(BM_BarcodePrint);

// The band for each line width of the page: 378, 420, 546, 576 and 640 dots.
void BM_RasterBand(benchmark::State& state) {
    // The same width goes to the size lookup and to the builder. A width whose band needs more
    // than the 4096 bytes of RunBuilder's buffer would be reported as an error, not timed.
    const auto dots = static_cast<int32_t>(state.range(0));
    RunBuilder(state, CZelNVGraphic::GetRasterBandSize(dots),
               [&](uint8_t* buffer, uint32_t* size) { return CZelNVGraphic::BuildRasterBand(buffer, size, dots); });
}
BENCHMARK(BM_RasterBand)->Arg(378)->Arg(420)->Arg(546)->Arg(576)->Arg(640);

void BM_PartialCut(benchmark::State& state) {
    CZelPartialCut builder;
    RunBuilder(state, CZelPartialCut::GetCommandSize(CZelPartialCut::kPartialCut),
               [&](uint8_t* buffer, uint32_t* size) {
                   return builder.BuildCommand(CZelPartialCut::kPartialCut, buffer, size);
               });
}
BENCHMARK(BM_PartialCut);

void BM_DrawerKick(benchmark::State& state) {
    RunBuilder(state, CZelDrawerKick::GetCommandSize(CZelDrawerKick::kDrawerKick),
               [](uint8_t* buffer, uint32_t* size) { return CZelDrawerKick::BuildDrawerKick(buffer, size, 1); });
}
BENCHMARK(BM_DrawerKick);

void BM_ParseCustomizedValueReply(benchmark::State& state) {
    // A well-formed reply: two lead bytes, setting 112 in decimal digits, the separator 0x1F, the
    // value 49 and a NUL. The call below asks for 112 as well, so the parser takes its successful
    // path; another number would measure a rejected reply.
    static const uint8_t kReply[] = {0x37, 0x27, '1', '1', '2', 0x1F, '4', '9', 0x00};
    for (auto _ : state) {
        uint16_t value = 0;
        benchmark::DoNotOptimize(ParseCustomizedValueReply(kReply, sizeof kReply, 112, &value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ParseCustomizedValueReply);

void BM_ExtractTextAfterUnderscore(benchmark::State& state) {
    static const uint8_t kReply[] = {0x5F, 'M', 'o', 'r', 'v', 'a', 'n', 'e', ' ', 'L', 'a', 'b', 's', 0x00};
    // As large as the whole reply, which is enough for any part of it: the 12 characters behind
    // the underscore and their NUL take 13 of the 14 bytes.
    uint8_t text[sizeof kReply];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExtractTextAfterUnderscore(kReply, sizeof kReply, text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExtractTextAfterUnderscore);

void BM_ExtractTextAfterMarker(benchmark::State& state) {
    static const uint8_t kReply[] = {0x37, 0x4D, 0x43, 'M', 'V', '0', '0', '0', '1', 0x00};
    // Here three bytes stand before the six characters and the NUL, so 7 of these 10 bytes are
    // enough for the text.
    uint8_t text[sizeof kReply];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExtractTextAfterMarker(kReply, sizeof kReply, text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExtractTextAfterMarker);

}  // namespace
}  // namespace morvane::bench
