/*
 * Shares one position source among many managers. Each LocationManager registers in its provider's
 * everyone_ for authorization news and sits in clients_ only while updating; the provider starts
 * on its first client, stops when the last leaves, and sends positions and errors to clients_
 * alone. Tasks posted with later() run on the main loop and are dropped once the provider is gone.
 * The scripted provider plays fixes from a JSON file on timers; the unavailable one reports an
 * error on each start.
 */
#include "platform/Location.h"

#include <cmath>
#include <fstream>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/MainLoop.h"

namespace platform {

// Great-circle distance in metres by the haversine formula on a sphere of 6,371 km; one degree of
// latitude gives about 111,195 m. Clamping h to 1 keeps asin's argument in range when rounding
// pushes it just above.
double distanceBetween(const Location& a, const Location& b) {
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRad = M_PI / 180.0;
    const double dLat = (b.latitude - a.latitude) * kRad;
    const double dLon = (b.longitude - a.longitude) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::sqrt(std::min(1.0, h)));
}

// ---- provider ----

LocationProvider::~LocationProvider() = default;

namespace {
std::mutex gSharedMutex;
std::shared_ptr<LocationProvider> gShared;
}  // namespace

// Created on first use under the mutex; setShared replaces it for later callers, while existing
// managers keep the provider they were given.
std::shared_ptr<LocationProvider> LocationProvider::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = createSystem();
    return gShared;
}

void LocationProvider::setShared(std::shared_ptr<LocationProvider> provider) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(provider);
}

void LocationProvider::addClient(LocationManager* manager) {
    const bool first = clients_.empty();
    // Read before the insert so that a newcomer asking for a finer accuracy is noticed.
    const double before = desiredAccuracy();
    clients_.insert(manager);
    if (first) {
        startUpdates();
    } else {
        // Later clients get no start of their own; clientAdded lets the provider hand them a
        // position it already has.
        if (desiredAccuracy() != before) accuracyChanged();
        clientAdded(manager);
    }
}

void LocationProvider::removeClient(LocationManager* manager) {
    if (!clients_.erase(manager)) return;
    if (clients_.empty()) stopUpdates();
}

// The finest request among clients, never coarser than kLocationAccuracyNearestTenMeters, which is
// also the answer with no clients.
double LocationProvider::desiredAccuracy() const {
    double finest = kLocationAccuracyNearestTenMeters;
    for (const LocationManager* m : clients_) finest = std::min(finest, m->desiredAccuracy());
    return finest;
}

// Deliveries go to a snapshot: a delegate may stop its manager or destroy it.
void LocationProvider::deliver(const Location& location) {
    const auto clients = clients_;
    // Skips a manager that an earlier callback in this loop removed.
    for (LocationManager* m : clients)
        if (clients_.contains(m)) m->receive(location);
}

void LocationProvider::deliverTo(LocationManager* manager, const Location& location) {
    if (clients_.contains(manager)) manager->receive(location);
}

void LocationProvider::later(std::function<void()> task) {
    // Holds only a weak reference to alive_, so a task posted by a provider destroyed before it
    // runs does nothing.
    std::weak_ptr<bool> alive = alive_;
    MainLoop::post([alive, task = std::move(task)] {
        if (!alive.expired()) task();
    });
}

void LocationProvider::fail(const LocationError& error) {
    const auto clients = clients_;
    for (LocationManager* m : clients)
        if (clients_.contains(m)) m->receiveError(error);
}

void LocationProvider::authorizationChanged(AuthorizationStatus status) {
    // Goes to everyone_, so managers that are not updating hear it too.
    const auto everyone = everyone_;
    for (LocationManager* m : everyone)
        if (everyone_.contains(m)) m->receiveAuthorization(status);
}

// ---- manager ----

LocationManager::LocationManager(std::shared_ptr<LocationProvider> provider)
    : provider_(provider ? std::move(provider) : std::make_shared<UnavailableLocationProvider>()) {
    // A null provider becomes one that reports no source, so provider_ is never null.
    provider_->everyone_.insert(this);
}

LocationManager::~LocationManager() {
    // Leaves clients_ first so the provider keeps no pointer to this manager.
    stopUpdatingLocation();
    provider_->everyone_.erase(this);
}

bool LocationManager::locationServicesEnabled() const {
    return provider_->locationServicesEnabled();
}

AuthorizationStatus LocationManager::authorizationStatus() const {
    return provider_->authorizationStatus();
}

void LocationManager::requestAlwaysAuthorization() {
    provider_->requestAuthorization(true);
}

void LocationManager::requestWhenInUseAuthorization() {
    provider_->requestAuthorization(false);
}

void LocationManager::startUpdatingLocation() {
    if (updating_) return;
    updating_ = true;
    // fresh_ lets the first position after a start through the distance filter.
    fresh_ = true;
    provider_->addClient(this);
}

void LocationManager::stopUpdatingLocation() {
    if (!updating_) return;
    updating_ = false;
    provider_->removeClient(this);
}

void LocationManager::setDesiredAccuracy(double metres) {
    desiredAccuracy_ = metres;
    if (updating_) {
        // Removing and adding again makes the provider recompute the finest accuracy; as the only
        // client this stops and restarts updates.
        provider_->removeClient(this);
        provider_->addClient(this);
    }
}

void LocationManager::receive(const Location& location) {
    if (!updating_) return;
    // Example: with a 50 m filter, a fix 30 m from the last delivered one is dropped and last_
    // stays, so small moves add up until one lands 50 m away.
    if (!fresh_ && last_ && distanceFilter_ > 0 &&
        distanceBetween(*last_, location) < distanceFilter_)
        return;
    fresh_ = false;
    const std::optional<Location> previous = last_;
    last_ = location;
    if (didUpdateLocation) didUpdateLocation(location, previous);
}

