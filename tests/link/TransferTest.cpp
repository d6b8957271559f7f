/*
 * Runs SendBytes and ReceiveReply against a scripted port and checks their results, byte counts,
 * pauses and reply buffer. A test first queues on CFakePort the port calls it expects, in order,
 * with the status and count each one answers; then it runs the transfer on the engine's object and
 * ends with VerifyDone. A send checks the port once and then writes until the whole input is
 * accepted or a limit is reached. A receive gathers reads into the object's reply buffer until the
 * reply ends.
 */
#include "link/Transfer.h"

#include <gtest/gtest.h>

#include "support/Engine.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

class TransferTest : public ::testing::Test {
protected:
    CFakePort port;
    // Declared after port, since members are built in that order and the engine is given the
    // port's table.
    CEngine engine{port.Table()};
    // Holds the length of each pause in milliseconds, so a test can compare both how many there
    // were and how long they were.
    CPauseRecorder pauses;

    int32_t Send(const Bytes& bytes, uint32_t* written) {
        return SendBytes(engine.Object(), bytes.data(), static_cast<uint32_t>(bytes.size()), written);
    }
    // An emptied reply, a null buffer with length 0, comes out as empty Bytes.
    Bytes Reply() const {
        const CDeviceTest& object = engine.Object();
        return Bytes(object.replyBuffer, object.replyBuffer + object.replyLength);
    }
};

// Each byte equals its own offset, so a write that resumes at the wrong place shows up in the
// comparison.
const Bytes kTen = FromHex("00 01 02 03 04 05 06 07 08 09");

TEST_F(TransferTest, MissingArgumentsCallNothing) {
    // An arbitrary start value: a refused call must leave the caller's count as it was.
    uint32_t written = 77;
    EXPECT_EQ(SendBytes(engine.Object(), nullptr, 3, &written), MORVANE_RESULT_NULL_ARGUMENT);
    EXPECT_EQ(SendBytes(engine.Object(), kTen.data(), 0, &written), MORVANE_RESULT_NULL_ARGUMENT);
    EXPECT_EQ(SendBytes(engine.Object(), kTen.data(), 3, nullptr), MORVANE_RESULT_NULL_ARGUMENT);
    // With the arguments in order, a missing port table alone is enough for both operations to
    // refuse.
    engine.Object().portTable = nullptr;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_NULL_ARGUMENT);
    EXPECT_EQ(ReceiveReply(engine.Object()), MORVANE_RESULT_NULL_ARGUMENT);
    engine.Object().portTable = port.Table();
    EXPECT_EQ(written, 77u);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(TransferTest, WholeWriteAtOnce) {
    port.ExpectCheck().ExpectWrite(kTen);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(written, 10u);
    port.VerifyDone();
}

// The writes offer 10, 7, 4 and 1 bytes. The port claims 3 for the last one too, so the count
// passes the size and ends at 12. The loop must therefore stop at or above the size: waiting for
// equality would miss the end, and an unsigned remainder would wrap.
TEST_F(TransferTest, ShortWritesContinueWithoutPause) {
    port.ExpectCheck()
        .ExpectWrite(kTen, MORVANE_PORT_OK, 3)
        .ExpectWrite(Bytes(kTen.begin() + 3, kTen.end()), MORVANE_PORT_OK, 3)
        .ExpectWrite(Bytes(kTen.begin() + 6, kTen.end()), MORVANE_PORT_OK, 3)
        .ExpectWrite(Bytes(kTen.begin() + 9, kTen.end()), MORVANE_PORT_OK, 3);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(written, 12u) << "the sum of the counts the port reported";
    EXPECT_TRUE(pauses.pauses.empty());
    port.VerifyDone();
}

struct BusyCase {
    // Also the last part of the gtest name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // An accepted count of -1 stands for all the bytes offered in that write.
    std::vector<std::pair<uint32_t, int64_t>> writes;  // status, accepted
    int32_t result;
    // How many pauses of 500 ms are expected.
    size_t pauses;
};

// gtest finds this by argument lookup and prints the case's name in messages instead of its raw
// bytes.
void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.name; }

class BusyTest : public TransferTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyTest, PausesAndRetries) {
    const BusyCase& c = GetParam();
    port.ExpectCheck();
    // The empty byte list leaves the content unchecked; these cases are about statuses and counts.
    for (const auto& [status, accepted] : c.writes) port.ExpectWrite({}, status, accepted);
    uint32_t written = 99;
    EXPECT_EQ(Send(kTen, &written), c.result);
    EXPECT_EQ(pauses.pauses, std::vector<uint32_t>(c.pauses, 500u));
    if (c.result != MORVANE_RESULT_SUCCESS) {
        // A failed send does not touch the caller's count, even when part was accepted, as in
        // OtherStatusEndsAtOnce, where the port took 2 bytes first.
        EXPECT_EQ(written, 99u);
    }
    port.VerifyDone();
}

