// Text from outside as a terminal is shown it: what a terminal would obey,
// hide or cannot read is escaped byte by byte, and everything else, any
// script and any backslash, passes as it is.
#include "common/Printable.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ChoiceList.h"

namespace morvane::tool {
namespace {

TEST(Printable, EscapesWhatATerminalWouldObeyOrHide) {
    struct Row {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"tcp:10.0.0.5:9100", "tcp:10.0.0.5:9100"},
        {"", ""},
        // Set the window title, clear the screen, a bell, a line end.
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {std::string("x\0y\n\t\r\x7f", 7), "x\\x00y\\x0a\\x09\\x0d\\x7f"},
        // The C1 controls, CSI among them, in their UTF-8 form; U+00A0 is not one.
        {"\xc2\x9b"
         "2J\xc2\x80\xc2\x9f\xc2\xa0",
         "\\xc2\\x9b2J\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        // Line separator, a right-to-left override, the byte-order mark.
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xae"
         "c\xef\xbb\xbf",
         "a\\xe2\\x80\\xa8b\\xe2\\x80\\xaec\\xef\\xbb\\xbf"},
        // Any script passes: Latin, CJK, an emoji of four bytes.
        {"Caf\xc3\xa9 \xe5\x8d\xb0\xe5\x88\xb7 \xf0\x9f\x96\xa8",
         "Caf\xc3\xa9 \xe5\x8d\xb0\xe5\x88\xb7 \xf0\x9f\x96\xa8"},
        // Latin-1, a stray continuation, a cut character, overlong forms, a
        // surrogate, past U+10FFFF, bytes that start nothing.
        {"caf\xe9", "caf\\xe9"},
        {"\x80x", "\\x80x"},
        {"\xe5\x8d", "\\xe5\\x8d"},
        {"\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf5\xff", "\\xf5\\xff"},
        // Windows paths read as typed.
        {"\\\\.\\COM10", "\\\\.\\COM10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(Printable(row.text), row.shown);
        // Shown twice, it stays the same.
        EXPECT_EQ(Printable(Printable(row.text)), row.shown);
    }
}

// An excerpt of the user's text is cut first, then escaped.
TEST(Printable, ExcerptsAreEscapedToo) {
    EXPECT_EQ(Excerpt("\x1b[31mred"), "\\x1b[31mred");
    const std::string shown = Excerpt(std::string(70, '\x1b'));
    EXPECT_EQ(shown, [] {
        std::string escaped;
        for (int i = 0; i < 64; ++i) escaped += "\\x1b";
        return escaped + "\u2026";
    }());
}

}  // namespace
}  // namespace morvane::tool
