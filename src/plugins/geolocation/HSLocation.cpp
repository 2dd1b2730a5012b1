/*
 * Serves the page's geolocation actions through one platform location manager, which
 * pluginInitialize must create before any action can start updates. getLocation queues callback
 * ids for the next fix, and addWatch records watch id -> callback id. The manager's callbacks,
 * wired in pluginInitialize, feed didUpdateToLocation: it stores the fix, answers and empties the
 * one-shot queue, then either answers every watch with kept callbacks or stops updates when no
 * watch is left. startLocation checks services and authorization first and asks for authorization
 * when undecided; didChangeAuthorizationStatus retries it. locationStarted_ and
 * highAccuracyEnabled_ decide whether a request must restart the manager.
 */
#include "plugins/geolocation/HSLocation.h"

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/AppFolders.h"
#include "platform/Log.h"

using platform::AuthorizationStatus;

namespace {

// Sent as "code" in error objects: 1 when services are off or authorization is refused, 2 when no
// position can be given.
constexpr int kPermissionDenied = 1;
constexpr int kPositionUnavailable = 2;

// Builds {code, message} as an Error result, the shape the page receives for every failure here
// except the no-fix reply in returnLocationInfo.
HSPluginResult errorResult(int code, const std::string& message) {
    platform::Json error = platform::Json::object();
    error["code"] = code;
    error["message"] = message;
    return HSPluginResult::resultWithStatusMessageAsDictionary(HSPluginResultStatus::Error,
                                                               std::move(error));
}

// The page's watch id as text (the page sends text; anything else is taken by its form).
std::optional<std::string> watchId(const HSInvokedUrlCommand& command) {
    // Missing or null gives nothing, which makes addWatch and clearWatch do nothing. A number such
    // as 3 becomes "3" through dump, so it matches the same watch sent later as text "3".
    const platform::Json id = command.argumentAtIndex(0);
    if (id.is_null()) return std::nullopt;
    return id.is_string() ? id.get<std::string>() : id.dump();
}

// False when the info dictionary is not an object, so a missing or odd dictionary counts as having
// neither usage key.
bool infoHas(const char* key) {
    const platform::Json& info = platform::AppFolders::infoDictionary();
    return info.is_object() && info.contains(key);
}

}  // namespace

HSLocation::HSLocation(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("getLocation", &HSLocation::getLocation);
    registerAction("addWatch", &HSLocation::addWatch);
    registerAction("clearWatch", &HSLocation::clearWatch);
    registerAction("stopLocation", &HSLocation::stopLocation);
}

HSLocation::~HSLocation() = default;

void HSLocation::registerClass() {
    HSPluginRegistry::shared().registerClass<HSLocation>("HSLocation");
}

void HSLocation::pluginInitialize() {
    // The delegate lambdas capture this and live inside locationManager_, which this plugin owns,
    // so they cannot outlive it.
    locationManager_ = std::make_unique<platform::LocationManager>();
    locationManager_->didUpdateLocation = [this](const platform::Location& location,
                                                 const std::optional<platform::Location>&) {
        didUpdateToLocation(location);
    };
    locationManager_->didFailWithError = [this](const platform::LocationError& e) {
        didFailWithError(e);
    };
    locationManager_->didChangeAuthorizationStatus = [this](AuthorizationStatus s) {
        didChangeAuthorizationStatus(s);
    };
    locationStarted_ = false;
    highAccuracyEnabled_ = false;
    // Also drops the last fix, so the first getLocation after initialization always waits for a
    // fresh update.
    locationData_.reset();
}

// Created on first use by writers. Readers such as clearWatch, returnLocationError and onReset
// test locationData_ instead, so they never create it.
HSLocationData& HSLocation::data() {
    if (!locationData_) locationData_ = std::make_unique<HSLocationData>();
    return *locationData_;
}

