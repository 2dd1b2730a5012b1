// A plugin of our own, the service "Greeter" of the page module www/greeter.js.
//
// Actions: "greet" answers "Hello, <name>!" for its first argument (a text); "add" answers
// the sum of its arguments (numbers), worked out in the background. Any other argument
// gets an error result with a message. Main thread, apart from add's background work.
#pragma once

#include "bridge/HSPlugin.h"

class GreeterPlugin : public HSPlugin {
  public:
    explicit GreeterPlugin(platform::WebView* webView);

    // Registers the class under the name "GreeterPlugin" (config.xml's native-class).
    static void registerClass();

    void greet(const HSInvokedUrlCommand& command);
    void add(const HSInvokedUrlCommand& command);
};
