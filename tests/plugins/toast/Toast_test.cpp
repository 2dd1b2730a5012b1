// The toast plugin through the bridge, drawing on a recording screen: option checks,
// placement, fading in and out, one notice at a time.
#include "plugins/toast/Toast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/MainLoop.h"
#include "plugins/toast/ToastView.h"
#include "support/CaptureLog.h"
#include "support/RecordingScreen.h"
#include "support/bridge/TestHost.h"

using platform::Json;
using testing_support::CaptureLog;
using testing_support::RecordingScreen;
using testing_support::TestHost;

namespace {

// Each test gets its own host and recording screen, and SetUp registers the Toast plugin under the
// service name the batches call, so no plugin state is shared through the host.
class ToastTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.registerPlugin(std::make_unique<Toast>(host_.webView()), "Toast", "Toast");
    }
    // The current notice is held by ToastView, not by the fixture, so it is hidden and its
    // fade-out finished here to keep it from leaking into the next test.
    void TearDown() override {
        ToastView::hideToast();
        screen_.finishAnimations();
    }

    // Calls show with the options and answers with the one delivered result.
    testing_support::DeliveredResult show(const Json& options) {
        // Counting beforehand lets the check demand exactly one new result from this call, not
        // just a non-empty list.
        const std::size_t before = host_.deliveredResults().size();
        // A batch is a JSON array of calls, each an id, a service, an action and an argument
        // array; here the options object is the only argument.
        host_.runBatch(
            Json::array({Json::array({"Toast1", "Toast", "show", Json::array({options})})}).dump());
        // Draining runs the queued work so that the result has been delivered before it is read.
        host_.drain();
        const auto results = host_.deliveredResults();
        EXPECT_EQ(results.size(), before + 1);
        return results.back();
    }

    TestHost host_;
    // Members initialize in declaration order, so host_ must stay above screen_, which takes
    // host_'s web view.
    RecordingScreen screen_{host_.webView()};
};

// The position is checked first, so "middle" with "forever" reports the position error. Matching
// is case-sensitive: "Top" and "Short" fail. Status 1 is success and 9 is failure.
TEST_F(ToastTest, ChecksPositionBeforeDuration) {
    struct Case {
        const char* position;
        const char* duration;
        int status;
        std::string message;
    } cases[] = {
        {"top", "short", 1, ""},
        {"center", "long", 1, ""},
        {"bottom", "short", 1, ""},
        {"middle", "short", 9, Toast::kInvalidPosition},
        {"middle", "forever", 9, Toast::kInvalidPosition},
        {"Top", "short", 9, Toast::kInvalidPosition},
        {"top", "Short", 9, Toast::kInvalidDuration},
        {"top", "", 9, Toast::kInvalidDuration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.position) + "/" + c.duration);
        const auto result =
            show({{"message", "Hello"}, {"duration", c.duration}, {"position", c.position}});
        EXPECT_EQ(result.status, c.status);
        // Successful calls carry no message worth comparing, so only failures check it.
        if (c.status != 1) {
            EXPECT_EQ(result.message, c.message);
        }
    }
    // Options that are not an object are a missing position.
    EXPECT_EQ(show("top").message, Toast::kInvalidPosition);
}

TEST_F(ToastTest, PlacesTheBoxByPositionAndShift) {
    // "Hi": 14 x 16 points of text, so the box is 46 x 40 in an 800 x 600 view.
    struct Case {
        const char* position;
        double addPixelsY;
        double centerY;
    } cases[] = {
        {"top", 0, 20 + 12 + 20},          {"center", 0, 300},
        {"bottom", 0, 600 - 20 - 12 - 20}, {"bottom", -40, 600 - 20 - 12 - 20 - 40},
        {"top", 7.9, 20 + 12 + 20 + 7},
    };
    // Worked numbers: top gives centre y 52, and bottom mirrors it at 600 - 52 = 548. A shift of
    // -40 moves it up to 508, and 7.9 moves top only to 59, so the shift is cut to whole points.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        show({{"message", "Hi"},
              {"duration", "short"},
              {"position", c.position},
              {"addPixelsY", c.addPixelsY}});
        ASSERT_EQ(screen_.countOf("notice"), 1u);
        const auto* notice = screen_.firstOf("notice");
        EXPECT_DOUBLE_EQ(notice->frame.width, 46);
        EXPECT_DOUBLE_EQ(notice->frame.height, 40);
        EXPECT_DOUBLE_EQ(notice->frame.center().x, 400);
        EXPECT_DOUBLE_EQ(notice->frame.center().y, c.centerY);
        // Each case is cleared before the next so that countOf sees only its own notice.
        ToastView::hideToast();
        screen_.finishAnimations();
    }

    // Called directly, "TOP" still gives 52, and an {x, y} object's y of 20 is used as given, with
    // the shift of 5 not added. Unknown text such as "left" logs a warning and falls back to the
    // bottom centre, 548.
    ToastView view(screen_);
    EXPECT_DOUBLE_EQ(view.centerPointForPosition("TOP", {46, 40}, 0).y, 52);
    EXPECT_DOUBLE_EQ(view.centerPointForPosition(Json{{"x", 10}, {"y", 20}}, {46, 40}, 5).y, 20);
    CaptureLog log;
    EXPECT_DOUBLE_EQ(view.centerPointForPosition("left", {46, 40}, 0).y, 548);
    EXPECT_TRUE(log.contains("Warning: Invalid position for toast."));
}

