// Replies and layouts per profile, and the key=value settings.
#include <gtest/gtest.h>

#include "virtualprinter/Helpers.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/Responder.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the whole stream through the real interpreter and appends what the responder answers to
// each event, in event order. Several commands in one stream therefore give one joined buffer, and
// a silent command adds nothing to it.
Bytes Reply(const std::shared_ptr<const PrinterProfile>& profile, const Bytes& stream) {
    CResponder responder(profile);
    // One constant state with no faults planned serves every event, so status replies cannot vary
    // with the commands that came before them.
    const CPrinterState idle(*profile, FaultPlan{});
    Bytes replies;
    CCommandInterpreter interpreter([&](const CommandEvent& event, const PrintState&) {
        const Bytes reply = responder.ReplyTo(event, idle);
        replies.insert(replies.end(), reply.begin(), reply.end());
    });
    interpreter.Feed(stream);
    return replies;
}

// The length 02 00 is little-endian and counts the two bytes after it, 06 and the setting number.
// The number is a single byte, so a query reaches settings 0 to 255.
Bytes SettingQuery(uint8_t number) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, number}; }

// Number and value travel as decimal text split by 1F and closed by 00. Setting 3 with value 6 is
// 37 27 33 1F 36 00.
Bytes SettingReply(const std::string& number, const std::string& value) {
    return test::Concat({{0x37, 0x27}, test::Text(number), {0x1F}, test::Text(value), {0x00}});
}

struct SettingCase {
    const char* profile;
    uint8_t setting;
    // Kept as text because the reply is compared byte for byte: "48" stands for the two bytes 34
    // 38.
    const char* value;
};

const SettingCase kSettingCases[] = {
    {"58mm", 3, "2"},         {"58mm", 111, "48"},       {"58mm", 112, "49"},       {"58mm", 11, "0"},
    {"58mm-reduced", 3, "2"}, {"58mm-reduced", 11, "1"}, {"80mm", 3, "6"},          {"80mm", 11, "0"},
    {"80mm", 111, "48"},      {"80mm-reduced", 3, "6"},  {"80mm-reduced", 11, "1"}, {"80mm-wide", 3, "7"},
    {"80mm-wide", 112, "49"}, {"80mm", 200, "0"},  // a setting no profile lists reads as 0
};

TEST(Responder, SettingsQueriesPerProfile) {
    for (const SettingCase& testCase : kSettingCases) {
        SCOPED_TRACE(std::string(testCase.profile) + " setting " + std::to_string(testCase.setting));
        const auto profile = MakeProfile(testCase.profile, nullptr);
        // Stops the test here, since Reply dereferences the profile.
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(Reply(profile, SettingQuery(testCase.setting)),
                  SettingReply(std::to_string(testCase.setting), testCase.value));
    }
}

