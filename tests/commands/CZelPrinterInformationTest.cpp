/*
 * Checks the printer information requests and the two functions that pull text out of a reply.
 * Requests are looked up by id and compared byte for byte. An extractor searches the reply for its
 * marker, copies what follows up to the first 0x00 and ends the text with a NUL; it returns 0 on
 * success, 6 when the marker or the 0x00 is not found and 1 for a null pointer. Both extractors
 * share one checker, which also watches the destination for stray writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/BuildCheck.h"
#include "commands/CZelPrinterInformation.h"

namespace morvane {
namespace {

using testing::Bytes;
using testing::kGuard;

TEST(CZelPrinterInformationTest, EveryInformationRow) {
    const testing::IdRow rows[] = {
        {120, 3, {0x1D, 0x49, 0x44}}, {121, 5, {0x10, 0x14, 0x12, 0x00, 0x03}},
        {122, 3, {0x1D, 0x49, 0x42}}, {123, 3, {0x1D, 0x49, 0x41}},
        {124, 3, {0x1D, 0x49, 0x45}}, {125, 3, {0x1D, 0x49, 0x72}},
        {126, 3, {0x1D, 0x49, 0x6F}}, {127, 3, {0x1D, 0x49, 0x43}},
        {128, 3, {0x1D, 0x49, 0x70}},
    };
    CZelPrinterInformation builder;
    for (const testing::IdRow& row : rows) {
        testing::ExpectIdRow(builder, &CZelPrinterInformation::GetCommandSize, row);
    }
    // Id 0 is not tested as a missing argument: it has no row.
    for (int32_t id : {0, 119, 129}) {
        testing::ExpectNoRow(builder, &CZelPrinterInformation::GetCommandSize, id);
    }
}

using Extractor = int32_t (*)(const uint8_t*, int32_t, uint8_t*);

struct ExtractCase {
    const char* name;
    Bytes reply;
    int32_t expected;
    std::string text;  // on success: the text, its NUL follows
};

// The destination has the reply's length (what the caller allocates) plus a
// guarded tail; only the text and its NUL may be written, and nothing on failure.
void ExpectExtract(Extractor extract, const ExtractCase& c) {
    SCOPED_TRACE(c.name);
    Bytes destination(c.reply.size() + testing::kSlack, kGuard);
    const uint8_t none = 0;  // an empty reply still has an address
    const uint8_t* reply = c.reply.empty() ? &none : c.reply.data();
    const int32_t code = extract(reply, static_cast<int32_t>(c.reply.size()), destination.data());
    // A wrong code stops here, because the code decides below how much of the destination may have
    // changed.
    ASSERT_EQ(code, c.expected);
    // Stays 0 on failure, so the loop below then covers the destination from its first byte.
    std::size_t written = 0;
    if (code == 0) {
        Bytes expected(c.text.begin(), c.text.end());
        expected.push_back(0x00);
        written = expected.size();
        EXPECT_EQ(Bytes(destination.begin(), destination.begin() + static_cast<std::ptrdiff_t>(written)), expected);
    }
    for (std::size_t i = written; i < destination.size(); ++i) {
        ASSERT_EQ(destination[i], kGuard) << "written at offset " << i;
    }
}

TEST(ExtractTextAfterUnderscoreTest, ReplyForms) {
    // In 41 5F 42 00 the marker is at index 1, the text starts at 2 and ends at the 0x00 at 3,
    // giving B. The 0x00 is sought only after the marker, so 00 5F 41 fails.
    const ExtractCase cases[] = {
        {"plain", {0x5F, 0x41, 0x42, 0x43, 0x00}, 0, "ABC"},
        {"empty text", {0x5F, 0x00}, 0, ""},
        {"lead-in skipped", {0x41, 0x5F, 0x42, 0x00}, 0, "B"},
        {"only the first 5F is the marker", {0x5F, 0x41, 0x5F, 0x42, 0x00}, 0, "A_B"},
        {"text ends at the first 00", {0x5F, 0x41, 0x42, 0x00, 0x43, 0x00}, 0, "AB"},
        {"bytes passed unchanged", {0x7F, 0x5F, 0xFF, 0x01, 0x00, 0x99}, 0, "\xFF\x01"},
        {"no 5F", {0x41, 0x42, 0x43, 0x00}, 6, ""},
        {"5F last", {0x41, 0x5F}, 6, ""},
        {"no 00 after the marker", {0x5F, 0x41, 0x42}, 6, ""},
        {"00 only before the marker", {0x00, 0x5F, 0x41}, 6, ""},
        {"single 5F", {0x5F}, 6, ""},
        {"empty", {}, 6, ""},
    };
    for (const ExtractCase& c : cases) {
        ExpectExtract(&ExtractTextAfterUnderscore, c);
    }
}

TEST(ExtractTextAfterMarkerTest, ReplyForms) {
    // In 43 37 37 4D 43 41 00 the try at index 1 fails on the second 0x37, and the search must
    // resume at index 2, not after it, to find the marker. Once a marker is found, a second one is
    // plain text, hence 7MC.
    const ExtractCase cases[] = {
        {"plain", {0x37, 0x4D, 0x43, 0x31, 0x32, 0x00}, 0, "12"},
        {"empty text", {0x37, 0x4D, 0x43, 0x00}, 0, ""},
        {"lead-in skipped", {0x43, 0x37, 0x37, 0x4D, 0x43, 0x41, 0x00}, 0, "A"},
        {"first marker wins", {0x37, 0x4D, 0x43, 0x37, 0x4D, 0x43, 0x00}, 0, "7MC"},
        {"marker incomplete", {0x37, 0x4D, 0x00}, 6, ""},
        {"two bytes", {0x4D, 0x43}, 6, ""},
        {"marker last", {0x41, 0x37, 0x4D, 0x43}, 6, ""},
        {"no 00 after the marker", {0x37, 0x4D, 0x43, 0x41}, 6, ""},
        {"marker bytes out of order", {0x4D, 0x37, 0x43, 0x41, 0x00}, 6, ""},
        // One byte of the marker wrong, each in turn: all three count.
        {"near miss in the first byte", {0x38, 0x4D, 0x43, 0x41, 0x00}, 6, ""},
        {"near miss in the second byte", {0x37, 0x4E, 0x43, 0x41, 0x00}, 6, ""},
        {"near miss in the third byte", {0x37, 0x4D, 0x44, 0x41, 0x00}, 6, ""},
        {"near misses before the marker", {0x37, 0x4D, 0x44, 0x38, 0x4D, 0x43, 0x37, 0x4D, 0x43, 0x41, 0x00}, 0, "A"},
        {"empty", {}, 6, ""},
    };
    for (const ExtractCase& c : cases) {
        ExpectExtract(&ExtractTextAfterMarker, c);
    }
}

TEST(ExtractTextTest, LengthLimitsTheSearch) {
    // The 00 beyond the stated length must not be found.
    const Bytes reply = {0x5F, 0x41, 0x00};
    // Both replies hold their 0x00 just past the length passed in: 2 of 3 bytes, then 4 of 5.
    uint8_t destination[8] = {};
    EXPECT_EQ(ExtractTextAfterUnderscore(reply.data(), 2, destination), 6);
    const Bytes marked = {0x37, 0x4D, 0x43, 0x41, 0x00};
    EXPECT_EQ(ExtractTextAfterMarker(marked.data(), 4, destination), 6);
    // A negative length gives the same 6 as an empty reply; read as an unsigned count it would be
    // huge.
    EXPECT_EQ(ExtractTextAfterUnderscore(reply.data(), -1, destination), 6);
    EXPECT_EQ(ExtractTextAfterMarker(marked.data(), -1, destination), 6);
}

TEST(ExtractTextTest, MissingArguments) {
    const Bytes reply = {0x5F, 0x41, 0x00};
    const Bytes marked = {0x37, 0x4D, 0x43, 0x41, 0x00};
    uint8_t destination[8] = {};
    EXPECT_EQ(ExtractTextAfterUnderscore(nullptr, 3, destination), 1);
    EXPECT_EQ(ExtractTextAfterUnderscore(reply.data(), 3, nullptr), 1);
    EXPECT_EQ(ExtractTextAfterUnderscore(nullptr, 0, destination), 1);  // before the length test
    EXPECT_EQ(ExtractTextAfterMarker(marked.data(), 5, nullptr), 1);
    // A null destination also outranks the length: with valid pointers a length of 0 would give 6.
    EXPECT_EQ(ExtractTextAfterMarker(marked.data(), 0, nullptr), 1);
    EXPECT_EQ(ExtractTextAfterMarker(nullptr, 5, destination), 1);
}

}  // namespace
}  // namespace morvane
