// The library's real test page, printed on the virtual printer.
#include <gtest/gtest.h>

#include <png.h>

#include "morvane/morvane.h"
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

INSTANTIATE_TEST_SUITE_P(Profiles, RealTestPage,
                         ::testing::Values(TestPageCase{"58mm", 420}, TestPageCase{"58mm-reduced", 378},
                                           TestPageCase{"80mm", 576}, TestPageCase{"80mm-reduced", 546},
                                           TestPageCase{"80mm-wide", 640}),
                         [](const auto& info) {
                             std::string name = info.param.profile;
                             for (char& c : name) if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace morvane::vp
