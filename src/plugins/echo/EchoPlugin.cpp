/*
 * Echoes a call's first argument back to the page, either at once or from background work.
 */
#include "plugins/echo/EchoPlugin.h"

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"

EchoPlugin::EchoPlugin(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("echo", &EchoPlugin::echo);
    registerAction("echoLater", &EchoPlugin::echoLater);
}

void EchoPlugin::registerClass() {
    HSPluginRegistry::shared().registerClass<EchoPlugin>("EchoPlugin");
}

HSPluginResult EchoPlugin::echoResult(const HSInvokedUrlCommand& command) {
    const platform::Json& args = command.arguments();
    // Binary data goes back as an ArrayBuffer result. Any other first argument is returned as it
    // is, and a call with no arguments answers Ok with null.
    if (!args.empty() && args[0].is_binary()) {
        return HSPluginResult::resultWithStatusMessageAsArrayBuffer(HSPluginResultStatus::Ok,
                                                                    args[0].get_binary());
    }
    return HSPluginResult(HSPluginResultStatus::Ok, args.empty() ? platform::Json() : args[0]);
}

void EchoPlugin::echo(const HSInvokedUrlCommand& command) {
    if (HSCommandDelegate* delegate = commandDelegate()) {
        delegate->sendPluginResult(echoResult(command), command.callbackId());
    }
}

void EchoPlugin::echoLater(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    // The closure holds its own copy of the command, so the background answer does not depend on
    // the caller's command still existing.
    delegate->runInBackground([delegate, command] {
        delegate->sendPluginResult(echoResult(command), command.callbackId());
    });
}
