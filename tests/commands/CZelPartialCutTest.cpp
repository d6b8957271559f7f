/*
 * Checks the four-byte partial cut command, fetched by id, and the order in which its builder
 * tests what it is given: pointers first, then the id, then the capacity.
 */
#include <gtest/gtest.h>

#include "commands/BuildCheck.h"
#include "commands/CZelPartialCut.h"

namespace morvane {
namespace {

using testing::BuildFunction;

// The builder is held by reference, so it must outlive the returned function.
BuildFunction Cut(CZelPartialCut& builder, int32_t id) {
    return [&builder, id](uint8_t* buffer, uint32_t* size) { return builder.BuildCommand(id, buffer, size); };
}

TEST(CZelPartialCutTest, BuildsTheCut) {
    CZelPartialCut builder;
    EXPECT_EQ(CZelPartialCut::GetCommandSize(CZelPartialCut::kPartialCut), 4u);
    testing::ExpectBuilt(Cut(builder, 170), 4, {0x1D, 0x56, 0x41, 0x00});
    testing::ExpectBuilt(Cut(builder, 170), 64, {0x1D, 0x56, 0x41, 0x00});
}

TEST(CZelPartialCutTest, FailuresInTheirOrder) {
    struct Case {
        int32_t commandId;
        uint32_t capacity;
        int32_t expected;
    };
    // Id 169 with no room gives 4 rather than 3, so the id is tested before the capacity.
    const Case cases[] = {
        {170, 3, 3}, {170, 0, 3}, {171, 100, 4},
        {169, 0, 4}, {0, 100, 4},  // id 0 is not a missing argument for this builder
    };
    CZelPartialCut builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.commandId << " capacity " << c.capacity);
        testing::ExpectRefused(Cut(builder, c.commandId), c.capacity, c.expected);
    }
    testing::ExpectNullsRefused(Cut(builder, 170));
    // Null pointers outrank an id without a row.
    testing::ExpectNullsRefused(Cut(builder, 0));
    EXPECT_EQ(CZelPartialCut::GetCommandSize(171), 0u);
}

}  // namespace
}  // namespace morvane
