// The page's way into the Pulse analytics library: it starts the library once with the
// app key and channel of the preferences "pulseappkey" and "pulsechannel", then maps
// page starts, page ends and events onto Pulse.
//
// Actions (none answers the page): "init", "setDebugMode" (argument "1" switches
// Pulse's debug lines on, anything else off), "onPause", "onResume", "pageStart" and
// "pageEnd" (page name), "pageEvent" (event id), and the richer events of the C++
// interface: "eventWithLabel" (id, label), "eventWithCount" (id, count, optional label),
// "eventWithAttributes" (id, attribute map, optional counter), "beginEvent" and
// "endEvent" (id, optional label). Arguments of the wrong type count as missing and the
// call is dropped by Pulse's own checks. Main thread.
#pragma once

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

    // Whether the process-wide start has run (tests).
    static bool started();
    static void resetStartForTesting();

  private:
    // Starts Pulse at most once per process, even when that start fails.
    void startOnce();
};
