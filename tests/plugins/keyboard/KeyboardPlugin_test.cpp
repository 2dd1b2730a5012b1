// The keyboard plugin through the bridge: the page's show and hide scripts on the
// platform's keyboard notifications, the scroll lock and the stored accessory flag.
#include "plugins/keyboard/KeyboardPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/HostScreen.h"
#include "support/CaptureLog.h"
#include "support/RecordingScreen.h"
#include "support/bridge/TestHost.h"

using platform::Json;
using testing_support::RecordingScreen;
using testing_support::TestHost;

namespace {

// Each test gets its own TestHost with a KeyboardPlugin registered under the service name
// "Keyboard"; screen_ records what the plugin draws on that host's web view.
class KeyboardPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stored before registration, since the preference test expects the screen to hold 300 as
        // soon as registerPlugin returns.
        host_.setSetting("KeyboardHeight", "300");
        // registerPlugin takes ownership and returns a base pointer; plugin_ is a non-owning cast
        // used only to read the plugin's state.
        plugin_ = static_cast<KeyboardPlugin*>(host_.registerPlugin(
            std::make_unique<KeyboardPlugin>(host_.webView()), "KeyboardPlugin", "Keyboard"));
    }

    // Every call reuses the callback id "Keyboard1", which works because no keyboard action
    // answers; drain runs the queued command before the test looks at state or scripts.
    void call(const std::string& action, Json args) {
        host_.runBatch(Json::array({Json::array({"Keyboard1", "Keyboard", action, args})}).dump());
        host_.drain();
    }

    // Scripts the page received since the last call, joined.
    std::string pageScripts() {
        std::string all;
        for (const auto& s : host_.scriptedWebView().scripts()) all += s + "\n";
        host_.scriptedWebView().clearScripts();
        return all;
    }

    // The search resumes one character past each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    TestHost host_;
    // Declared after host_ because it is built from host_'s web view, and members initialise in
    // declaration order.
    RecordingScreen screen_{host_.webView()};
    KeyboardPlugin* plugin_ = nullptr;
};

TEST_F(KeyboardPluginTest, ShowAndHideReachThePageInOrder) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Discards whatever the page got during registration, so only the show notification's scripts
    // are checked.
    pageScripts();
    center.post(platform::kKeyboardWillShow, host_.webView(), {}, Json{{"height", 216}});
    host_.drain();
    const std::string shown = pageScripts();
    const auto visible = shown.find("hybrid.plugins.Keyboard.isVisible = true;");
    const auto first =
        shown.find("hybrid.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 216 });");
    const auto second =
        shown.find("hybrid.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': 216 });");
    // ASSERT rather than EXPECT: with a missing script the order checks below would compare npos.
    ASSERT_NE(visible, std::string::npos) << shown;
    ASSERT_NE(first, std::string::npos) << shown;
    ASSERT_NE(second, std::string::npos) << shown;
    EXPECT_LT(visible, first);
    EXPECT_LT(first, second);

    center.post(platform::kKeyboardWillHide, host_.webView());
    host_.drain();
    const std::string hidden = pageScripts();
    EXPECT_LT(hidden.find("hybrid.plugins.Keyboard.isVisible = false;"),
              hidden.find("hybrid.fireWindowEvent('native.keyboardhide');"));
    EXPECT_NE(hidden.find("hybrid.fireWindowEvent('native.hidekeyboard');"), std::string::npos);

    // Another window's keyboard is not this page's.
    int other = 0;
    // Posted with an object other than the web view, so the plugin must ignore it.
    center.post(platform::kKeyboardWillShow, &other, {}, Json{{"height", 216}});
    host_.drain();
    EXPECT_EQ(pageScripts(), "");
}

TEST_F(KeyboardPluginTest, PreferenceSetsTheOnScreenKeyboardHeight) {
    EXPECT_EQ(screen_.keyboardHeight(), 300);

    TestHost bad;
    RecordingScreen badScreen(bad.webView());
    // A negative height ends up as 0 on the screen.
    bad.setSetting("KeyboardHeight", "-5");
    bad.registerPlugin(std::make_unique<KeyboardPlugin>(bad.webView()), "KeyboardPlugin");
    EXPECT_EQ(badScreen.keyboardHeight(), 0);
}

TEST_F(KeyboardPluginTest, ScrollLockAndAccessoryFlagChangeOnlyOnNewValues) {
    pageScripts();
    call("disableScroll", Json::array({true}));
    // The second true is a repeat, so the scroll listener script is sent only once.
    call("disableScroll", Json::array({true}));
    EXPECT_TRUE(plugin_->isScrollDisabled());
    EXPECT_EQ(count(pageScripts(), "addEventListener('scroll'"), 1u);
    call("disableScroll", Json::array());  // ignored without arguments
    EXPECT_TRUE(plugin_->isScrollDisabled());
    call("disableScroll", Json::array({false}));
    EXPECT_EQ(count(pageScripts(), "removeEventListener('scroll'"), 1u);

    call("hideKeyboardAccessoryBar", Json::array({true}));
    EXPECT_TRUE(plugin_->hidesKeyboardAccessoryBar());
    call("hideKeyboardAccessoryBar", Json::array());
    EXPECT_TRUE(plugin_->hidesKeyboardAccessoryBar());
    call("hideKeyboardAccessoryBar", Json::array({false}));
    EXPECT_FALSE(plugin_->hidesKeyboardAccessoryBar());

    call("close", Json::array());
    EXPECT_NE(pageScripts().find(KeyboardPlugin::kBlurScript), std::string::npos);
    // Created before the call so it captures the plugin's log line.
    testing_support::CaptureLog log;
    call("show", Json::array());
    EXPECT_TRUE(log.contains("Showing keyboard not supported"));
    // No action answers the page.
    EXPECT_TRUE(host_.deliveredResults().empty());
}

}  // namespace
