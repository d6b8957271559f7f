// The "did you mean" word: near enough to be the one meant, or none.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/Nearest.h"

namespace morvane::cli {
namespace {

TEST(Nearest, PicksTheWordOneOrTwoEditsAwayOrTheOnlyOneBegun) {
    const std::vector<std::string_view> words = {
        "print", "drawer", "status", "decode", "doctor", "--max-connections", "--max-capture", "--json", "-j", "-q"};
    const struct {
        const char* typed;
        const char* nearest;
    } rows[] = {
        {"prnt", "print"},    // a letter left out
        {"priint", "print"},  // one too many
        {"prinT", "print"},   // one changed
        {"rpint", "print"},   // two swapped
        {"stauts", "status"},
        {"dcoder", "decode"},  // one letter more, one less
        {"--max-connection", "--max-connections"},
        {"---json", "--json"},  // dashes do not count
        {"-json", "--json"},
        {"doct", "doctor"},              // two left out
        {"--max-cap", "--max-capture"},  // begun, and no other begins so
        {"--max", ""},                   // begun by two
        {"d", ""},                       // too short to tell
        {"-k", ""},                      // one letter changed is all there is
        {"--", ""},
        {"frobnicate", ""},
        {"pxyzt", ""},  // three edits from print
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Nearest(row.typed, words), row.nearest) << row.typed;
    }
    // The nearest wins over the first, and of equals the first.
    EXPECT_EQ(Nearest("drawr", {"drawers", "drawer"}), "drawer");
    EXPECT_EQ(Nearest("cat", {"bat", "cap"}), "bat");
    EXPECT_EQ(Nearest(std::string(10000, 'p'), words), "");
}

}  // namespace
}  // namespace morvane::cli