void LocationManager::receiveError(const LocationError& error) {
    if (updating_ && didFailWithError) didFailWithError(error);
}

void LocationManager::receiveAuthorization(AuthorizationStatus status) {
    if (didChangeAuthorizationStatus) didChangeAuthorizationStatus(status);
}

// ---- scripted ----

ScriptedLocationProvider::ScriptedLocationProvider(std::vector<Fix> fixes)
    : fixes_(std::move(fixes)) {}

ScriptedLocationProvider::~ScriptedLocationProvider() {
    if (timer_) MainLoop::cancel(timer_);
}

std::shared_ptr<ScriptedLocationProvider> ScriptedLocationProvider::fromFile(
    const std::filesystem::path& file, std::string* error) {
    const auto failWith = [&](const std::string& why) -> std::shared_ptr<ScriptedLocationProvider> {
        if (error) *error = file.string() + ": " + why;
        return nullptr;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return failWith("cannot be read");
    // Parsed without exceptions: malformed JSON yields a discarded value, which fails the array
    // check.
    const Json list = Json::parse(in, nullptr, false);
    if (!list.is_array()) return failWith("expected a JSON array of fixes");
    // Nothing would ever answer a position request.
    if (list.empty()) return failWith("the list has no fixes; give at least one");
    std::vector<Fix> fixes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& entry = list[i];
        const std::string where = "fix " + std::to_string(i + 1) + ": ";
        if (!entry.is_object()) return failWith(where + "not an object");
        // Reads an optional number with a range check; a bad value records its message in fault, a
        // later bad key overwriting an earlier one, and the fix is rejected after all keys are
        // read.
        const auto number = [&](const char* key, double fallback, double low, double high,
                                std::string* fault) -> double {
            const auto it = entry.find(key);
            if (it == entry.end()) return fallback;
            if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < low ||
                it->get<double>() > high) {
                *fault = where + "\"" + key + "\" must be a number from " + Json(low).dump() +
                         " to " + Json(high).dump();
                return fallback;
            }
            return it->get<double>();
        };
        if (!entry.contains("latitude") || !entry.contains("longitude"))
            return failWith(where + "\"latitude\" and \"longitude\" are required");
        std::string fault;
        Fix fix;
        fix.location.latitude = number("latitude", 0, -90, 90, &fault);
        fix.location.longitude = number("longitude", 0, -180, 180, &fault);
        fix.location.altitude = number("altitude", 0, -1e6, 1e7, &fault);
        // Defaults: 10 m accuracy, -1 for unknown altitude accuracy, heading and speed, and no
        // delay.
        fix.location.horizontalAccuracy = number("accuracy", 10, 0, 1e7, &fault);
        fix.location.verticalAccuracy = number("altitudeAccuracy", -1, -1, 1e7, &fault);
        fix.location.course = number("heading", -1, -1, 360, &fault);
        fix.location.speed = number("speed", -1, -1, 1e6, &fault);
        fix.delay = number("delay", 0, 0, 86400, &fault);
        if (!fault.empty()) return failWith(fault);
        fixes.push_back(fix);
    }
    return std::make_shared<ScriptedLocationProvider>(std::move(fixes));
}

void ScriptedLocationProvider::requestAuthorization(bool always) {
    // Answers only the first request; answer_ overrides the answer the kind of request would give.
    if (status_ != AuthorizationStatus::NotDetermined) return;
    const AuthorizationStatus answer = answer_.value_or(
        always ? AuthorizationStatus::AuthorizedAlways : AuthorizationStatus::AuthorizedWhenInUse);
    // The answer comes later, as the user's would.
    later([this, answer] {
        status_ = answer;
        authorizationChanged(answer);
    });
}

void ScriptedLocationProvider::push(const Location& location) {
    current_ = location;
    // A zero timestamp is replaced by the current clock.
    if (current_->timestamp == 0) current_->timestamp = Clock::now();
    deliver(*current_);
}

void ScriptedLocationProvider::startUpdates() {
    running_ = true;
    ++starts_;
    // The timers begin at the first start only and keep running across stops: fixes due while
    // stopped still become current_ but reach no one.
    if (!begun_) {
        begun_ = true;
        scheduleNext();
    }
    if (current_) {
        // A restart still gets the position it already has.
        const Location now = *current_;
        later([this, now] {
            if (running_) deliver(now);
        });
    }
}

void ScriptedLocationProvider::stopUpdates() {
    running_ = false;
}

void ScriptedLocationProvider::clientAdded(LocationManager* manager) {
    if (!current_) return;
    const Location now = *current_;
    // deliverTo checks again when the task runs, so a manager gone by then gets nothing.
    later([this, manager, now] { deliverTo(manager, now); });
}

// Each fix's delay counts from when the previous fix fired, the first from the first start; after
// the last fix timer_ stays 0 and the last position stays current.
void ScriptedLocationProvider::scheduleNext() {
    timer_ = 0;
    if (next_ >= fixes_.size()) return;
    timer_ = MainLoop::postAfter(fixes_[next_].delay, [this] {
        timer_ = 0;
        Location fix = fixes_[next_++].location;
        fix.timestamp = Clock::now();
        current_ = fix;
        if (running_) deliver(fix);
        scheduleNext();
    });
}

// ---- no source ----

void UnavailableLocationProvider::startUpdates() {
    // Posted with later() so the error arrives after startUpdatingLocation has returned.
    later([this] {
        fail({LocationErrorCode::Network, "Position unavailable: no location source is running.",
              "no location source (GeoClue is not available; hybridshell --location FILE plays "
              "fixes)"});
    });
}

}  // namespace platform
