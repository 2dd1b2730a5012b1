/*
 * Tests for HSWebViewSettings::fromPreferences, which turns config.xml preferences (or values set
 * later) into a settings value, and for HSWebViewSetup::apply, which pushes that value onto a web
 * view. A table of cases gives lower-cased preferences and an edit to the no-preferences baseline.
 * Each case compares the parsed result with the edited baseline through describe(), so a mismatch
 * prints every field. The optional fields stay unset unless a preference asks for something other
 * than the view's default. Setup writes only what the value sets, and it logs a rejected
 * background colour instead of applying it.
 */
#include "host/HSWebViewSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "host/HSSettings.h"
#include "host/HSWebViewSetup.h"
#include "platform/Json.h"
#include "support/CaptureLog.h"
#include "support/ScriptedWebView.h"

namespace {

using platform::Json;
using testing_support::CaptureLog;
using testing_support::ScriptedWebView;

// Every field, so that a case's failure shows the whole difference.
Json describe(const HSWebViewSettings& s) {
    // Unset optionals become JSON null, so "left to the web view" shows apart from an explicit
    // false or zero.
    auto optional = [](const auto& value) { return value ? Json(*value) : Json(); };
    Json colour;
    if (s.backgroundColor) {
        colour = {s.backgroundColor->red, s.backgroundColor->green, s.backgroundColor->blue,
                  s.backgroundColor->alpha};
    }
    return {{"allowFileAccessFromFileURLs", s.allowFileAccessFromFileURLs},
            {"scalesPageToFit", s.scalesPageToFit},
            {"allowInlineMediaPlayback", optional(s.allowInlineMediaPlayback)},
            {"mediaPlaybackRequiresUserAction", optional(s.mediaPlaybackRequiresUserAction)},
            {"bounces", optional(s.bounces)},
            {"decelerationRate", optional(s.decelerationRate)},
            {"keyboardDisplayRequiresUserAction", s.keyboardDisplayRequiresUserAction},
            {"suppressesIncrementalRendering", s.suppressesIncrementalRendering},
            {"gapBetweenPages", s.gapBetweenPages},
            {"pageLength", s.pageLength},
            {"paginationBreakingMode", s.paginationBreakingMode},
            {"paginationMode", s.paginationMode},
            {"inspectorEnabled", s.inspectorEnabled},
            {"backgroundColor", colour},
            {"rejectedBackgroundColor", optional(s.rejectedBackgroundColor)},
            {"captureConsole", s.captureConsole},
            {"injectPageLibrary", s.injectPageLibrary}};
}

// What a config.xml without preferences gives: the web view's own settings, but for the
// deceleration rate, which only "fast" leaves alone.
HSWebViewSettings noPreferences() {
    // Only the deceleration rate differs from a default-built value.
    HSWebViewSettings settings;
    settings.decelerationRate = "normal";
    return settings;
}

struct Case {
    const char* name;
    std::map<std::string, std::string> preferences;  // as config.xml's reader gives them
    std::function<void(HSWebViewSettings&)> expect;  // applied to noPreferences()
};

// Each case edits its own copy of the baseline. The two results are dumped with indentation so
// that a failure lists the differing fields line by line.
TEST(HSWebViewSettings, FromPreferences) {
    const Case cases[] = {
        {"no preferences", {}, [](HSWebViewSettings&) {}},
        {"viewport scale and inline media",
         {{"enableviewportscale", "true"}, {"allowinlinemediaplayback", "YES"}},
         [](HSWebViewSettings& s) {
             s.scalesPageToFit = true;
             s.allowInlineMediaPlayback = true;
         }},
        // Only the non-default answers reach the web view.
        {"media already needs a user action, inline play already off",
         {{"mediaplaybackrequiresuseraction", "true"}, {"allowinlinemediaplayback", "false"}},
         [](HSWebViewSettings&) {}},
        {"media may start by itself",
         {{"mediaplaybackrequiresuseraction", "0"}},
         [](HSWebViewSettings& s) { s.mediaPlaybackRequiresUserAction = false; }},
        // The platform's reading of text: white space, a sign and zeros, then Y/T/1-9.
        {"overscroll disallowed, read as the platform reads text",
         {{"disallowoverscroll", " +0yes"}, {"uiwebviewdecelerationspeed", "fast"}},
         [](HSWebViewSettings& s) {
             // " +0yes" counts as true: the space, the sign and the zero are skipped, and "y"
             // decides. DisallowOverscroll true then turns bounces off. The exact text "fast"
             // clears the deceleration rate.
             s.bounces = false;
             s.decelerationRate.reset();
         }},
        {"DisallowOverscroll decides over UIWebViewBounce",
         {{"disallowoverscroll", "false"}, {"uiwebviewbounce", "false"}},
         [](HSWebViewSettings&) {}},
        {"UIWebViewBounce read only without DisallowOverscroll",
         {{"uiwebviewbounce", "false"}},
         [](HSWebViewSettings& s) { s.bounces = false; }},
        {"deceleration \"fast\" only as written",
         {{"uiwebviewdecelerationspeed", "Fast"}},
         [](HSWebViewSettings&) {}},
        {"keyboard, rendering and inspector",
         {{"keyboarddisplayrequiresuseraction", "no"},
          {"suppressesincrementalrendering", "t"},
          {"inspectorenabled", "1"}},
         [](HSWebViewSettings& s) {
             s.keyboardDisplayRequiresUserAction = false;
             s.suppressesIncrementalRendering = true;
             s.inspectorEnabled = true;
         }},
        {"pagination by name in any letter case, numbers by their leading digits",
         {{"paginationmode", "TopToBottom"},
          {"paginationbreakingmode", "COLUMN"},
          {"gapbetweenpages", "12.5px"},
          {"pagelength", "x"}},
         [](HSWebViewSettings& s) {
             // "TopToBottom" and "COLUMN" match their lists in any letter case. "12.5px" reads its
             // leading 12.5. "x" has no leading digits, so pageLength keeps its default.
             s.paginationMode = 2;
             s.paginationBreakingMode = 1;
             s.gapBetweenPages = 12.5;
         }},
        {"pagination names outside the lists",
         {{"paginationmode", "sideways"}, {"paginationbreakingmode", "page"}},
         [](HSWebViewSettings&) {}},
        {"a background colour with alpha",
         {{"backgroundcolor", " #00000080 "}},
         [](HSWebViewSettings& s) {
             // Surrounding spaces are trimmed. The last two hex digits give alpha, 0x80/255, about
             // 0.502, and the colour parts read 0.
             s.backgroundColor = platform::Color{0, 0, 0, 0x80 / 255.0};
         }},
        {"a background that is not a colour is kept for the report",
         {{"backgroundcolor", "black"}},
         [](HSWebViewSettings& s) { s.rejectedBackgroundColor = "black"; }},
        {"console capture and page library switched off",
         {{"consolelog", "false"}, {"injectpagelibrary", "no"}},
         [](HSWebViewSettings& s) {
             s.captureConsole = false;
             s.injectPageLibrary = false;
         }},
    };
    for (const auto& c : cases) {
        HSWebViewSettings expected = noPreferences();
        c.expect(expected);
        // The case's preference map is the only input, so any field the expectation leaves alone
        // must come out at its baseline.
        const auto actual = HSWebViewSettings::fromPreferences(HSSettings(c.preferences));
        EXPECT_EQ(describe(actual).dump(1), describe(expected).dump(1)) << c.name;
    }
}

// Values set after config.xml was read (by the host or a test) count too, whatever their
// type and the letter case of their key.
TEST(HSWebViewSettings, ReadsTypedValuesUnderAnyKeyCase) {
    HSSettings settings;
    // The keys are mixed-case and the values typed: a bool, the int 0 read as false, a double kept
    // as 3.5. The int 42 is not a colour and is kept as the text "42".
    settings.setSetting(true, "EnableViewportScale");
    settings.setSetting(0, "KeyboardDisplayRequiresUserAction");
    settings.setSetting(3.5, "PageLength");
    settings.setSetting(42, "BackgroundColor");
    const auto s = HSWebViewSettings::fromPreferences(settings);
    EXPECT_TRUE(s.scalesPageToFit);
    EXPECT_FALSE(s.keyboardDisplayRequiresUserAction);
    EXPECT_EQ(s.pageLength, 3.5);
    EXPECT_EQ(s.rejectedBackgroundColor, "42");
}

// The thin piece: what the value says reaches the view, and nothing it leaves open.
TEST(HSWebViewSettings, SetupAppliesTheValueToAWebView) {
    HSWebViewSettings settings;
    ScriptedWebView view;
    HSWebViewSetup::apply(settings, view);
    // A default value writes these nine keys. The optional fields are absent rather than null, and
    // no background colour is set.
    EXPECT_EQ(view.settings(), Json({{"AllowFileAccessFromFileURLs", true},
                                     {"ScalesPageToFit", false},
                                     {"KeyboardDisplayRequiresUserAction", true},
                                     {"SuppressesIncrementalRendering", false},
                                     {"GapBetweenPages", 0.0},
                                     {"PageLength", 0.0},
                                     {"PaginationBreakingMode", 0},
                                     {"PaginationMode", 0},
                                     {"InspectorEnabled", false}}));
    EXPECT_FALSE(view.backgroundColor());

    settings.allowInlineMediaPlayback = true;
    settings.mediaPlaybackRequiresUserAction = false;
    settings.bounces = false;
    settings.decelerationRate = "normal";
    settings.rejectedBackgroundColor = "black";
    // The log is created before apply so it catches the rejected colour's message. The view still
    // gets no colour.
    CaptureLog log;
    ScriptedWebView second;
    HSWebViewSetup::apply(settings, second);
    EXPECT_EQ(second.settings()["AllowInlineMediaPlayback"], true);
    EXPECT_EQ(second.settings()["MediaPlaybackRequiresUserAction"], false);
    EXPECT_EQ(second.settings()["Bounces"], false);
    EXPECT_EQ(second.settings()["DecelerationRate"], "normal");
    EXPECT_FALSE(second.backgroundColor());
    EXPECT_TRUE(log.contains(
        "BackgroundColor 'black' is not a colour (#rrggbb or #rrggbbaa); the page's own "
        "background stays."));
}

}  // namespace
