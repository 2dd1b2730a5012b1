/*
 * Implements a bridge plugin with two actions: the constructor maps each action name to a member
 * function, registerClass makes the class known to the shared registry by name, and each action
 * answers through the command delegate under the command's own callback id.
 */
#include "GreeterPlugin.h"

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSInvokedUrlCommand.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"

GreeterPlugin::GreeterPlugin(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("greet", &GreeterPlugin::greet);
    registerAction("add", &GreeterPlugin::add);
}

void GreeterPlugin::registerClass() {
    HSPluginRegistry::shared().registerClass<GreeterPlugin>("GreeterPlugin");
}

void GreeterPlugin::greet(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    // Without a delegate no result can be sent, so the action returns without answering.
    if (!delegate) return;
    const platform::Json& args = command.arguments();
    if (args.empty() || !args[0].is_string()) {
        delegate->sendPluginResult(
            HSPluginResult(HSPluginResultStatus::Error, "greet needs a name"),
            command.callbackId());
        return;
    }
    delegate->sendPluginResult(
        HSPluginResult(HSPluginResultStatus::Ok, "Hello, " + args[0].get<std::string>() + "!"),
        command.callbackId());
}

void GreeterPlugin::add(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    // The lambda captures the delegate pointer and a copy of the command by value, because it runs
    // after add has returned.
    delegate->runInBackground([delegate, command] {
        double sum = 0;
        for (const auto& value : command.arguments()) {
            // The first non-number sends one error and ends the work, so no Ok result follows it.
            // Example: [2, 3.5] answers 5.5, and no arguments at all answers 0.
            if (!value.is_number()) {
                delegate->sendPluginResult(
                    HSPluginResult(HSPluginResultStatus::Error, "add takes numbers only"),
                    command.callbackId());
                return;
            }
            sum += value.get<double>();
        }
        delegate->sendPluginResult(HSPluginResult(HSPluginResultStatus::Ok, sum),
                                   command.callbackId());
    });
}
