/*
 * Keeps the page told of its connection type. The constructor makes an internet reachability
 * handle, reads its first type and starts its notifier. It also subscribes to reachability changes
 * and to the application's background and foreground events, all with this object as owner.
 * getConnectionInfo stores the page's callback id. From then on, each changed type read from a
 * handle goes to that id with keep-callback set. The stored type starts as "none" and is read and
 * written behind a mutex.
 */
#include "plugins/network-information/HSConnection.h"

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/NotificationCenter.h"

HSConnection::HSConnection(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("getConnectionInfo", &HSConnection::getConnectionInfo);

    // When no handle can be made, the type stays "none" and no notifier runs, and onPause and
    // onResume then do nothing.
    internetReach_ = HSReachability::reachabilityForInternetConnection();
    if (internetReach_) {
        setConnectionType(w3cConnectionTypeFor(*internetReach_));
        internetReach_->startNotifier();
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        kReachabilityChangedNotification, nullptr,
        [this](const platform::Notification& n) { updateConnectionType(n); }, this);
    center.addObserver(
        platform::kApplicationDidEnterBackground, nullptr,
        [this](const platform::Notification&) { onPause(); }, this);
    center.addObserver(
        platform::kApplicationWillEnterForeground, nullptr,
        [this](const platform::Notification&) { onResume(); }, this);
}

HSConnection::~HSConnection() {
    // Removes all three observers registered with this object as owner, so none runs on a
    // destroyed plugin.
    platform::NotificationCenter::defaultCenter().removeOwner(this);
}

void HSConnection::registerClass() {
    HSPluginRegistry::shared().registerClass<HSConnection>("HSConnection");
}

std::string HSConnection::connectionType() const {
    std::lock_guard lock(typeMutex_);
    return connectionType_;
}

void HSConnection::setConnectionType(std::string type) {
    std::lock_guard lock(typeMutex_);
    connectionType_ = std::move(type);
}

std::string HSConnection::w3cConnectionTypeFor(const HSReachability& reachability) {
    switch (reachability.currentReachabilityStatus()) {
        case NetworkStatus::ReachableViaWiFi:
            return "wifi";
        case NetworkStatus::ReachableViaWWAN:
            // A mobile network that still needs a connection set up counts as "none".
            return reachability.connectionRequired() ? "none" : "cellular";
        case NetworkStatus::NotReachable:
            return "none";
    }
    return "unknown";
}

bool HSConnection::isCellularConnection(const std::string& type) {
    return type == "2g" || type == "3g" || type == "4g" || type == "cellular";
}

void HSConnection::updateConnectionType(const platform::Notification& notification) {
    // Only a non-null HSReachability* object is used; any other notification object is ignored.
    if (const auto* reachability = std::any_cast<HSReachability*>(&notification.object)) {
        if (*reachability) updateReachability(*reachability);
    }
}

void HSConnection::updateReachability(const HSReachability* reachability) {
    if (reachability) {
        std::string type = w3cConnectionTypeFor(*reachability);
        // An unchanged type sends nothing, so repeated notifications do not repeat results.
        if (type == connectionType()) return;
        setConnectionType(std::move(type));
    }
    // Changes reach the page only once it has asked.
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate || callbackId_.empty()) return;
    HSPluginResult result =
        HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok, connectionType());
    // Keep-callback lets the same callback id receive every later change.
    result.setKeepCallbackAsBool(true);
    delegate->sendPluginResult(result, callbackId_);
}

void HSConnection::getConnectionInfo(const HSInvokedUrlCommand& command) {
    // A command without a callback id leaves the id empty, so nothing is sent now or later.
    callbackId_ = command.callbackId().value_or("");
    updateReachability(nullptr);
}

void HSConnection::onPause() {
    // Stops only the notifier; the stored type and callback id stay.
    if (internetReach_) internetReach_->stopNotifier();
}

void HSConnection::onResume() {
    if (!internetReach_) return;
    internetReach_->startNotifier();
    // Passing the handle sends a result only if the type changed while in the background.
    updateReachability(internetReach_.get());
}
