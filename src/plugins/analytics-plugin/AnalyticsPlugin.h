// The page's way into the Pulse analytics library: it starts the library once with the
// app key and channel of the preferences "pulseappkey" and "pulsechannel", then maps
// page starts, page ends and events onto Pulse.
//
// Actions (only "isEnabled" and "shareCounts" answer the page): "init", "setDebugMode"
// (argument "1" switches Pulse's debug lines on, anything else off), "onPause",
// "onResume", "pageStart" and "pageEnd" (page name), "pageEvent" (event id), and the
// richer events of the C++ interface: "eventWithLabel" (id, label), "eventWithCount" (id,
// count, optional label), "eventWithAttributes" (id, attribute map, optional counter),
// "beginEvent" and "endEvent" (id, optional label), "setLocation" (latitude, longitude)
// for the next session record; "setEnabled" (true or false: the user's choice whether
// analytics is recorded at all, kept across starts; false also deletes what was not yet
// uploaded) and "isEnabled" (answers OK with that choice); game analytics: "startLevel",
// "finishLevel", "failLevel" (optional level), "pauseLevel", "resumeLevel" (level), "pay"
// (cash, source, coin; or cash, source, item, amount, price), "buy" and "use" (item,
// amount, price), "bonus" (coin, source; or item, amount, price, source),
// "setUserLevelId" (number); and social analytics: "shareCounts" (a list of
// {platformType, postId, usid, param}, optional topic), which answers OK with the
// share-statistics service's answer, or an error message. Arguments of the wrong type
// count as missing and the call is dropped by Pulse's own checks. Main thread.
#pragma once

#include <memory>

#include "bridge/HSPlugin.h"

class AnalyticsPlugin : public HSPlugin {
  public:
    explicit AnalyticsPlugin(platform::WebView* webView);

    // Registers the class under the name "AnalyticsPlugin".
    static void registerClass();

    void init(const HSInvokedUrlCommand& command);
    void setDebugMode(const HSInvokedUrlCommand& command);
    void onPause(const HSInvokedUrlCommand& command);
    void onResume(const HSInvokedUrlCommand& command);
    void pageStart(const HSInvokedUrlCommand& command);
    void pageEnd(const HSInvokedUrlCommand& command);
    void pageEvent(const HSInvokedUrlCommand& command);
    void eventWithLabel(const HSInvokedUrlCommand& command);
    void eventWithCount(const HSInvokedUrlCommand& command);
    void eventWithAttributes(const HSInvokedUrlCommand& command);
    void beginEvent(const HSInvokedUrlCommand& command);
    void endEvent(const HSInvokedUrlCommand& command);
    void setLocation(const HSInvokedUrlCommand& command);
    void setEnabled(const HSInvokedUrlCommand& command);
    void isEnabled(const HSInvokedUrlCommand& command);

    void startLevel(const HSInvokedUrlCommand& command);
    void finishLevel(const HSInvokedUrlCommand& command);
    void failLevel(const HSInvokedUrlCommand& command);
    void pauseLevel(const HSInvokedUrlCommand& command);
    void resumeLevel(const HSInvokedUrlCommand& command);
    void pay(const HSInvokedUrlCommand& command);
    void buy(const HSInvokedUrlCommand& command);
    void use(const HSInvokedUrlCommand& command);
    void bonus(const HSInvokedUrlCommand& command);
    void setUserLevelId(const HSInvokedUrlCommand& command);

    // The service is the collector's host ("pulsecollector"), else the configuration
    // service's ("pulseconfigserver"); the key is "pulseappkey".
    void shareCounts(const HSInvokedUrlCommand& command);

    // Whether the process-wide start has run (tests).
    static bool started();
    static void resetStartForTesting();

  private:
    // Starts Pulse at most once per process, even when that start fails.
    void startOnce();

    // Answers to the page arrive after the plugin may be gone; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
