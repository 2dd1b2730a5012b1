// The system position source: GeoClue 2 over D-Bus (GIO), found on the system bus when
// its service is running or can be activated. Calls are asynchronous; answers and
// location signals arrive on the main loop.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/AppFolders.h"
#include "platform/Location.h"

namespace platform {
namespace {

// D-Bus names of the GeoClue service, its manager object and the client interface of the object
// GetClient returns.
constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
// GeoClue's accuracy levels.
constexpr guint32 kLevelStreet = 6, kLevelExact = 8;

// Asks the bus daemon first whether the service is running (NameHasOwner), then whether it can be
// started on demand (ListActivatableNames); each synchronous call waits at most 1000 ms, and a
// failed call moves on to the next question.
bool serviceAnswers(GDBusConnection* bus) {
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool hasOwner = std::string(method) == "NameHasOwner";
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            hasOwner ? g_variant_new("(s)", kService) : nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
            1000, nullptr, nullptr);
        if (!reply) continue;
        bool found = false;
        if (hasOwner) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned;
        } else {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            g_variant_get(reply, "(as)", &names);
            while (!found && g_variant_iter_next(names, "&s", &name))
                found = std::string(name) == kService;
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found) return true;
    }
    return false;
}

// The fallback covers a key that is absent or not a double.
double doubleProperty(GVariant* dict, const char* key, double fallback) {
    double value = fallback;
    if (!g_variant_lookup(dict, key, "d", &value)) return fallback;
    return value;
}

// Drives one GeoClue client: startUpdates asks the manager for a client once and keeps its path,
// and configureAndStart sets the desktop id and accuracy, subscribes to LocationUpdated and calls
// Start. Each signal triggers a GetAll on the new location object, and gotLocation hands the
// result to the clients. Every call is asynchronous and returns through answered().
class GeoClueProvider final : public LocationProvider {
  public:
    explicit GeoClueProvider(GDBusConnection* bus) : bus_(bus), cancel_(g_cancellable_new()) {}
    // Cancelling first makes every answer still in flight come back as cancelled, so answered()
    // frees its Pending without calling into this destroyed object.
    ~GeoClueProvider() override {
        g_cancellable_cancel(cancel_);
        unsubscribe();
        if (!clientPath_.empty())
            call(clientPath_.c_str(), kClientInterface, "Stop", nullptr, nullptr);
        g_object_unref(cancel_);
        g_object_unref(bus_);
    }

  protected:
    void startUpdates() override {
        running_ = true;
        if (clientPath_.empty()) {
            call(kManagerPath, "org.freedesktop.GeoClue2.Manager", "GetClient", nullptr,
                 &GeoClueProvider::gotClient);
        } else {
            configureAndStart();
        }
    }
    void stopUpdates() override {
        running_ = false;
        unsubscribe();
        if (!clientPath_.empty())
            call(clientPath_.c_str(), kClientInterface, "Stop", nullptr, nullptr);
    }
    // Stops the client and configures it again, so a new RequestedAccuracyLevel is sent before the
    // next Start.
    void accuracyChanged() override {
        if (running_ && !clientPath_.empty()) {
            call(clientPath_.c_str(), kClientInterface, "Stop", nullptr, nullptr);
            configureAndStart();
        }
    }

  private:
    using Reply = void (GeoClueProvider::*)(GVariant* reply, GError* error);

    // Heap record passed as the call's user data, naming the object and the member to run;
    // answered() owns and frees it.
    struct Pending {
        GeoClueProvider* self;
        Reply reply;
    };

