// Small tools the virtual printer tests share.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScratchDirectory.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/render/PageRenderer.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp::test {

using morvane::test::CScratchDirectory;

// Every event of a stream as DecodeStream lines, fed in pieces of `chunk`
// bytes (0: all at once).
inline std::vector<std::string> Events(const std::vector<uint8_t>& stream, size_t chunk = 0) {
    std::vector<std::string> lines;
    CCommandInterpreter interpreter(
        [&](const CommandEvent& event, const PrintState&) { lines.push_back(DescribeEvent(event)); });
    if (chunk == 0) chunk = stream.size() + 1;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        interpreter.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
    }
    interpreter.Finish();
    return lines;
}

// A stream drawn on a profile's page.
struct RenderedPage {
    CBitmap picture;                 // with the notes below the paper
    std::vector<std::string> notes;  // all of them, as below the picture
    uint64_t cuts;
    int paper;  // the height of the paper, above the notes
};

inline RenderedPage RenderPage(const std::vector<uint8_t>& stream, const char* profileName = "80mm") {
    const auto profile = MakeProfile(profileName, nullptr);
    CPageRenderer renderer(*profile);
    CCommandInterpreter interpreter(
        [&](const CommandEvent& event, const PrintState& state) { renderer.Handle(event, state); });
    interpreter.Feed(stream);
    interpreter.Finish();
    return {renderer.Picture(), renderer.FinalNotes(), renderer.Cuts(), renderer.PrintPosition()};
}

inline int BlackIn(const CBitmap& picture, int left, int top, int width, int height) {
    int black = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) black += picture.Get(x, y) ? 1 : 0;
    return black;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// What zbarimg reads from a picture, one "TYPE:data" line per symbol.
inline std::string ScanBarcodes(const std::filesystem::path& png) {
    const std::string command = "zbarimg --quiet '" + png.string() + "' 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    return output;
}

inline bool HaveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// CI installs every tool the suite reads back with, so there a missing one is
// a broken machine, not a reason to skip.
inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace morvane::vp::test

// Skips the rest of the test without zbarimg, except under CI, where it fails.
#define MORVANE_REQUIRE_ZBARIMG()                                                                            \
    do {                                                                                                     \
        if (!::morvane::vp::test::HaveZbar()) {                                                              \
            if (::morvane::vp::test::InCi()) FAIL() << "zbarimg is missing: install the package zbar-tools"; \
            GTEST_SKIP() << "zbarimg is not installed (the package zbar-tools)";                             \
        }                                                                                                    \
    } while (0)
