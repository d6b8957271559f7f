// The library's real test page, printed on the virtual printer.
#include <gtest/gtest.h>

#include <png.h>

#include <fstream>
#include <vector>

#include "morvane/morvane.h"
#include "platform/LocalTime.h"
#include "port/PortBackend.h"
#include "virtualprinter/Helpers.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

struct PngSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

PngSize ReadPngSize(const std::filesystem::path& path) {
    PngSize size;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) != 0) {
        size = {image.width, image.height};
        png_image_free(&image);
    }
    return size;
}

struct TestPageCase {
    const char* profile;
    uint32_t width;
};

class RealTestPage : public ::testing::TestWithParam<TestPageCase> {};

TEST_P(RealTestPage, PrintsAReadableSerialBarcodeOnAPageOfTheProfilesWidth) {
    const TestPageCase& param = GetParam();
    std::shared_ptr<PrinterProfile> profile = MakeProfile(param.profile, nullptr);
    ASSERT_NE(profile, nullptr);
    profile->serial = "VPR4711";
    CVirtualPort port(profile, FaultPlan{});
    tool::CPortBackend* old = tool::BindPortBackend(&port);
    MorvaneHandle handle = Initialize(tool::ThreadPortTable());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(DeviceTestPrint(handle), MORVANE_RESULT_SUCCESS);
    Finalize(&handle);
    tool::BindPortBackend(old);

    EXPECT_EQ(port.CutCount(), 1u);
    const test::CScratchDirectory directory(std::string("page-") + param.profile);
    const auto png = directory / (std::string(param.profile) + ".png");
    std::string error;
    ASSERT_TRUE(port.WritePng(png.string(), &error)) << error;
    const PngSize size = ReadPngSize(png);
    EXPECT_EQ(size.width, param.width);
    // Five text lines, a 60-dot barcode with its text, four box rows, the
    // 64-dot raster band, four character rows and the feeds between them.
    EXPECT_GT(size.height, 450u);
    EXPECT_LT(size.height, 1000u);
    MORVANE_REQUIRE_ZBARIMG();
    EXPECT_EQ(test::ScanBarcodes(png), "CODE-39:VPR4711\n");
}

// The dots of a PNG of any bit depth, one byte a dot (0 black, 255 white);
// empty when it cannot be read.
std::vector<uint8_t> ReadPngDots(const std::filesystem::path& path, PngSize* size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> dots(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, dots.data(), 0, nullptr) == 0) dots.clear();
    *size = {image.width, image.height};
    png_image_free(&image);
    return dots;
}

void FixedMoment(LocalDateTime* out) { *out = {2024, 2, 29, 13, 5, 9}; }

// The test page as the renderer drew it before its PNG became 1-bit and its
// characters were cached (tests/data/testpages): the same dots, whatever
// the file holds.
TEST_P(RealTestPage, DrawsTheSameDotsAsTheGoldenPage) {
    const TestPageCase& param = GetParam();
    std::shared_ptr<PrinterProfile> profile = MakeProfile(param.profile, nullptr);
    ASSERT_NE(profile, nullptr);
    CVirtualPort port(profile, FaultPlan{});
    tool::CPortBackend* old = tool::BindPortBackend(&port);
    const LocalTimeFunction oldClock = SetLocalTimeFunction(FixedMoment);
    MorvaneHandle handle = Initialize(tool::ThreadPortTable());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(DeviceTestPrint(handle), MORVANE_RESULT_SUCCESS);
    Finalize(&handle);
    SetLocalTimeFunction(oldClock);
    tool::BindPortBackend(old);

    const test::CScratchDirectory directory(std::string("golden-") + param.profile);
    const auto png = directory / (std::string(param.profile) + ".png");
    std::string error;
    ASSERT_TRUE(port.WritePng(png.string(), &error)) << error;
    PngSize drawnSize, goldenSize;
    const std::vector<uint8_t> drawn = ReadPngDots(png, &drawnSize);
    const std::vector<uint8_t> golden =
        ReadPngDots(std::string(MORVANE_TEST_DATA) + "/testpages/" + param.profile + ".png", &goldenSize);
    ASSERT_FALSE(golden.empty()) << "no golden page for " << param.profile;
    ASSERT_EQ(drawnSize.width, goldenSize.width);
    ASSERT_EQ(drawnSize.height, goldenSize.height);
    // A page of black and white is written one bit a dot (IHDR's bit depth).
    std::ifstream file(png, std::ios::binary);
    char header[25] = {};
    file.read(header, sizeof header);
    EXPECT_EQ(int(header[24]), 1);
    size_t differing = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != golden[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "dots differ from the golden page";
}

INSTANTIATE_TEST_SUITE_P(Profiles, RealTestPage,
                         ::testing::Values(TestPageCase{"58mm", 420}, TestPageCase{"58mm-reduced", 378},
                                           TestPageCase{"80mm", 576}, TestPageCase{"80mm-reduced", 546},
                                           TestPageCase{"80mm-wide", 640}),
                         [](const auto& info) {
                             std::string name = info.param.profile;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace morvane::vp
