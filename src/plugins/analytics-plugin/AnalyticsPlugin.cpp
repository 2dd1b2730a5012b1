/*
 * Bridges page commands to the Pulse analytics library. The constructor binds each action name to
 * a member, and each member reads its arguments by position through the helpers below before
 * calling Pulse or its game and social parts. Page, event, level-start, level-finish, level-fail
 * and purchase actions first call startOnce. startOnce reads the app key, channel and hosts from
 * the delegate's settings and starts Pulse once per process through the shared gStarted flag. A
 * helper gives nothing or an empty string for an argument of the wrong type, and a member drops
 * the call when a required number is missing. Only isEnabled and shareCounts send a result back,
 * through the command delegate.
 */
#include "plugins/analytics-plugin/AnalyticsPlugin.h"

#include <atomic>
#include <optional>

#include "analytics/api/Pulse.h"
#include "analytics/api/PulseGameAnalytics.h"
#include "analytics/api/PulseSocialAnalytics.h"
#include "analytics/util/PAUtil.h"
#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/Log.h"

using platform::Json;

namespace {

// Process-wide, not per plugin: a second plugin instance sees the start the first one made. Only
// startOnce sets it, and only resetStartForTesting clears it.
std::atomic<bool> gStarted{false};

// Gives null when the arguments are not an array or the index is past their end; for example,
// index 2 of ["a", 1] gives null.
const Json* argument(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json& args = command.arguments();
    return args.is_array() && index < args.size() ? &args[index] : nullptr;
}

// A text argument; anything else counts as missing.
std::string text(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json* a = argument(command, index);
    return a && a->is_string() ? a->get<std::string>() : std::string();
}

// A number argument truncated toward zero, so 3.7 gives 3 and -3.7 gives -3. The bound of about
// ±9.2e18 keeps the cast inside int64's range. NaN fails both comparisons, so it gives nothing, as
// do values like 1e19. Text such as "5" is not a number and gives nothing.
std::optional<std::int64_t> integer(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json* a = argument(command, index);
    if (!a || !a->is_number()) return std::nullopt;
    const double d = a->get<double>();
    if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// A 32-bit integer argument; nothing when missing, not a number or out of range.
std::optional<std::int32_t> int32(const HSInvokedUrlCommand& command, std::size_t index) {
    // Goes through integer, so 2.9 gives 2, while 3e9 is past INT32_MAX and gives nothing.
    const auto value = integer(command, index);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// Unlike integer, this keeps the fraction and has no range check.
std::optional<double> number(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json* a = argument(command, index);
    if (!a || !a->is_number()) return std::nullopt;
    return a->get<double>();
}

// Picks between the two argument forms of pay and bonus.
bool isText(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json* a = argument(command, index);
    return a && a->is_string();
}

// A level argument: given text, or nothing (the running level) when absent or null.
std::optional<std::string> optionalLevel(const HSInvokedUrlCommand& command) {
    // A non-null argument that is not text, such as 5, becomes an empty string rather than
    // nothing, so it is not taken as the running level.
    const Json* a = argument(command, 0);
    if (!a || a->is_null()) return std::nullopt;
    return a->is_string() ? a->get<std::string>() : std::string();
}

// Absent or null gives nothing, and text is taken as it is. Any other value becomes its JSON text,
// so 42 gives "42" and true gives "true".
std::optional<std::string> setting(const Json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

// A page command reaches a member only through the name given here, so the names must match what
// the page sends.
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
    registerAction("setLocation", &AnalyticsPlugin::setLocation);
    registerAction("setEnabled", &AnalyticsPlugin::setEnabled);
    registerAction("isEnabled", &AnalyticsPlugin::isEnabled);
    registerAction("startLevel", &AnalyticsPlugin::startLevel);
    registerAction("finishLevel", &AnalyticsPlugin::finishLevel);
    registerAction("failLevel", &AnalyticsPlugin::failLevel);
    registerAction("pauseLevel", &AnalyticsPlugin::pauseLevel);
    registerAction("resumeLevel", &AnalyticsPlugin::resumeLevel);
    registerAction("pay", &AnalyticsPlugin::pay);
    registerAction("buy", &AnalyticsPlugin::buy);
    registerAction("use", &AnalyticsPlugin::use);
    registerAction("bonus", &AnalyticsPlugin::bonus);
    registerAction("setUserLevelId", &AnalyticsPlugin::setUserLevelId);
    registerAction("shareCounts", &AnalyticsPlugin::shareCounts);
}

void AnalyticsPlugin::registerClass() {
    HSPluginRegistry::shared().registerClass<AnalyticsPlugin>("AnalyticsPlugin");
}

bool AnalyticsPlugin::started() {
    return gStarted.load();
}
// Clears the flag so that the next startOnce starts Pulse again.
void AnalyticsPlugin::resetStartForTesting() {
    gStarted.store(false);
}

void AnalyticsPlugin::startOnce() {
    // exchange is atomic and returns the old value, so of several callers only the first sees
    // false and goes on; the rest return at once.
    if (gStarted.exchange(true)) return;
    platform::log("Starting the analytics plugin");
    // Without a delegate the lookups below run on this empty object, so every setting comes back
    // as nothing and Pulse starts with no key or channel.
    static const Json kNoSettings = Json::object();
    HSCommandDelegate* delegate = commandDelegate();
    const Json& settings = delegate ? delegate->settings() : kNoSettings;
    const std::optional<std::string> key = setting(settings, "pulseappkey");
    platform::logf("Analytics app key: %@", key);
    // The services' hosts come before start, so the first upload already knows them.
    const std::pair<const char*, void (*)(const std::string&)> hosts[] = {
        {"pulsecollector", &Pulse::setCollectorURL},
        {"pulsebackupcollector", &Pulse::setBackupCollectorURL},
        {"pulseconfigserver", &Pulse::setConfigServerURL}};
    // A host is set only when its preference exists; an absent one makes no call.
    for (const auto& [name, set] : hosts) {
        if (auto url = setting(settings, name)) set(*url);
    }
    // The key and channel are passed as optionals, so a missing preference reaches Pulse as
    // nothing rather than as an empty string.
    Pulse::startWithAppkey(key, PolicyLaunch, setting(settings, "pulsechannel"));
}

void AnalyticsPlugin::init(const HSInvokedUrlCommand&) {
    startOnce();
}

void AnalyticsPlugin::setDebugMode(const HSInvokedUrlCommand& command) {
    const Json* a = argument(command, 0);
    platform::logf("Analytics debug mode: %@", a ? platform::FormatArg(*a) : platform::FormatArg());
    // Only the text "1" turns logging on; the number 1, true, or no argument all turn it off.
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
    // A page name that is missing or not text is passed as an empty string.
    const std::string page = text(command, 0);
    platform::logf("%@ - page start", page);
    Pulse::beginLogPageView(page);
}

void AnalyticsPlugin::pageEnd(const HSInvokedUrlCommand& command) {
    startOnce();
    const std::string page = text(command, 0);
    platform::logf("%@ - page end", page);
    Pulse::endLogPageView(page);
}

void AnalyticsPlugin::pageEvent(const HSInvokedUrlCommand& command) {
    startOnce();
    Pulse::event(text(command, 0));
}

void AnalyticsPlugin::eventWithLabel(const HSInvokedUrlCommand& command) {
    startOnce();
    // Either argument, when missing or not text, becomes an empty string.
    Pulse::event(text(command, 0), text(command, 1));
}

void AnalyticsPlugin::eventWithCount(const HSInvokedUrlCommand& command) {
    startOnce();
    // The count is required: without a number at index 1 nothing is recorded. The label at index 2
    // may be missing and is then empty; for example, ["tap", 2.0, "menu"] records count 2 with
    // label "menu".
    const auto count = integer(command, 1);
    if (!count) return;
    Pulse::event(text(command, 0), text(command, 2), *count);
}

void AnalyticsPlugin::eventWithAttributes(const HSInvokedUrlCommand& command) {
    startOnce();
    const Json* attributes = argument(command, 1);
    // The attributes must be a JSON object; a list or a missing map drops the event.
    if (!attributes || !attributes->is_object()) return;
    const Json* counter = argument(command, 2);
    // A counter that is absent or null selects the plain attribute event. A counter that is given
    // but is not a number within 32-bit range drops the event rather than falling back; examples
    // are "3" and 5e9.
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

void AnalyticsPlugin::setLocation(const HSInvokedUrlCommand& command) {
    const auto latitude = number(command, 0);
    const auto longitude = number(command, 1);
    // Both coordinates must be numbers; if one is missing, neither is set.
    if (latitude && longitude) Pulse::setLatitude(*latitude, *longitude);
}

// No start here: switching analytics on or off needs no app key, and a start the page
// asked for while it was off runs when it is switched on.
void AnalyticsPlugin::setEnabled(const HSInvokedUrlCommand& command) {
    const Json* a = argument(command, 0);
    // Only a JSON boolean counts; "true" and 1 are ignored.
    if (!a || !a->is_boolean()) return;
    Pulse::setEnabled(a->get<bool>());
}

void AnalyticsPlugin::isEnabled(const HSInvokedUrlCommand& command) {
    // Without a delegate the question goes unanswered.
    if (HSCommandDelegate* d = commandDelegate()) {
        d->sendPluginResult(HSPluginResult(HSPluginResultStatus::Ok, Json(Pulse::isEnabled())),
                            command.callbackId());
    }
}

void AnalyticsPlugin::startLevel(const HSInvokedUrlCommand& command) {
    startOnce();
    // A level that is missing or not text is passed as an empty string, unlike finishLevel and
    // failLevel, which pass nothing for a missing level.
    PulseGameAnalytics::startLevel(text(command, 0));
}

void AnalyticsPlugin::finishLevel(const HSInvokedUrlCommand& command) {
    startOnce();
    PulseGameAnalytics::finishLevel(optionalLevel(command));
}

void AnalyticsPlugin::failLevel(const HSInvokedUrlCommand& command) {
    startOnce();
    PulseGameAnalytics::failLevel(optionalLevel(command));
}

void AnalyticsPlugin::pauseLevel(const HSInvokedUrlCommand& command) {
    PulseGameAnalytics::pauseLevel(text(command, 0));
}

void AnalyticsPlugin::resumeLevel(const HSInvokedUrlCommand& command) {
    PulseGameAnalytics::resumeLevel(text(command, 0));
}

void AnalyticsPlugin::pay(const HSInvokedUrlCommand& command) {
    startOnce();
    // Cash and source are needed in both forms. Text at index 2 selects the item form, e.g. [9.99,
    // 1, "sword", 2, 4.5]; otherwise index 2 must be the coin number, e.g. [9.99, 1, 100]. A
    // missing or mistyped value in the chosen form records nothing.
    const auto cash = number(command, 0);
    const auto source = int32(command, 1);
    if (!cash || !source) return;
    if (isText(command, 2)) {
        const auto amount = int32(command, 3);
        const auto price = number(command, 4);
        if (amount && price)
            PulseGameAnalytics::pay(*cash, *source, text(command, 2), *amount, *price);
    } else if (const auto coin = number(command, 2)) {
        PulseGameAnalytics::pay(*cash, *source, *coin);
    }
}

void AnalyticsPlugin::buy(const HSInvokedUrlCommand& command) {
    startOnce();
    // Amount and price are required; the item name may be missing and is then empty.
    const auto amount = int32(command, 1);
    const auto price = number(command, 2);
    if (amount && price) PulseGameAnalytics::buy(text(command, 0), *amount, *price);
}

void AnalyticsPlugin::use(const HSInvokedUrlCommand& command) {
    startOnce();
    // Same argument rules as buy.
    const auto amount = int32(command, 1);
    const auto price = number(command, 2);
    if (amount && price) PulseGameAnalytics::use(text(command, 0), *amount, *price);
}

void AnalyticsPlugin::bonus(const HSInvokedUrlCommand& command) {
    startOnce();
    // Text at index 0 selects the item form [item, amount, price, source], e.g. ["gem", 3, 0.5,
    // 2]. Anything else is read as [coin, source], e.g. [100, 2].
    if (isText(command, 0)) {
        const auto amount = int32(command, 1);
        const auto price = number(command, 2);
        const auto source = int32(command, 3);
        if (amount && price && source) {
            PulseGameAnalytics::bonus(text(command, 0), *amount, *price, *source);
        }
    } else {
        const auto coin = number(command, 0);
        const auto source = int32(command, 1);
        if (coin && source) PulseGameAnalytics::bonus(*coin, *source);
    }
}

void AnalyticsPlugin::setUserLevelId(const HSInvokedUrlCommand& command) {
    // A level that is not a number, or is outside 32-bit range, is ignored.
    if (const auto level = int32(command, 0)) PulseGameAnalytics::setUserLevelId(*level);
}

void AnalyticsPlugin::shareCounts(const HSInvokedUrlCommand& command) {
    static const Json kNoSettings = Json::object();
    HSCommandDelegate* delegate = commandDelegate();
    const Json& settings = delegate ? delegate->settings() : kNoSettings;
    // The collector host wins over the configuration server. With neither preference the service
    // string is empty and setServiceURL is not called.
    const std::string service = setting(settings, "pulsecollector")
                                    .value_or(setting(settings, "pulseconfigserver").value_or(""));
    if (!service.empty()) PulseSocialAnalytics::setServiceURL(service);
    // A topic that is not text is passed as nothing.
    const Json* topicArgument = argument(command, 1);
    const std::optional<std::string> topic =
        topicArgument && topicArgument->is_string()
            ? std::optional<std::string>(topicArgument->get<std::string>())
            : std::nullopt;
    const Json* list = argument(command, 0);
    // A missing list reaches fromJson as JSON null.
    const auto shares = PulseSocialShare::fromJson(list ? *list : Json());
    const std::string key = setting(settings, "pulseappkey").value_or("");
    const std::optional<std::string> callbackId = command.callbackId();
    // The answer holds only a weak pointer to alive_, so a reply arriving after the plugin is
    // destroyed is dropped before this is used. The callback id is copied into the closure.
    auto answer = [this, alive = std::weak_ptr<bool>(alive_), callbackId](HSPluginResult result) {
        if (alive.expired()) return;
        if (HSCommandDelegate* d = commandDelegate()) d->sendPluginResult(result, callbackId);
    };
    // With no shares or an empty key, the post is still made but with no reply handler, and the
    // page gets an error at once. When both are missing, the message names the shares.
    if (shares.empty() || PAUtil::isEmptyString(key)) {
        PulseSocialAnalytics::postShareCounts(shares, key, topic, {});
        answer(HSPluginResult::resultWithStatusMessageAsString(
            HSPluginResultStatus::Error, shares.empty() ? "No shares given" : "No app key"));
        return;
    }
    PulseSocialAnalytics::postShareCounts(
        shares, key, topic,
        [answer](const Json& reply, const std::optional<platform::HttpError>& error) {
            // A transport error answers with its message; otherwise the service's JSON reply goes
            // back with Ok.
            answer(error ? HSPluginResult::resultWithStatusMessageAsString(
                               HSPluginResultStatus::Error, error->message)
                         : HSPluginResult(HSPluginResultStatus::Ok, reply));
        });
}