constexpr uint32_t kOk = MORVANE_PORT_OK;
constexpr uint32_t kBusy = MORVANE_PORT_BUSY;

// Five busy answers in a row are each followed by a pause; a sixth ends the send with -50 and no
// pause of its own. A successful write that takes bytes starts the busy run again, so 5 + 5 pauses
// are allowed in SuccessRestartsTheRun. When a busy write covers everything there is nothing left
// to wait for, hence no pause.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusyTest,
    ::testing::Values(
        BusyCase{"FiveBusyThenAll", {{kBusy, 0}, {kBusy, 0}, {kBusy, 0}, {kBusy, 0}, {kBusy, 0}, {kOk, -1}}, 1, 5},
        BusyCase{"SixBusyInARow", {{kBusy, 0}, {kBusy, 0}, {kBusy, 0}, {kBusy, 0}, {kBusy, 0}, {kBusy, 0}}, -50, 5},
        BusyCase{"BusyCoveringAll", {{kBusy, -1}}, 1, 0}, BusyCase{"BusyTakingSome", {{kBusy, 4}, {kOk, -1}}, 1, 1},
        BusyCase{"SuccessRestartsTheRun",
                 {{kBusy, 0},
                  {kBusy, 0},
                  {kBusy, 0},
                  {kBusy, 0},
                  {kBusy, 0},
                  {kOk, 1},
                  {kBusy, 0},
                  {kBusy, 0},
                  {kBusy, 0},
                  {kBusy, 0},
                  {kBusy, 0},
                  {kOk, -1}},
                 1,
                 10},
        BusyCase{"OtherStatusEndsAtOnce", {{kBusy, 2}, {MORVANE_PORT_ERROR_9, 0}}, -50, 1},
        BusyCase{"FailedStatus", {{MORVANE_PORT_FAILED_2, 0}}, -60, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, ExpectedBytesFollowTheAcceptedCount) {
    // A busy status can come with accepted bytes: 4 are taken here, so the retry must start at
    // offset 4, or the printer would get them twice.
    port.ExpectCheck().ExpectWrite(kTen, kBusy, 4).ExpectWrite(Bytes(kTen.begin() + 4, kTen.end()));
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(written, 10u);
    port.VerifyDone();
}

// A port that answers success and takes nothing: the tenth such write in a
// row ends the transfer, each one before it followed by a 100 ms pause.
TEST_F(TransferTest, StalledWritesEndWithinABound) {
    port.ExpectCheck();
    for (int i = 0; i < 10; ++i) port.ExpectWrite({}, kOk, 0);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_PORT_ERROR);
    EXPECT_EQ(pauses.pauses, std::vector<uint32_t>(9, 100u));
    port.VerifyDone();
}

TEST_F(TransferTest, AcceptedBytesResetTheStalledRun) {
    port.ExpectCheck();
    for (int i = 0; i < 9; ++i) port.ExpectWrite({}, kOk, 0);
    // One accepted byte between two runs of nine empty writes. Without a reset, the first empty
    // write after it would be the tenth and end the send.
    port.ExpectWrite({}, kOk, 1);
    for (int i = 0; i < 9; ++i) port.ExpectWrite({}, kOk, 0);
    port.ExpectWrite({}, kOk, -1);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(pauses.pauses, std::vector<uint32_t>(18, 100u));
    port.VerifyDone();
}

// A busy write that takes bytes is progress too: the stalled run starts
// again after it.
TEST_F(TransferTest, ABusyWriteThatTakesBytesResetsTheStalledRun) {
    port.ExpectCheck();
    for (int i = 0; i < 9; ++i) port.ExpectWrite({}, kOk, 0);
    port.ExpectWrite({}, kBusy, 1);
    for (int i = 0; i < 9; ++i) port.ExpectWrite({}, kOk, 0);
    port.ExpectWrite({}, kOk, -1);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(written, 10u);
    // The busy write took a byte and is still followed by its own 500 ms pause, between the two
    // runs of nine.
    std::vector<uint32_t> expected(9, 100u);
    expected.push_back(500);
    expected.insert(expected.end(), 9, 100u);
    EXPECT_EQ(pauses.pauses, expected);
    port.VerifyDone();
}

// Busy and stalled writes keep their own pauses and their own counts.
TEST_F(TransferTest, BusyAndStalledWritesPauseEachTheirOwnLength) {
    port.ExpectCheck();
    // The last busy write takes 2 bytes and the final write the other 8, which makes the 10
    // counted below.
    port.ExpectWrite({}, kOk, 0).ExpectWrite({}, kBusy, 0).ExpectWrite({}, kOk, 0).ExpectWrite({}, kBusy, 2);
    port.ExpectWrite({}, kOk, -1);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(pauses.pauses, (std::vector<uint32_t>{100, 500, 100, 500}));
    port.VerifyDone();
}

