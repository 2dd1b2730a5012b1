#include "plugins/analytics-plugin/AnalyticsPlugin.h"

#include <atomic>
#include <optional>

#include "analytics/api/Pulse.h"
#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "platform/Log.h"

using platform::Json;

namespace {

std::atomic<bool> gStarted{false};

const Json* argument(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json& args = command.arguments();
    return args.is_array() && index < args.size() ? &args[index] : nullptr;
}

// A text argument; anything else counts as missing.
std::string text(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json* a = argument(command, index);
    return a && a->is_string() ? a->get<std::string>() : std::string();
}

std::optional<std::int64_t> integer(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json* a = argument(command, index);
    if (!a || !a->is_number()) return std::nullopt;
    const double d = a->get<double>();
    if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<std::string> setting(const Json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

AnalyticsPlugin::AnalyticsPlugin(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("init", &AnalyticsPlugin::init);
    registerAction("setDebugMode", &AnalyticsPlugin::setDebugMode);
    registerAction("onPause", &AnalyticsPlugin::onPause);
    registerAction("onResume", &AnalyticsPlugin::onResume);
    registerAction("pageStart", &AnalyticsPlugin::pageStart);
    registerAction("pageEnd", &AnalyticsPlugin::pageEnd);
    registerAction("pageEvent", &AnalyticsPlugin::pageEvent);
    registerAction("eventWithLabel", &AnalyticsPlugin::eventWithLabel);
    registerAction("eventWithCount", &AnalyticsPlugin::eventWithCount);
    registerAction("eventWithAttributes", &AnalyticsPlugin::eventWithAttributes);
    registerAction("beginEvent", &AnalyticsPlugin::beginEvent);
    registerAction("endEvent", &AnalyticsPlugin::endEvent);
}

void AnalyticsPlugin::registerClass() {
    HSPluginRegistry::shared().registerClass<AnalyticsPlugin>("AnalyticsPlugin");
}

bool AnalyticsPlugin::started() {
    return gStarted.load();
}
void AnalyticsPlugin::resetStartForTesting() {
    gStarted.store(false);
}

void AnalyticsPlugin::startOnce() {
    if (gStarted.exchange(true)) return;
    platform::log("初始化统计插件");
    static const Json kNoSettings = Json::object();
    HSCommandDelegate* delegate = commandDelegate();
    const Json& settings = delegate ? delegate->settings() : kNoSettings;
    const std::optional<std::string> key = setting(settings, "pulseappkey");
    platform::logf("统计AppId：%@", key);
    // The services' hosts come before start, so the first upload already knows them.
    const std::pair<const char*, void (*)(const std::string&)> hosts[] = {
        {"pulsecollector", &Pulse::setCollectorURL},
        {"pulsebackupcollector", &Pulse::setBackupCollectorURL},
        {"pulseconfigserver", &Pulse::setConfigServerURL}};
    for (const auto& [name, set] : hosts) {
        if (auto url = setting(settings, name)) set(*url);
    }
    Pulse::startWithAppkey(key, PolicyLaunch, setting(settings, "pulsechannel"));
}

void AnalyticsPlugin::init(const HSInvokedUrlCommand&) {
    startOnce();
}

void AnalyticsPlugin::setDebugMode(const HSInvokedUrlCommand& command) {
    const Json* a = argument(command, 0);
    platform::logf("统计调试模式：%@", a ? platform::FormatArg(*a) : platform::FormatArg());
    Pulse::setLogEnabled(a && a->is_string() && a->get<std::string>() == "1");
}

void AnalyticsPlugin::onPause(const HSInvokedUrlCommand&) {
    platform::log("App Pause!");
}
void AnalyticsPlugin::onResume(const HSInvokedUrlCommand&) {
    platform::log("App Resume!");
}

void AnalyticsPlugin::pageStart(const HSInvokedUrlCommand& command) {
    startOnce();
    const std::string page = text(command, 0);
    platform::logf("%@ - 页面开始", page);
    Pulse::beginLogPageView(page);
}

void AnalyticsPlugin::pageEnd(const HSInvokedUrlCommand& command) {
    startOnce();
    const std::string page = text(command, 0);
    platform::logf("%@ - 页面结束", page);
    Pulse::endLogPageView(page);
}

void AnalyticsPlugin::pageEvent(const HSInvokedUrlCommand& command) {
    startOnce();
    Pulse::event(text(command, 0));
}

void AnalyticsPlugin::eventWithLabel(const HSInvokedUrlCommand& command) {
    startOnce();
    Pulse::event(text(command, 0), text(command, 1));
}

void AnalyticsPlugin::eventWithCount(const HSInvokedUrlCommand& command) {
    startOnce();
    const auto count = integer(command, 1);
    if (!count) return;
    Pulse::event(text(command, 0), text(command, 2), *count);
}

void AnalyticsPlugin::eventWithAttributes(const HSInvokedUrlCommand& command) {
    startOnce();
    const Json* attributes = argument(command, 1);
    if (!attributes || !attributes->is_object()) return;
    const Json* counter = argument(command, 2);
    if (counter && !counter->is_null()) {
        const auto value = integer(command, 2);
        if (!value || *value < INT32_MIN || *value > INT32_MAX) return;
        Pulse::eventAttributesCounter(text(command, 0), *attributes,
                                      static_cast<std::int32_t>(*value));
    } else {
        Pulse::eventAttributes(text(command, 0), *attributes);
    }
}

void AnalyticsPlugin::beginEvent(const HSInvokedUrlCommand& command) {
    startOnce();
    Pulse::beginEvent(text(command, 0), text(command, 1));
}

void AnalyticsPlugin::endEvent(const HSInvokedUrlCommand& command) {
    startOnce();
    Pulse::endEvent(text(command, 0), text(command, 1));
}
