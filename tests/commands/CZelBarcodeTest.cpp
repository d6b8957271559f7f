/*
 * Pins the exact bytes, sizes and error codes of the barcode builders. Expected commands are
 * written out by hand and compared through the BuildCheck helpers, which also notice a write past
 * the command or on a refusal. Code 3 stands for a capacity that is too small, 1 for a null
 * argument and 4 for an id that cannot be built.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commands/BuildCheck.h"
#include "commands/CZelBarcode.h"

namespace morvane {
namespace {

using testing::BuildFunction;
using testing::Bytes;

// Four commands of three bytes each, every one opened by 0x1D, which gives the 12 bytes of the
// stated size.
const Bytes kSetup = {0x1D, 0x77, 0x02, 0x1D, 0x68, 0x3C, 0x1D, 0x66, 0x01, 0x1D, 0x48, 0x02};

TEST(CZelBarcodeTest, SetupBlock) {
    const BuildFunction setup = &CZelBarcode::BuildBarcodeSetup;
    EXPECT_EQ(CZelBarcode::GetBarcodeSetupSize(), 12u);
    testing::ExpectBuilt(setup, 12, kSetup);
    testing::ExpectBuilt(setup, 40, kSetup);
    testing::ExpectRefused(setup, 11, 3);
    testing::ExpectNullsRefused(setup);
}

TEST(CZelBarcodeTest, SizeTable) {
    for (int32_t id : {160, 161, 162, 163, 164}) {
        EXPECT_EQ(CZelBarcode::GetCommandSize(id), 3u) << id;
    }
    for (int32_t id : {0, 159, 165}) {
        EXPECT_EQ(CZelBarcode::GetCommandSize(id), 0u) << id;
    }
}

// A print command is three lead bytes, the text and one NUL, hence n + 4: "NG" takes 6 bytes, the
// empty text 4. A capacity of n + 3 would leave out just the NUL and must be refused whole.
TEST(CZelBarcodeTest, PrintCommandCarriesTextAndOneNul) {
    const std::string texts[] = {"NG", "", "1234ABCD", std::string(200, 'Z'), "\x7F\x80_ *"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const uint32_t n = static_cast<uint32_t>(text.size());
        const std::string command = std::string("\x1D\x6B\x04") + text + '\0';
        const Bytes expected(command.begin(), command.end());
        EXPECT_EQ(CZelBarcode::GetBarcodePrintSize(n), n + 4);
        const BuildFunction print = [&](uint8_t* buffer, uint32_t* size) {
            return CZelBarcode::BuildBarcodePrint(buffer, size, text.c_str());
        };
        testing::ExpectBuilt(print, n + 4, expected);
        testing::ExpectBuilt(print, n + 40, expected);
        testing::ExpectRefused(print, n + 3, 3);
        testing::ExpectNullsRefused(print);
    }
}

TEST(CZelBarcodeTest, ExactBytesOfTheTwoShortTexts) {
    const auto print = [](const char* text) {
        return [text](uint8_t* b, uint32_t* s) { return CZelBarcode::BuildBarcodePrint(b, s, text); };
    };
    testing::ExpectBuilt(print("NG"), 6, {0x1D, 0x6B, 0x04, 0x4E, 0x47, 0x00});
    testing::ExpectBuilt(print(""), 4, {0x1D, 0x6B, 0x04, 0x00});
    testing::ExpectRefused(print(nullptr), 100, 1);
}

// Ids 160 and 164 have a size of 3 in the table, yet building them gives 4. Null pointers give 4
// as well, not 1, so the refusal does not depend on the arguments.
TEST(CZelBarcodeTest, BuildCommandIsUnsupportedForEveryId) {
    CZelBarcode builder;
    for (int32_t id : {160, 164, 0, 20}) {
        SCOPED_TRACE(id);
        testing::ExpectRefused([&](uint8_t* b, uint32_t* s) { return builder.BuildCommand(id, b, s); }, 100, 4);
        EXPECT_EQ(builder.BuildCommand(id, nullptr, nullptr), 4);
    }
}

}  // namespace
}  // namespace morvane
