/*
 * Checks the five-byte drawer kick through a small adapter that binds a drawer number, so the
 * shared helpers can run the static builder at chosen capacities. The command-by-id entry point is
 * tried separately and gives 4 for the ids used here.
 */
#include <gtest/gtest.h>

#include "commands/BuildCheck.h"
#include "commands/CZelDrawerKick.h"

namespace morvane {
namespace {

using testing::BuildFunction;

BuildFunction Kick(int32_t drawerNumber) {
    return [drawerNumber](uint8_t* buffer, uint32_t* size) {
        return CZelDrawerKick::BuildDrawerKick(buffer, size, drawerNumber);
    };
}

TEST(CZelDrawerKickTest, ConnectorByteIsTheLowEightBitsUnchecked) {
    struct Case {
        int32_t drawerNumber;
        uint8_t m;
    };
    // Only the low byte goes out: 0x1FF gives 0xFF, 0x130 gives 0x30, and -1, with all bits set,
    // gives 0xFF.
    const Case cases[] = {{0, 0x00}, {1, 0x01}, {0x1FF, 0xFF}, {-1, 0xFF}, {0x130, 0x30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawerNumber);
        testing::ExpectBuilt(Kick(c.drawerNumber), 5, {0x1B, 0x70, c.m, 0x64, 0x64});
        testing::ExpectBuilt(Kick(c.drawerNumber), 50, {0x1B, 0x70, c.m, 0x64, 0x64});
    }
}

TEST(CZelDrawerKickTest, Failures) {
    EXPECT_EQ(CZelDrawerKick::GetCommandSize(CZelDrawerKick::kDrawerKick), 5u);
    EXPECT_EQ(CZelDrawerKick::GetCommandSize(181), 0u);
    testing::ExpectRefused(Kick(1), 4, 3);
    testing::ExpectRefused(Kick(1), 0, 3);
    testing::ExpectNullsRefused(Kick(1));
}

TEST(CZelDrawerKickTest, BuildCommandIsUnsupportedForEveryId) {
    CZelDrawerKick builder;
    for (int32_t id : {180, 0, 170, -1}) {
        SCOPED_TRACE(id);
        testing::ExpectRefused([&](uint8_t* b, uint32_t* s) { return builder.BuildCommand(id, b, s); }, 100, 4);
        // Null pointers give 4 as well, so unsupported outranks a missing argument here.
        EXPECT_EQ(builder.BuildCommand(id, nullptr, nullptr), 4);
    }
}

}  // namespace
}  // namespace morvane