TEST(Responder, InformationMarkedTextAndStatus) {
    auto profile = MakeProfile("80mm", nullptr);
    profile->makerName = "ACME";
    profile->serial = "SN42";
    profile->model = "M1";
    profile->markedText = "XY";
    // The key is the byte that follows GS I: 'E' is 45, the id the "configured id" row asks for.
    // Id 72 gets no text here, so its reply is only the 5F header and the closing 00.
    profile->infoTexts['E'] = "LATIN";
    const struct {
        const char* what;
        Bytes query;
        Bytes reply;
    } cases[] = {
        {"maker", {0x1D, 0x49, 0x42}, {0x5F, 'A', 'C', 'M', 'E', 0x00}},
        {"serial", {0x1D, 0x49, 0x44}, {0x5F, 'S', 'N', '4', '2', 0x00}},
        {"model", {0x1D, 0x49, 0x43}, {0x5F, 'M', '1', 0x00}},
        {"configured id", {0x1D, 0x49, 0x45}, {0x5F, 'L', 'A', 'T', 'I', 'N', 0x00}},
        {"id without a text", {0x1D, 0x49, 0x72}, {0x5F, 0x00}},
        {"model, type and firmware ids are one byte each",
         {0x1D, 0x49, 0x01, 0x1D, 0x49, 0x02, 0x1D, 0x49, 0x33},
         {0x20, 0x04, 0x10}},
        {"marked text", {0x10, 0x14, 0x12, 0x00, 0x03}, {0x37, 0x4D, 0x43, 'X', 'Y', 0x00}},
        {"real-time status", {0x10, 0x04, 0x01, 0x10, 0x04, 0x04}, {0x12, 0x12}},
        {"process ID",
         {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, '0', '4', '2', '7'},
         {0x37, 0x22, '0', '4', '2', '7', 0x00}},
        {"no reply to a process ID that is not four digits, nor to another function",
         {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, '0',  '4',  'X',  '7',  0x1D, 0x28, 0x48, 0x05, 0x00, 0x30,
          0x30, '1',  '2',  '3',  0x1D, 0x28, 0x48, 0x06, 0x00, 0x31, 0x30, '1',  '2',  '3',  '4',  'A',  0x0A},
         {}},
        {"no reply to setup mode or printing", {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E, 'A', 0x0A}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // The whole buffer must match, so a stray extra byte fails as well. In the rows expecting
        // nothing, one answered command among several is enough to fail.
        EXPECT_EQ(Reply(profile, testCase.query), testCase.reply);
    }
}

struct LayoutCase {
    const char* profile;
    // "number=value" strings applied in order on top of the built-in profile; an empty list tests
    // the profile as it comes.
    std::vector<std::string> settings;
    int printableDots;
    FontCell fontA;
    FontCell fontB;
};

// On 80mm, 111=1 with 112=0 swaps the cells, making font A 9 by 17. The 58mm row gets the same
// swap from 49 and 48, so both spellings of a font type must work. Setting 11=1 leaves 80mm-wide
// at 640 dots.
const LayoutCase kLayoutCases[] = {
    {"58mm", {}, 420, {12, 24}, {9, 17}},
    {"58mm-reduced", {}, 378, {9, 17}, {12, 24}},
    {"80mm", {}, 576, {12, 24}, {9, 17}},
    {"80mm-reduced", {}, 546, {12, 24}, {9, 17}},
    {"80mm-wide", {}, 640, {12, 24}, {9, 17}},
    {"80mm", {"111=1", "112=0"}, 576, {9, 17}, {12, 24}},
    {"58mm", {"111=49", "112=48"}, 420, {9, 17}, {12, 24}},
    {"58mm-reduced", {"111=0", "112=1"}, 378, {9, 17}, {12, 24}},  // the reduced layout ignores the font types
    {"80mm-wide", {"11=1"}, 640, {12, 24}, {9, 17}},
};

TEST(Profile, LayoutFollowsPaperWidthFontTypesAndWidthMode) {
    for (const LayoutCase& testCase : kLayoutCases) {
        SCOPED_TRACE(testCase.profile);
        auto profile = MakeProfile(testCase.profile, nullptr);
        ASSERT_NE(profile, nullptr);
        for (const std::string& setting : testCase.settings)
            ASSERT_TRUE(ApplyProfileSetting(*profile, setting, nullptr));
        // Taken only after all the settings are in, because the layout is worked out from the
        // profile's current values.
        const PageLayout layout = LayoutOf(*profile);
        EXPECT_EQ(layout.printableDots, testCase.printableDots);
        EXPECT_EQ(layout.fontA.width, testCase.fontA.width);
        EXPECT_EQ(layout.fontA.height, testCase.fontA.height);
        EXPECT_EQ(layout.fontB.width, testCase.fontB.width);
        EXPECT_EQ(layout.fontB.height, testCase.fontB.height);
    }
}

TEST(Profile, BuiltinNamesAndKeyValueSettings) {
    EXPECT_EQ(BuiltinProfileNames(),
              (std::vector<std::string>{"58mm", "58mm-reduced", "80mm", "80mm-reduced", "80mm-wide"}));
    std::string error;
    // An unknown name yields null, and the message has to quote the name that was refused.
    EXPECT_EQ(MakeProfile("76mm", &error), nullptr);
    EXPECT_NE(error.find("76mm"), std::string::npos);
    // Guards the dereference on the next line; an empty name selects 80mm.
    ASSERT_NE(MakeProfile("", nullptr), nullptr);
    EXPECT_EQ(MakeProfile("", nullptr)->profileName, "80mm");

    // A copy by value that the rest of the test keeps changing, so later checks depend on the
    // settings applied earlier.
    PrinterProfile profile = *MakeProfile("80mm", nullptr);
    // Order matters: "serial=" empties the serial number before "info.D=S9" fills it. Only the
    // first '=' separates name from value, which leaves "Shop=Co" whole.
    for (const char* good : {"3=2", "maker=Shop=Co", "serial=", "name=Till 1", "model=T", "info.D=S9", "info.p=P",
                             "marked=MK", "firmware=F2", "drawer.close=0.25", "drawer=none"}) {
        EXPECT_TRUE(ApplyProfileSetting(profile, good, &error)) << good << ": " << error;
    }
    EXPECT_EQ(SettingValue(profile, 3), 2);
    EXPECT_EQ(profile.makerName, "Shop=Co");
    EXPECT_EQ(profile.serial, "S9");  // info.D is the serial number
    EXPECT_EQ(profile.printerName, "Till 1");
    EXPECT_EQ(profile.infoTexts['p'], "P");
    EXPECT_EQ(profile.markedText, "MK");
    EXPECT_EQ(*InfoText(profile, 'A'), "F2");  // GS I A answers the firmware field
    // The setting is given in seconds and stored in milliseconds: 0.25 becomes 250.
    EXPECT_EQ(profile.drawerCloseMillis, 250u);
    EXPECT_FALSE(profile.drawerSensor);
    EXPECT_TRUE(ApplyProfileSetting(profile, "drawer.close=never", &error)) << error;
    // "never" is held as an absent value, which keeps it distinct from a delay of 0.
    EXPECT_EQ(profile.drawerCloseMillis, std::nullopt);
    EXPECT_EQ(profile.kanji, KanjiSystem::Japanese);
    EXPECT_TRUE(ApplyProfileSetting(profile, "kanji=traditional-chinese", &error)) << error;
    EXPECT_EQ(profile.kanji, KanjiSystem::TraditionalChinese);
    EXPECT_FALSE(ApplyProfileSetting(profile, "kanji=klingon", &error));
    EXPECT_EQ(error, "kanji needs japanese, simplified-chinese, traditional-chinese or korean, got 'klingon'");
    // A refused value must leave the earlier choice in place.
    EXPECT_EQ(profile.kanji, KanjiSystem::TraditionalChinese);
    // Covers a missing '=', an empty name, a setting number above 255, values outside 0 to 65535,
    // and info ids that are not exactly one character. Drawer delays that are negative, over 3600
    // seconds, not a number or followed by a unit are refused too, and "Korean" shows that case
    // counts.
    for (const char* bad : {"3", "=1", "256=1", "3=65536", "3=-1", "3=x", "colour=red", "info.=x", "info.AB=x",
                            "drawer.close=-1", "drawer.close=3601", "drawer.close=nan", "drawer.close=",
                            "drawer.close=2s", "drawer=maybe", "drawer.open=1", "kanji=", "kanji=Korean"}) {
        // Without this, a message left by the previous string would satisfy the check that an
        // error was reported.
        error.clear();
        EXPECT_FALSE(ApplyProfileSetting(profile, bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // Still the 2 set by "3=2": none of the refused values for setting 3 got through, not even
    // 65536, which would be 0 if cut to 16 bits.
    EXPECT_EQ(SettingValue(profile, 3), 2);
}

}  // namespace
}  // namespace morvane::vp
