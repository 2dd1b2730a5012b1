// The device's position: fixes, failures and the location managers that receive them
// from a position source.
//
// A LocationProvider is the source (GeoClue 2 over D-Bus when its service answers, a
// scripted list of fixes for `--location FILE` and tests, or none, which fails every
// start with "position unavailable"). A LocationManager is one client's handle: it
// starts and stops updates, asks for an accuracy and a distance filter, and calls its
// delegate functions. Everything runs on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

struct Location {
    double latitude = 0;            // degrees
    double longitude = 0;           // degrees
    double altitude = 0;            // metres
    double horizontalAccuracy = 0;  // metres
    double verticalAccuracy = -1;   // metres; negative when unknown
    double course = -1;             // degrees; negative when unknown
    double speed = -1;              // metres per second; negative when unknown
    double timestamp = 0;           // seconds since 1970
};

// Failure codes of the location service.
enum class LocationErrorCode : int { LocationUnknown = 0, Denied = 1, Network = 2 };

struct LocationError {
    LocationErrorCode code = LocationErrorCode::LocationUnknown;
    std::string description;
    std::string failureReason;
};

enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// Desired accuracies, in metres ("best" asks for the finest the source has).
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyNearestTenMeters = 10;

// Great-circle distance in metres.
double distanceBetween(const Location& a, const Location& b);

class LocationManager;

class LocationProvider {
  public:
    virtual ~LocationProvider();

    virtual bool locationServicesEnabled() const { return true; }
    virtual AuthorizationStatus authorizationStatus() const {
        return AuthorizationStatus::AuthorizedAlways;
    }
    // Desktop systems ask nobody; a source may still refuse when it starts.
    virtual void requestAuthorization(bool always) { (void)always; }

    // The process's source: the one installed by setShared(), else GeoClue when its
    // service answers on the system bus, else none. Main thread.
    static std::shared_ptr<LocationProvider> shared();
    static void setShared(std::shared_ptr<LocationProvider> provider);
    static std::shared_ptr<LocationProvider> createSystem();

    // Called by managers as they start and stop; the source runs while any is started.
    void addClient(LocationManager* manager);
    void removeClient(LocationManager* manager);
    // The finest accuracy any started client asks for.
    double desiredAccuracy() const;

  protected:
    virtual void startUpdates() = 0;
    virtual void stopUpdates() = 0;
    // The clients' wish changed while running.
    virtual void accuracyChanged() {}
    // A client started while updates run: it gets the last fix, if any.
    virtual void clientAdded(LocationManager* manager) { (void)manager; }

    void deliver(const Location& location);
    void deliverTo(LocationManager* manager, const Location& location);
    void fail(const LocationError& error);
    void authorizationChanged(AuthorizationStatus status);
    // Runs the task on a later main-loop pass unless this source is gone by then.
    void later(std::function<void()> task);

  private:
    friend class LocationManager;
    std::set<LocationManager*> clients_;
    std::set<LocationManager*> everyone_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class LocationManager {
  public:
    std::function<void(const Location& location, const std::optional<Location>& previous)>
        didUpdateLocation;
    std::function<void(const LocationError& error)> didFailWithError;
    std::function<void(AuthorizationStatus status)> didChangeAuthorizationStatus;

    explicit LocationManager(
        std::shared_ptr<LocationProvider> provider = LocationProvider::shared());
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    bool locationServicesEnabled() const;
    AuthorizationStatus authorizationStatus() const;
    void requestAlwaysAuthorization();
    void requestWhenInUseAuthorization();

    void startUpdatingLocation();
    void stopUpdatingLocation();
    void stopUpdatingHeading() {}  // no compass here
    bool updating() const { return updating_; }

    void setDistanceFilter(double metres) { distanceFilter_ = metres; }
    double distanceFilter() const { return distanceFilter_; }
    void setDesiredAccuracy(double metres);
    double desiredAccuracy() const { return desiredAccuracy_; }

    const std::optional<Location>& location() const { return last_; }

  private:
    friend class LocationProvider;
    void receive(const Location& location);
    void receiveError(const LocationError& error);
    void receiveAuthorization(AuthorizationStatus status);

    std::shared_ptr<LocationProvider> provider_;
    bool updating_ = false;
    bool fresh_ = false;  // the next fix passes the distance filter (just started)
    double distanceFilter_ = -1;
    double desiredAccuracy_ = kLocationAccuracyBest;
    std::optional<Location> last_;
};

// Fixes played from a list: each is delivered after its delay (seconds after the
// previous fix, or after updates first start for the first one), once, in order; after
// the last one it stays the current position, and a client that starts later gets it.
// Tests also push fixes and failures by hand and set the permission answers.
class ScriptedLocationProvider : public LocationProvider {
  public:
    struct Fix {
        Location location;
        double delay = 0;
    };

    explicit ScriptedLocationProvider(std::vector<Fix> fixes = {});
    ~ScriptedLocationProvider() override;

    // Reads a JSON array of fixes: "latitude" and "longitude" (degrees, required),
    // "altitude", "accuracy", "altitudeAccuracy" (metres), "heading" (degrees), "speed"
    // (m/s), "delay" (seconds). Nothing (and a reason in error) for a bad file or an
    // empty list.
    static std::shared_ptr<ScriptedLocationProvider> fromFile(const std::filesystem::path& file,
                                                              std::string* error);

    bool locationServicesEnabled() const override { return servicesEnabled_; }
    AuthorizationStatus authorizationStatus() const override { return status_; }
    void requestAuthorization(bool always) override;

    void setServicesEnabled(bool enabled) { servicesEnabled_ = enabled; }
    void setAuthorizationStatus(AuthorizationStatus status) { status_ = status; }
    // What a request for permission answers (default: granted as asked).
    void setAuthorizationAnswer(std::optional<AuthorizationStatus> answer) { answer_ = answer; }
    void push(const Location& location);  // a fix now, with the current time unless set
    void pushError(const LocationError& error) { fail(error); }

    bool running() const { return running_; }
    int starts() const { return starts_; }

  protected:
    void startUpdates() override;
    void stopUpdates() override;
    void clientAdded(LocationManager* manager) override;

  private:
    void scheduleNext();

    std::vector<Fix> fixes_;
    std::size_t next_ = 0;
    bool begun_ = false;
    bool running_ = false;
    int starts_ = 0;
    unsigned int timer_ = 0;
    std::optional<Location> current_;
    bool servicesEnabled_ = true;
    AuthorizationStatus status_ = AuthorizationStatus::AuthorizedAlways;
    std::optional<AuthorizationStatus> answer_;
};

// No source: every start fails with "position unavailable".
class UnavailableLocationProvider : public LocationProvider {
  protected:
    void startUpdates() override;
    void stopUpdates() override {}
};

}  // namespace platform
