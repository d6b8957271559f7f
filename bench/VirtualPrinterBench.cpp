// The virtual printer's cost on a whole test page: the interpreter alone,
// interpreter and renderer (font loading included, as for each page the
// command prints), the picture, its PNG encoding, and the whole page through
// the virtual port with the library in front. And on a long text capture:
// reading it against drawing it, PNG included, as render does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morvane/morvane.h"
#include "port/PortBackend.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/render/Bitmap.h"
#include "virtualprinter/render/GlyphSource.h"
#include "virtualprinter/render/PageRenderer.h"
#include "virtualprinter/server/StreamPrinter.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::bench {
namespace {

// Each name is used twice: MakeProfile builds the printer from it, and it ends the name of the
// registered benchmark.
const char* const kProfiles[] = {"58mm", "58mm-reduced", "80mm", "80mm-reduced", "80mm-wide"};

// Where the PNG benchmarks write: a page goes only to a regular file.
const std::string& ScratchPng() {
    // Built on the first call and kept, so later calls cost the timed loops only a reference. The
    // process id keeps two runs at the same time from writing to one file.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("morvane-bench-" + std::to_string(getpid()) + ".png")).string();
    return path;
}

// The bytes of one page as the library sends them to the profile's printer.
std::vector<uint8_t> RecordPage(const std::shared_ptr<vp::PrinterProfile>& profile) {
    vp::CVirtualPort port(profile, vp::FaultPlan{});
    // The port has to be bound to the thread before the library opens and prints through the
    // thread's table. It stays bound until Finalize is through, and the former backend is put back
    // before the port goes out of scope.
    tool::CPortBackend* old = tool::BindPortBackend(&port);
    MorvaneHandle handle = Initialize(tool::ThreadPortTable());
    const int32_t result = DeviceTestPrint(handle);
    Finalize(&handle);
    tool::BindPortBackend(old);
    // An empty stream stands for a failed page, and the interpreter benchmarks test for it before
    // they start timing.
    return result == MORVANE_RESULT_SUCCESS ? port.Received() : std::vector<uint8_t>{};
}

struct PageFixture {
    // The stream is recorded with the profile, so profile must stay declared before stream:
    // members are initialised in the order of their declaration, not in that of this list.
    explicit PageFixture(const char* name) : profile(vp::MakeProfile(name, nullptr)), stream(RecordPage(profile)) {}
    std::shared_ptr<vp::PrinterProfile> profile;
    std::vector<uint8_t> stream;
};

void SetPageCounters(benchmark::State& state, const PageFixture& page) {
    state.counters["bytes_per_page"] = static_cast<double>(page.stream.size());
    // Each iteration handles the whole stream once, so the total is iterations times its size: 10
    // iterations of 2000 bytes are 20000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.stream.size()));
}

void BM_Interpreter(benchmark::State& state, const char* name) {
    const PageFixture page(name);
    if (page.stream.empty()) return state.SkipWithError("the page did not print");
    uint64_t events = 0;
    for (auto _ : state) {
        // A new interpreter for each page, so no state from one page reaches the next. Counting
        // the events gives the callback a visible result without drawing anything, which leaves
        // the interpreter's own cost.
        vp::CCommandInterpreter interpreter([&](const vp::CommandEvent&, const vp::PrintState&) { ++events; });
        interpreter.Feed(page.stream);
        interpreter.Finish();
    }
    benchmark::DoNotOptimize(events);
    SetPageCounters(state, page);
}

void BM_InterpreterAndRenderer(benchmark::State& state, const char* name) {
    const PageFixture page(name);
    if (page.stream.empty()) return state.SkipWithError("the page did not print");
    for (auto _ : state) {
        // Built inside the loop so that its set-up is timed too, and before the interpreter, whose
        // callback refers to it and must not outlive it.
        vp::CPageRenderer renderer(*page.profile);
        vp::CCommandInterpreter interpreter([&](const vp::CommandEvent& event, const vp::PrintState& printState) {
            renderer.Handle(event, printState);
        });
        interpreter.Feed(page.stream);
        interpreter.Finish();
        // Reading the position gives the compiler a use for the renderer's work.
        benchmark::DoNotOptimize(renderer.PrintPosition());
    }
    SetPageCounters(state, page);
}

// The renderer's font set-up alone, the part of a cold page that does not
// depend on the page.
void BM_GlyphSourceOpen(benchmark::State& state) {
    for (auto _ : state) {
        vp::CGlyphSource glyphs;
        benchmark::DoNotOptimize(glyphs.HasFont());
    }
}
BENCHMARK(BM_GlyphSourceOpen);

// The rendered page as one picture, and that picture encoded as PNG.
struct RenderedPage : PageFixture {
    // The base class comes first, so profile and stream are ready when the renderer is built from
    // them. The interpreter lives only in this constructor, as its callback is needed no longer
    // than the feeding; the renderer keeps the drawn page.
    explicit RenderedPage(const char* name) : PageFixture(name), renderer(*profile) {
        vp::CCommandInterpreter interpreter([&](const vp::CommandEvent& event, const vp::PrintState& printState) {
            renderer.Handle(event, printState);
        });
        interpreter.Feed(stream);
        interpreter.Finish();
    }
    vp::CPageRenderer renderer;
};

void BM_Picture(benchmark::State& state, const char* name) {
    const RenderedPage page(name);
    for (auto _ : state) {
        // The page was drawn before the loop, so only the making of the picture from it is timed.
        vp::CBitmap picture = page.renderer.Picture();
        benchmark::DoNotOptimize(picture.Height());
    }
}

void BM_PngEncode(benchmark::State& state, const char* name) {
    const RenderedPage page(name);
    // Made once outside the loop, which leaves the encoding and the writing of the file as the
    // timed work.
    const vp::CBitmap picture = page.renderer.Picture();
    std::string error;
    for (auto _ : state) {
        if (!vp::WritePngFile(picture, ScratchPng(), &error)) return state.SkipWithError(error.c_str());
    }
    // The width is converted first, so the product is formed in double and cannot overflow an int.
    state.counters["pixels"] = static_cast<double>(picture.Width()) * picture.Height();
}

// DeviceTestPrint through the virtual port: library, interpreter, responder
// and renderer, as `morvane print` runs them, without the PNG.
void BM_VirtualPortPage(benchmark::State& state, const char* name) {
    const std::shared_ptr<vp::PrinterProfile> profile = vp::MakeProfile(name, nullptr);
    uint64_t bytes = 0;
    for (auto _ : state) {
        // The profile is shared by the iterations, but each page gets a new port, whose set-up is
        // timed with it. What it has received is therefore one page, not a sum.
        vp::CVirtualPort port(profile, vp::FaultPlan{});
        tool::CPortBackend* old = tool::BindPortBackend(&port);
        MorvaneHandle handle = Initialize(tool::ThreadPortTable());
        // The error does not leave the loop body: the handle must still be closed and the former
        // backend bound again before the port is destroyed.
        if (DeviceTestPrint(handle) != MORVANE_RESULT_SUCCESS) state.SkipWithError("the page did not print");
        Finalize(&handle);
        tool::BindPortBackend(old);
        // Taken before the port goes out of scope. Each round overwrites it, so the counter below
        // needs no division by the iterations.
        bytes = port.Received().size();
    }
    state.counters["bytes_per_page"] = static_cast<double>(bytes);
}

// Receipt lines of 49 characters and LF, `megabytes` of them.
const std::vector<uint8_t>& TextCapture(int64_t megabytes) {
    static std::vector<uint8_t> text;
    const std::string line = "ITEM 0001 COFFEE BEANS 250 G   2 X 3.50     7.00\n";
    const size_t size = size_t(megabytes) << 20;
    // The text is kept between calls and built again only for another size, so the two text
    // benchmarks, both at 100, share one copy. A call with a new size also changes the text behind
    // references returned earlier.
    if (text.size() != size) {
        text.clear();
        text.reserve(size);
        // The last line is cut to the room left, so the text ends at exactly the size asked for.
        // Without the cut the comparison above would fail on each call and build the text anew.
        while (text.size() < size)
            text.insert(text.end(), line.begin(), line.begin() + long(std::min(line.size(), size - text.size())));
    }
    return text;
}

constexpr size_t kFeedPiece = 64 * 1024;  // as render and decode read

void BM_TextInterpreted(benchmark::State& state) {
    const std::vector<uint8_t>& text = TextCapture(state.range(0));
    uint64_t events = 0;
    for (auto _ : state) {
        vp::CCommandInterpreter interpreter([&](const vp::CommandEvent&, const vp::PrintState&) { ++events; });
        // The 104857600 bytes of a 100 megabyte capture make 1600 full pieces; for a size that is
        // no multiple of the piece, the minimum shortens the last one.
        for (size_t at = 0; at < text.size(); at += kFeedPiece) {
            interpreter.Feed(text.data() + at, std::min(kFeedPiece, text.size() - at));
        }
        interpreter.Finish();
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void BM_TextRendered(benchmark::State& state) {
    const std::vector<uint8_t>& text = TextCapture(state.range(0));
    const std::shared_ptr<vp::PrinterProfile> profile = vp::MakeProfile("80mm", nullptr);
    for (auto _ : state) {
        // The printer is new in each round and built in the timed part, so its set-up counts as
        // well.
        vp::CStreamPrinter printer(profile, {.page = true});
        for (size_t at = 0; at < text.size(); at += kFeedPiece) {
            printer.Feed(text.data() + at, std::min(kFeedPiece, text.size() - at));
        }
        // Ends the stream before the picture is taken, so the picture is of the finished capture.
        printer.Finish();
        std::string error;
        if (!vp::WritePngFile(printer.Page()->Picture(), ScratchPng(), &error))
            return state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

// Three rounds are fixed here in place of the library's own choice, as each goes through the whole
// capture: 300 megabytes a benchmark.
BENCHMARK(BM_TextInterpreted)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextRendered)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

const bool kRegistered = [] {
    // The name handed to each benchmark points to a string literal, so it is still valid when the
    // benchmark runs, long after this lambda has returned. The suffix is a local and serves only
    // to build the registered names.
    for (const char* name : kProfiles) {
        const std::string suffix = std::string("/") + name;
        benchmark::RegisterBenchmark(("BM_Interpreter" + suffix).c_str(), BM_Interpreter, name);
        benchmark::RegisterBenchmark(("BM_InterpreterAndRenderer" + suffix).c_str(), BM_InterpreterAndRenderer, name)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Picture" + suffix).c_str(), BM_Picture, name)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_PngEncode" + suffix).c_str(), BM_PngEncode, name)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_VirtualPortPage" + suffix).c_str(), BM_VirtualPortPage, name)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
}  // namespace morvane::bench
