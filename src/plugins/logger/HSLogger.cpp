/*
 * Sends the page's log lines to the platform log. The level "LOG" writes only the message. Any
 * other level, even a non-string one, is put in front of the message.
 */
#include "plugins/logger/HSLogger.h"

#include "bridge/HSPluginRegistry.h"
#include "platform/Log.h"

HSLogger::HSLogger(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("logLevel", &HSLogger::logLevel);
}

void HSLogger::registerClass() {
    HSPluginRegistry::shared().registerClass<HSLogger>("HSLogger");
}

void HSLogger::logLevel(const HSInvokedUrlCommand& command) {
    const platform::Json level = command.argumentAtIndex(0);
    const platform::Json message = command.argumentAtIndex(1);
    // The match is exact, so "log" or "Log" still gets the prefix.
    if (level.is_string() && level.get<std::string>() == "LOG") {
        platform::logf("%@", message);
    } else {
        platform::logf("%@: %@", level, message);
    }
}
