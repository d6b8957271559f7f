#include <gtest/gtest.h>

#include "commands/CVaroCmdBase.h"
#include "commands/CZelPRNCtrl.h"

namespace morvane {
namespace {

// A row after the end row must never be reached.
constexpr SizeEntry kTable[] = {{5, 7}, {-3, 2}, {9, 4}, {0, 0}, {11, 99}};

TEST(SearchSizeTableTest, FindsRowsAndStopsAtTheEndRow) {
    struct Case {
        int32_t commandId;
        uint32_t expected;
    };
    const Case cases[] = {
        {5, 7},  {-3, 2}, {9, 4}, {0, 0},  // the end row is tested before it is compared
        {11, 0},                           // beyond the end row
        {6, 0},
    };
    CZelPRNCtrl builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandId);
        EXPECT_EQ(SearchSizeTable(c.commandId, kTable), c.expected);
        EXPECT_EQ(builder.LookupSize(c.commandId, kTable), c.expected);
    }
}

TEST(SearchSizeTableTest, EmptyAndNullTablesHaveNoRows) {
    constexpr SizeEntry empty[] = {{0, 0}};
    EXPECT_EQ(SearchSizeTable(5, empty), 0u);
    EXPECT_EQ(SearchSizeTable(5, nullptr), 0u);
}

}  // namespace
}  // namespace morvane
