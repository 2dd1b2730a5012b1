// A diagnostic plugin for tests, benchmarks and the bridge demo: it answers every call
// with its first argument.
//
// Actions: "echo" answers Ok with argument 0 as the message (any JSON value; bytes come
// back as an ArrayBuffer message); "echoLater" does the same from background work.
// Keep-callback is off. Main thread, apart from echoLater's background answer.
#pragma once

#include "bridge/HSPlugin.h"

class HSPluginResult;

class EchoPlugin : public HSPlugin {
  public:
    explicit EchoPlugin(platform::WebView* webView);

    // Registers the class under the name "EchoPlugin". Call once before a host may
    // create it.
    static void registerClass();

    void echo(const HSInvokedUrlCommand& command);
    void echoLater(const HSInvokedUrlCommand& command);

    // The answer to a command: Ok with its first argument.
    static HSPluginResult echoResult(const HSInvokedUrlCommand& command);
};