TEST_F(ToastTest, FadesInThenOutWhenTappedAndOneNoticeAtATime) {
    show({{"message", "First"}, {"duration", "long"}, {"position", "top"}});
    // A new notice starts invisible and fades to 0.8 over 0.3 seconds with ease-out, and it takes
    // input so that a tap can reach it.
    const auto first = screen_.items().begin()->first;
    const auto* item = screen_.item(first);
    EXPECT_EQ(item->opacity, 0);
    EXPECT_TRUE(item->animating);
    EXPECT_EQ(item->target, 0.8);
    EXPECT_EQ(item->seconds, 0.3);
    EXPECT_EQ(item->curve, platform::AnimationCurve::EaseOut);
    EXPECT_TRUE(item->blocksInput);
    screen_.finishAnimations();
    EXPECT_EQ(screen_.item(first)->opacity, 0.8);

    // A second notice replaces the first, which fades out and goes.
    show({{"message", "Second"}, {"duration", "long"}, {"position", "bottom"}});
    // The replaced notice fades back to 0 with ease-in before it is removed.
    EXPECT_EQ(screen_.item(first)->target, 0);
    EXPECT_EQ(screen_.item(first)->curve, platform::AnimationCurve::EaseIn);
    screen_.finishAnimations();
    ASSERT_EQ(screen_.countOf("notice"), 1u);
    EXPECT_EQ(screen_.firstOf("notice")->notice.message, "Second");

    // A tap ends it before its time.
    screen_.tap(screen_.items().begin()->first);
    screen_.finishAnimations();
    EXPECT_EQ(screen_.countOf("notice"), 0u);
    EXPECT_FALSE(ToastView::hasCurrentToast());

    // hide with nothing shown still answers Ok.
    host_.runBatch(R"([["Toast2","Toast","hide",[]]])");
    host_.drain();
    EXPECT_EQ(host_.deliveredResults().back().status, 1);
}

TEST_F(ToastTest, TimerEndsTheNotice) {
    show({{"message", "Soon gone"}, {"duration", "short"}, {"position", "center"}});
    screen_.finishAnimations();
    // Finishing animations inside the polled condition lets the timer's fade-out complete and
    // remove the notice. runUntil reports whether that happened within the limit of 10.
    const bool gone = platform::MainLoop::runUntil(
        [&] {
            screen_.finishAnimations();
            return screen_.countOf("notice") == 0;
        },
        10);
    EXPECT_TRUE(gone);
}

TEST_F(ToastTest, LongAndEmptyMessages) {
    show({{"message", std::string(10000, 'x')}, {"duration", "short"}, {"position", "top"}});
    const auto* notice = screen_.firstOf("notice");
    ASSERT_NE(notice, nullptr);
    // Long text is held to 80% of the view each way, and the box may add at most 24 points of
    // height to that.
    EXPECT_LE(notice->notice.messageFrame.width, 800 * 0.8);
    EXPECT_LE(notice->notice.messageFrame.height, 600 * 0.8);
    EXPECT_LE(notice->frame.height, 600 * 0.8 + 24);
    ToastView::hideToast();
    screen_.finishAnimations();

    // Nothing to show: the call still succeeds and nothing is drawn.
    EXPECT_EQ(show({{"message", ""}, {"duration", "short"}, {"position", "top"}}).status, 1);
    EXPECT_EQ(screen_.countOf("notice"), 0u);
}

}  // namespace
