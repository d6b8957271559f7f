// The virtual printer's page on an interpreted stream, for a profile picked
// from the input, with the responder answering every event. The page keeps
// its width and its bounds; now and then the picture is written as a PNG to
// a scratch file (a page goes only to a regular file, put in place whole),
// which is slow and so not done for every input.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandInterpreter.h"
#include "PageRenderer.h"
#include "Profile.h"
#include "Responder.h"
#include "VirtualPrinter.h"
#include "VpChecks.h"

namespace {

using namespace morvane::fuzz;
using namespace morvane::vp;

constexpr std::array<const char*, 5> kProfiles = {"58mm", "58mm-reduced", "80mm", "80mm-reduced", "80mm-wide"};
// Settings the input may set over the profile's: paper width, width mode,
// the font types of fonts A and B.
constexpr std::array<uint8_t, 4> kLayoutSettings = {3, 11, 111, 112};
constexpr uint8_t kOwnSettings = 0x08;
constexpr uint8_t kWritePng = 0xF0;
// Longest note the renderer formats, and the text the largest reply carries.
constexpr size_t kMaxNoteLength = 199;
constexpr size_t kMaxReplyBytes = 64;

}  // namespace

// Input: a selector (low 3 bits the profile, bit 3: four setting bytes
// follow, high nibble all set: write the PNG), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t position = 0;
    const uint8_t selector = size > 0 ? data[position++] : 0;
    std::shared_ptr<PrinterProfile> profile = MakeProfile(kProfiles[(selector & 0x07) % kProfiles.size()], nullptr);
    VpRequire(profile != nullptr, "a built-in profile is missing");
    if ((selector & kOwnSettings) != 0) {
        for (uint8_t setting : kLayoutSettings) profile->settings[setting] = position < size ? data[position++] : 0;
    }
    const std::vector<uint8_t> stream(data + position, data + size);
    const PageLayout layout = LayoutOf(*profile);
    VpRequire(layout.printableDots > 0 && layout.fontA.width > 0 && layout.fontB.width > 0, "an empty layout");

    CPageRenderer renderer(*profile);
    const CResponder responder(profile);
    const CPrinterState idle(*profile, FaultPlan{});
    uint64_t cuts = 0;
    CCommandInterpreter interpreter([&](const CommandEvent& event, const PrintState& state) {
        renderer.Handle(event, state);
        if (event.kind == EventKind::Cut) ++cuts;
        const std::vector<uint8_t> reply = responder.ReplyTo(event, idle);
        VpRequire(event.kind == EventKind::Query || reply.empty(), "a reply to something not asked");
        VpRequire(reply.size() <= kMaxReplyBytes, "an overlong reply");
        VpRequire(renderer.PrintPosition() >= 0 && renderer.PrintPosition() <= kMaxPageDots, "print position off the page");
    });
    interpreter.Feed(stream);
    interpreter.Finish();

    VpRequire(renderer.Cuts() == cuts, "cuts counted differently");
    VpRequire(renderer.Notes().size() <= kMaxNotes, "notes beyond their bound");
    VpRequire(renderer.Layout().printableDots == layout.printableDots, "the layout is not the profile's");
    const CBitmap picture = renderer.Picture();
    VpRequire(picture.Width() == layout.printableDots, "the page is not as wide as the printable line");
    const size_t noteColumns = size_t(std::max(1, layout.printableDots / layout.fontA.width));
    const int noteRows = int((kMaxNotes + 1) * ((kMaxNoteLength + noteColumns - 1) / noteColumns));
    const int tallest = kMaxPageDots + 24 + noteRows * layout.fontA.height + layout.fontA.height;
    VpRequire(picture.Height() >= 1 && picture.Height() <= tallest, "the page beyond its bound");
    VpRequire(picture.Dots().size() == size_t(picture.Width()) * size_t(picture.Height()), "dots and size disagree");

    if ((selector & kWritePng) == kWritePng) {
        std::string error;
        const std::string scratch =
            (std::filesystem::temp_directory_path() / ("morvane-fuzz-page-" + std::to_string(getpid()) + ".png")).string();
        VpRequire(renderer.WritePng(scratch, &error), "the PNG was not written");
        std::remove(scratch.c_str());
    }
    return 0;
}