TEST_F(TransferTest, CheckPortFailureWritesNothing) {
    port.ExpectCheck(MORVANE_PORT_FAILED_1);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), -60);
    // The check comes before the first byte, and its failure gives the same -60 as a failed write.
    EXPECT_EQ(port.CallCount(PortEntry::Write), 0u);
    port.VerifyDone();
}

TEST_F(TransferTest, PortReadyZeroStopsBothOperations) {
    port.SetPortReady(false);
    uint32_t written = 0;
    EXPECT_EQ(Send(kTen, &written), MORVANE_RESULT_PORT_UNUSABLE);
    port.SetPortReady(true);
    // Fills the reply buffer first, so that finding it empty after the refused receive shows a
    // real change.
    port.ExpectRead(FromHex("41 00"));
    ASSERT_EQ(ReceiveReply(engine.Object()), MORVANE_RESULT_SUCCESS);
    port.SetPortReady(false);
    EXPECT_EQ(ReceiveReply(engine.Object()), MORVANE_RESULT_PORT_UNUSABLE);
    EXPECT_EQ(engine.Object().replyBuffer, nullptr) << "the reply buffer is emptied all the same";
    EXPECT_EQ(engine.Object().replyLength, 0u);
    // The one call is the successful read. Neither refused operation reached the port, not even
    // for its check.
    EXPECT_EQ(port.Calls().size(), 1u);
    port.VerifyDone();
}

// One answer of the port to a read. Data may come with a status other than success, as in
// NoDataAfterBytesEndsTheReply.
struct ReadStep {
    uint32_t status;
    Bytes data;
};

struct ReplyCase {
    const char* name;
    std::vector<ReadStep> reads;
    int32_t result;
    // Checked for failures too: in PortError the byte read before the error stays counted.
    size_t replyLength;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReplyTest : public TransferTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, GathersOneReply) {
    const ReplyCase& c = GetParam();
    Bytes expected;
    for (const ReadStep& read : c.reads) {
        port.ExpectRead(read.data, read.status);
        expected.insert(expected.end(), read.data.begin(), read.data.end());
    }
    EXPECT_EQ(ReceiveReply(engine.Object()), c.result);
    EXPECT_EQ(engine.Object().replyLength, c.replyLength);
    // Content is compared only on success; for a failed reply the result and the length are the
    // whole check.
    if (c.result == MORVANE_RESULT_SUCCESS) {
        EXPECT_EQ(Hex(Reply()), Hex(expected));
    }
    port.VerifyDone();
}

constexpr uint32_t kNoData = MORVANE_PORT_NO_DATA;
// Fills one read's area of 128 bytes and holds no NUL, so the reply goes on with another read.
const Bytes k128(128, 0x41);

std::vector<ReadStep> Repeat(size_t n, ReadStep step) { return std::vector<ReadStep>(n, step); }

// A reply ends at a read whose last byte is NUL; a NUL further inside does not end it. Reads
// without data are repeated, but no reply takes more than 16 reads: full ones give 16 * 128 = 2048
// bytes and success, empty ones give -64. An empty read with a success status ends the reply at
// once, and so does the no-data status once bytes have arrived.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTest,
    ::testing::Values(ReplyCase{"OneReadEndingInNul", {{kOk, FromHex("41 42 43 00")}}, 1, 4},
                      ReplyCase{"SplitReply", {{kOk, k128}, {kOk, FromHex("01 02 03 04 00")}}, 1, 133},
                      ReplyCase{"NulInsideAReadGoesOn", {{kOk, FromHex("41 00 42")}, {kOk, FromHex("43 00")}}, 1, 5},
                      ReplyCase{"EmptySuccessfulRead", {{kOk, {}}}, -64, 0},
                      ReplyCase{"SixteenEmptyReads", Repeat(16, {kNoData, {}}), -64, 0},
                      ReplyCase{
                          "LateReply", {{kNoData, {}}, {kNoData, {}}, {kNoData, {}}, {kOk, FromHex("58 00")}}, 1, 2},
                      ReplyCase{"NoDataAfterBytesEndsTheReply", {{kNoData, FromHex("41 42")}}, 1, 2},
                      ReplyCase{"SixteenFullReads", Repeat(16, {kOk, k128}), 1, 2048},
                      ReplyCase{"PortError", {{kOk, FromHex("41")}, {MORVANE_PORT_ERROR_5, {}}}, -50, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, OverlongCountIsCappedAtTheArea) {
    PortStep step{PortEntry::Read, kOk};
    step.data = Bytes(128, 0x41);
    // The port claims far more than the 128 bytes it was given room for. Taken at its word, the
    // receive would copy memory beyond the area; capped, the reply is 128 bytes plus the closing
    // NUL, 129 in all.
    step.count = 100000;
    port.Expect(step).ExpectRead(FromHex("00"));
    EXPECT_EQ(ReceiveReply(engine.Object()), MORVANE_RESULT_SUCCESS);
    EXPECT_EQ(engine.Object().replyLength, 129u);
    port.VerifyDone();
}

}  // namespace
}  // namespace morvane::test
