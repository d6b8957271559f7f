// Replies of the wrong form to the page's queries: each ends the query with
// -9991 and leaves nothing allocated but the engine's reply buffer.
#include <gtest/gtest.h>

#include "commands/CZelCustumValue.h"
#include "commands/CZelPrinterInformation.h"
#include "devicetest/DeviceTests.h"
#include "platform/Memory.h"
#include "support/Engine.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

struct WrongReply {
    const char* name;
    Bytes reply;  // a reply without a final 00 is followed by a read with no data
};

void ScriptQuery(CFakePort& port, const Bytes& query, const WrongReply& wrong) {
    port.ExpectCheck().ExpectWrite(query).ExpectRead(wrong.reply);
    if (wrong.reply.empty() || wrong.reply.back() != 0x00) port.ExpectRead({}, MORVANE_PORT_NO_DATA);
}

// Blocks held apart from the engine itself and its reply buffer.
int64_t BlocksBeyondTheEngine(const CEngine& engine) {
    return LiveBlockCount() - (engine.Object().replyBuffer != nullptr ? 1 : 0);
}

TEST(WrongFormReplies, MakerAndSerialRepliesLeaveNoTextBehind) {
    const WrongReply replies[] = {
        {"no underscore", Text(std::string("ABC") + '\0')},
        {"the marked form", Text(std::string("7MCABC") + '\0')},
        {"no 00 after the underscore", Text("AB_CD")},
        {"00 only before the underscore", Concat({{0x00}, Text("_AB")})},
    };
    const struct {
        const char* name;
        int32_t commandId;
        Bytes query;
    } queries[] = {
        {"maker", CZelPrinterInformation::kMakerName, FromHex("1D 49 42")},
        {"serial", CZelPrinterInformation::kSerialNumber, FromHex("1D 49 44")},
    };
    for (const auto& query : queries) {
        for (const WrongReply& wrong : replies) {
            SCOPED_TRACE(std::string(query.name) + ": " + wrong.name);
            CFakePort port;
            CEngine engine(port.Table());
            const int64_t before = BlocksBeyondTheEngine(engine);
            ScriptQuery(port, query.query, wrong);
            char* text = reinterpret_cast<char*>(&port);  // must come back null
            EXPECT_EQ(QueryPrinterInformation(engine.Object(), query.commandId, &text), MORVANE_RESULT_MALFORMED_REPLY);
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(BlocksBeyondTheEngine(engine), before) << "the text block of a refused reply was kept";
            port.VerifyDone();
        }
    }
}

// The byte after the setting number must be the separator 1F; any other,
// even one next to it, makes the reply malformed rather than a value.
TEST(WrongFormReplies, SettingReplyWithAnotherSeparatorIsMalformed) {
    for (const uint8_t separator : {0x1E, 0x20, 0x2C, 0x00}) {
        SCOPED_TRACE(static_cast<int>(separator));
        CFakePort port;
        CEngine engine(port.Table());
        const WrongReply wrong{"another separator", {0x37, 0x27, 0x33, separator, 0x32, 0x00}};
        ScriptQuery(port, FromHex("1D 28 45 02 00 06 03"), wrong);
        uint16_t value = 0xBEEF;
        EXPECT_EQ(ReadCustomizedValue(engine.Object(), CZelCustumValue::kPaperWidth, &value, 3), -9991);
        EXPECT_EQ(value, 0xBEEF);
        port.VerifyDone();
    }
}

}  // namespace
}  // namespace morvane::test