    // A null reply member still routes through answered(), which frees the Pending; args built
    // with g_variant_new are floating and taken by the call.
    void call(const char* path, const char* interface, const char* method, GVariant* args,
              Reply reply) {
        g_dbus_connection_call(bus_, kService, path, interface, method, args, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, cancel_, &GeoClueProvider::answered,
                               new Pending{this, reply});
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Cancellation only comes from the destructor, so a cancelled answer never reaches the
        // member; any other error reaches it with a null reply.
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!cancelled && pending->reply) (pending->self->*pending->reply)(reply, error);
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
    }

    // Access denied, as a mapped GIO error or a remote error name containing AccessDenied, becomes
    // Denied; every other failure becomes Network, with the D-Bus message as both texts.
    void failWith(GError* error) {
        gchar* remote = g_dbus_error_get_remote_error(error);
        const bool denied =
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
            (remote && std::string(remote).find("AccessDenied") != std::string::npos);
        g_free(remote);
        fail({denied ? LocationErrorCode::Denied : LocationErrorCode::Network, error->message,
              error->message});
    }

    void gotClient(GVariant* reply, GError* error) {
        if (!reply) return failWith(error);
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // The path is kept for restarts. If stopUpdates came before this answer, running_ is false
        // and Start waits for the next startUpdates.
        clientPath_ = path;
        if (running_) configureAndStart();
    }

    void setProperty(const char* name, GVariant* value) {
        call(clientPath_.c_str(), "org.freedesktop.DBus.Properties", "Set",
             g_variant_new("(ssv)", kClientInterface, name, value), nullptr);
    }

    void configureAndStart() {
        setProperty("DesktopId", g_variant_new_string(AppFolders::bundleIdentifier().c_str()));
        setProperty("RequestedAccuracyLevel",
                    g_variant_new_uint32(desiredAccuracy() <= 0 ? kLevelExact : kLevelStreet));
        // Subscribes once per client, matching only signals from the service on this client's
        // object path; unsubscribe() clears it on stop.
        if (!subscription_) {
            subscription_ = g_dbus_connection_signal_subscribe(
                bus_, kService, kClientInterface, "LocationUpdated", clientPath_.c_str(), nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &GeoClueProvider::locationUpdated, this, nullptr);
        }
        call(clientPath_.c_str(), kClientInterface, "Start", nullptr, &GeoClueProvider::started);
    }

    void started(GVariant* reply, GError* error) {
        if (!reply) failWith(error);
    }

    static void locationUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<GeoClueProvider*>(data);
        const gchar* newPath = nullptr;
        // The signal carries the old and the new location object paths; the null pointer skips the
        // old one.
        g_variant_get(parameters, "(&o&o)", nullptr, &newPath);
        self->call(newPath, "org.freedesktop.DBus.Properties", "GetAll",
                   g_variant_new("(s)", "org.freedesktop.GeoClue2.Location"),
                   &GeoClueProvider::gotLocation);
    }

    void gotLocation(GVariant* reply, GError* error) {
        if (!reply) return failWith(error);
        GVariant* dict = g_variant_get_child_value(reply, 0);
        Location location;
        location.latitude = doubleProperty(dict, "Latitude", 0);
        location.longitude = doubleProperty(dict, "Longitude", 0);
        location.horizontalAccuracy = doubleProperty(dict, "Accuracy", 0);
        // GeoClue marks unknown altitude, speed and heading with very small values.
        const double altitude = doubleProperty(dict, "Altitude", -1.7976931348623157e308);
        location.altitude = altitude < -1e6 ? 0 : altitude;
        location.speed = doubleProperty(dict, "Speed", -1);
        location.course = doubleProperty(dict, "Heading", -1);
        guint64 seconds = 0, micros = 0;
        if (g_variant_lookup(dict, "Timestamp", "(tt)", &seconds, &micros))
            location.timestamp = static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
        g_variant_unref(dict);
        // Without a timestamp from GeoClue the fix is stamped with the current wall-clock time.
        if (location.timestamp == 0)
            location.timestamp = static_cast<double>(g_get_real_time()) / 1e6;
        // A GetAll answer can arrive after stopUpdates, and is dropped then.
        if (running_) deliver(location);
    }

    void unsubscribe() {
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        // Zeroed so that the next configureAndStart subscribes again.
        subscription_ = 0;
    }

    GDBusConnection* bus_;
    GCancellable* cancel_;
    std::string clientPath_;
    guint subscription_ = 0;
    bool running_ = false;
};

}  // namespace

// Returns a GeoClue provider only when the system bus is reachable and the service runs or is
// activatable; that provider then owns the bus reference. Otherwise the unavailable provider
// reports an error on start.
std::shared_ptr<LocationProvider> LocationProvider::createSystem() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (bus && serviceAnswers(bus)) return std::make_shared<GeoClueProvider>(bus);
    if (bus) g_object_unref(bus);
    return std::make_shared<UnavailableLocationProvider>();
}

}  // namespace platform
