#include <gtest/gtest.h>

#include "ui/CEventHub.h"

namespace morvane::ui {
namespace {

using std::chrono::milliseconds;

TEST(EventHub, AStreamGetsEveryEventInOrderAsTheStreamsText) {
    CEventHub hub(2, 10);
    std::unique_ptr<CEventStream> stream = hub.Open();
    ASSERT_TRUE(stream);
    hub.Publish("progress", "{\"percent\":10}");
    hub.Publish("result", "{\"verdict\":\"pass\"}");
    EXPECT_EQ(stream->Next(milliseconds(0)),
              "retry: 2000\n\nevent: progress\ndata: {\"percent\":10}\n\n"
              "event: result\ndata: {\"verdict\":\"pass\"}\n\n");
    // Nothing new: an empty answer, time for a keep-alive.
    EXPECT_EQ(stream->Next(milliseconds(0)), "");
}

TEST(EventHub, AReaderThatFellBehindIsResetAndLetGo) {
    CEventHub hub(2, 3);
    std::unique_ptr<CEventStream> slow = hub.Open();
    slow->Next(milliseconds(0));
    for (int i = 0; i < 5; ++i) hub.Publish("progress", "{}");
    // Only the reset is left of what it missed, then the stream is over.
    EXPECT_EQ(slow->Next(milliseconds(0)), "event: reset\ndata: {}\n\n");
    EXPECT_EQ(slow->Next(milliseconds(0)), std::nullopt);
}

TEST(EventHub, OpensAtMostItsStreamsAndClosesThemAll) {
    CEventHub hub(2, 10);
    std::unique_ptr<CEventStream> first = hub.Open();
    std::unique_ptr<CEventStream> second = hub.Open();
    EXPECT_FALSE(hub.Open());
    second.reset();
    EXPECT_EQ(hub.OpenStreams(), 1u);
    std::unique_ptr<CEventStream> third = hub.Open();
    ASSERT_TRUE(third);
    first->Next(milliseconds(0));
    hub.Close();
    // A closed hub wakes its readers at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(first->Next(std::chrono::seconds(30)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(hub.Open());
}

}  // namespace
}  // namespace morvane::ui