void HSLocation::send(const std::string& callbackId, HSPluginResult result) {
    // Without a delegate the result is dropped silently.
    if (HSCommandDelegate* delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

bool HSLocation::isLocationServicesEnabled() const {
    return locationManager_ && locationManager_->locationServicesEnabled();
}

// NotDetermined counts as authorized so that startLocation goes on to the request-authorization
// step. Restricted, Denied and any other status fail, as does a missing manager.
bool HSLocation::isAuthorized() const {
    if (!locationManager_) return false;
    const AuthorizationStatus s = locationManager_->authorizationStatus();
    return s == AuthorizationStatus::NotDetermined || s == AuthorizationStatus::AuthorizedAlways ||
           s == AuthorizationStatus::AuthorizedWhenInUse;
}

void HSLocation::startLocation(bool enableHighAccuracy) {
    if (!locationManager_) return;
    if (!isLocationServicesEnabled()) {
        returnLocationError(kPermissionDenied, "Location services are not enabled.");
        return;
    }
    const AuthorizationStatus status = locationManager_->authorizationStatus();
    // Every callback waiting at this point, one-shot and watch alike, gets code 1.
    if (!isAuthorized()) {
        std::string message;
        if (status == AuthorizationStatus::Restricted) {
            message = "Application's use of location services is restricted.";
        } else if (status == AuthorizationStatus::NotDetermined) {
            message = "User undecided on application's use of location services.";
        }
        returnLocationError(kPermissionDenied, message);
        return;
    }
    if (status == AuthorizationStatus::NotDetermined) {
        // Remembered so that didChangeAuthorizationStatus can restart with the same accuracy once
        // the user decides. Updates are not started here and locationStarted_ stays false.
        highAccuracyEnabled_ = enableHighAccuracy;
        if (infoHas("NSLocationAlwaysUsageDescription")) {
            locationManager_->requestAlwaysAuthorization();
        } else if (infoHas("NSLocationWhenInUseUsageDescription")) {
            locationManager_->requestWhenInUseAuthorization();
        } else {
            platform::log(
                "[Warning] No NSLocationAlwaysUsageDescription or "
                "NSLocationWhenInUseUsageDescription key is defined "
                "in the Info.plist file.");
        }
        return;
    }
    // Restarting makes at least one update arrive even if the position has not changed.
    locationManager_->stopUpdatingLocation();
    // High accuracy uses the smaller distance filter (5 against 10) and the best accuracy
    // constant. Either branch also records the mode so a later request with the other mode forces
    // a restart.
    if (enableHighAccuracy) {
        highAccuracyEnabled_ = true;
        locationManager_->setDistanceFilter(5);
        locationManager_->setDesiredAccuracy(platform::kLocationAccuracyBest);
    } else {
        highAccuracyEnabled_ = false;
        locationManager_->setDistanceFilter(10);
        locationManager_->setDesiredAccuracy(platform::kLocationAccuracyNearestTenMeters);
    }
    locationStarted_ = true;
    locationManager_->startUpdatingLocation();
}

void HSLocation::_stopLocation() {
    // Does nothing unless updates were started and services are still on; in that case both flags
    // keep their values.
    if (locationStarted_ && isLocationServicesEnabled()) {
        locationManager_->stopUpdatingLocation();
        locationStarted_ = false;
        highAccuracyEnabled_ = false;
    }
}

// A call is queued when updates are off or run at the other accuracy, which restarts them. While
// running, it is queued if no fix has arrived yet. Otherwise it is answered at once from the
// stored fix. Example: two calls without high accuracy before the first fix are both answered by
// that fix, and a third after it gets the stored position immediately.
void HSLocation::getLocation(const HSInvokedUrlCommand& command) {
    const std::string callbackId = command.callbackId().value_or("");
    const bool highAccuracy =
        command.argumentAtIndex(0, false, HSInvokedUrlCommand::Type::Boolean).get<bool>();
    if (!isLocationServicesEnabled()) {
        send(callbackId, errorResult(kPermissionDenied, "Location services are disabled."));
        return;
    }
    HSLocationData& d = data();
    if (!d.locationCallbacks) d.locationCallbacks.emplace().reserve(1);
    if (!locationStarted_ || highAccuracyEnabled_ != highAccuracy) {
        // An empty callback id is never queued, since nothing could receive the answer.
        if (!callbackId.empty()) d.locationCallbacks->push_back(callbackId);
        startLocation(highAccuracy);
    } else if (!d.locationInfo) {
        // Running, but the first fix is still on its way: it answers this call too.
        if (!callbackId.empty()) d.locationCallbacks->push_back(callbackId);
    } else {
        returnLocationInfo(callbackId, false);
    }
}

// The watch is stored before the services check, so when services are off it gets the error reply
// yet stays registered. Reusing a watch id replaces its callback id.
void HSLocation::addWatch(const HSInvokedUrlCommand& command) {
    const std::string callbackId = command.callbackId().value_or("");
    const auto id = watchId(command);
    if (!id) return;
    const bool highAccuracy =
        command.argumentAtIndex(1, false, HSInvokedUrlCommand::Type::Boolean).get<bool>();
    HSLocationData& d = data();
    if (!d.watchCallbacks) d.watchCallbacks.emplace();
    (*d.watchCallbacks)[*id] = callbackId;
    if (!isLocationServicesEnabled()) {
        send(callbackId, errorResult(kPermissionDenied, "Location services are disabled."));
        return;
    }
    // A watch asking for the other accuracy restarts updates in that mode for every listener.
    if (!locationStarted_ || highAccuracyEnabled_ != highAccuracy) startLocation(highAccuracy);
}

void HSLocation::clearWatch(const HSInvokedUrlCommand& command) {
    const auto id = watchId(command);
    if (!id || !locationData_ || !locationData_->watchCallbacks) return;
    auto& watches = *locationData_->watchCallbacks;
    // Updates stop only when the erased watch was the last one; an unknown id leaves everything as
    // it was.
    if (watches.erase(*id) && watches.empty()) _stopLocation();
}

void HSLocation::stopLocation(const HSInvokedUrlCommand&) {
    _stopLocation();
}

// Also stops heading updates. The stored fix in locationInfo is kept, so the next page's
// getLocation can be answered from it while updates run.
void HSLocation::onReset() {
    _stopLocation();
    if (locationManager_) locationManager_->stopUpdatingHeading();
    // The old page's callbacks are gone with it; a watch left behind would keep
    // updates running for nobody.
    if (locationData_) {
        locationData_->locationCallbacks.reset();
        locationData_->watchCallbacks.reset();
    }
}

platform::Json HSLocation::positionDictionary(const platform::Location& location) {
    platform::Json position = platform::Json::object();
    position["latitude"] = location.latitude;
    position["longitude"] = location.longitude;
    position["altitude"] = location.altitude;
    position["accuracy"] = location.horizontalAccuracy;
    position["altitudeAccuracy"] = location.verticalAccuracy;
    position["heading"] = location.course;
    position["velocity"] = location.speed;
    position["timestamp"] = location.timestamp * 1000.0;
    return position;
}

void HSLocation::returnLocationInfo(const std::string& callbackId, bool keepCallback) {
    // An empty callback id gets no answer.
    if (callbackId.empty()) return;
    if (locationData_ && locationData_->locationInfo) {
        HSPluginResult result = HSPluginResult::resultWithStatusMessageAsDictionary(
            HSPluginResultStatus::Ok, positionDictionary(*locationData_->locationInfo));
        result.setKeepCallbackAsBool(keepCallback);
        send(callbackId, std::move(result));
    } else {
        // Without a stored fix the reply is an Error carrying code 2 as an error object.
        send(callbackId, HSPluginResult::resultWithStatusMessageToErrorObject(
                             HSPluginResultStatus::Error, kPositionUnavailable));
    }
}

// Waiting one-shot callbacks are answered and removed, while watches are answered but stay
// registered, so a later fix still reaches them.
void HSLocation::returnLocationError(int errorCode, const std::string& message) {
    if (!locationData_) return;
    if (locationData_->locationCallbacks) {
        // The queue is moved out and cleared before any send, so it is already empty while the
        // answers go out.
        const auto waiting = std::move(*locationData_->locationCallbacks);
        locationData_->locationCallbacks->clear();
        for (const auto& id : waiting) send(id, errorResult(errorCode, message));
    }
    if (locationData_->watchCallbacks) {
        for (const auto& [watch, id] : *locationData_->watchCallbacks)
            send(id, errorResult(errorCode, message));
    }
}

// Answers every waiting one-shot call, then either keeps serving the watches or, when there are
// none, stops updates. That is why getLocation restarts the manager once locationStarted_ has gone
// false.
void HSLocation::didUpdateToLocation(const platform::Location& location) {
    HSLocationData& d = data();
    d.locationInfo = location;
    if (d.locationCallbacks && !d.locationCallbacks->empty()) {
        const auto waiting = std::move(*d.locationCallbacks);
        d.locationCallbacks->clear();
        for (const auto& id : waiting) returnLocationInfo(id, false);
    }
    if (!d.watchCallbacks || d.watchCallbacks->empty()) {
        _stopLocation();
    } else {
        // A copy: an answer may not change the map, but a delegate call might.
        const auto watches = *d.watchCallbacks;
        // keepCallback true lets the same watch callback receive every later fix.
        for (const auto& [watch, id] : watches) returnLocationInfo(id, true);
    }
}

void HSLocation::didFailWithError(const platform::LocationError& error) {
    platform::logf("locationManager::didFailWithError %@", error.failureReason);
    // Errors reach the page only while updates are started. Denied maps to code 1, anything else
    // to code 2.
    if (locationData_ && locationStarted_) {
        returnLocationError(error.code == platform::LocationErrorCode::Denied
                                ? kPermissionDenied
                                : kPositionUnavailable,
                            error.description);
    }
    // LocationUnknown leaves updates running so a later fix can still arrive; every other error
    // stops them.
    if (error.code != platform::LocationErrorCode::LocationUnknown) {
        locationManager_->stopUpdatingLocation();
        locationStarted_ = false;
    }
}

void HSLocation::didChangeAuthorizationStatus(AuthorizationStatus) {
    // Any status change while stopped retries with the remembered accuracy. A grant starts
    // updates; a refusal makes startLocation send code 1 to everything waiting.
    if (!locationStarted_) startLocation(highAccuracyEnabled_);
}
