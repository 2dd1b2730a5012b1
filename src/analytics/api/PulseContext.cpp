/*
 * Makes a context current: it saves what the process had, applies the options, then builds every
 * service and installs it as the shared instance. Its end drains pending work and cancels uploads
 * and timers. It then uninstalls the services in reverse order and restores the saved store,
 * hosts, transport, clock, folders and identity. The order of both sequences matters because later
 * services may reach earlier ones through shared().
 */
#include "analytics/api/PulseContext.h"

#include <utility>

#include "analytics/api/PulseGameAnalytics.h"
#include "analytics/api/PulseSocialAnalytics.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/builder/PulseThrift.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PASharedUDID.h"
#include "analytics/core/PASignature.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PAWorkDispatch.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/engine/PulseLocation.h"
#include "analytics/engine/PulseSession.h"
#include "analytics/transport/PulseJob.h"
#include "analytics/transport/PulseOnlineConfig.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

// What the context replaced, put back when it ends.
struct PulseContext::Previous {
    std::filesystem::path bundle, home;
    platform::UserDefaults* store = nullptr;
    std::string collectorURL, backupCollectorURL, configServerURL;
    PAHttp::Sender transport;
    std::function<double()> clock;

    PulseApp* app = nullptr;
    PulseInternal* engine = nullptr;
    PulseSession* session = nullptr;
    PAWorkDispatch* dispatch = nullptr;
    PulseLocation* location = nullptr;
    PulseThrift* report = nullptr;
    PulseEnvelope* envelope = nullptr;
    PulseJob* job = nullptr;
    PulseOnlineConfig* onlineConfig = nullptr;
    PulseGameAnalytics* game = nullptr;
    PulseSocialAnalytics* social = nullptr;
};

PulseContext::PulseContext(PulseOptions options)
    : options_(std::move(options)), previous_(std::make_unique<Previous>()) {
    Previous& p = *previous_;
    // Everything is captured before any option is applied, so the destructor restores the state
    // from before this context and not its own.
    p.bundle = platform::AppFolders::bundlePath();
    p.home = platform::AppFolders::homePath();
    p.collectorURL = PulseConfig::collectorURL();
    p.backupCollectorURL = PulseConfig::backupCollectorURL();
    p.configServerURL = PulseConfig::configServerURL();
    p.transport = PAHttp::sender();
    p.clock = platform::Clock::source();

    // The clock is swapped first, so every service built below already reads the given clock.
    if (options_.clock) platform::Clock::setSource(options_.clock);
    // Only with a home are the folders reconfigured and a private settings file opened in the
    // home's Library/Preferences, named after the bundle identifier. Without a home, settings_
    // stays null, and the store reverts to the standard one.
    if (!options_.home.empty()) {
        platform::AppFolders::configure(options_.bundle, options_.home);
        settings_ = std::make_unique<platform::UserDefaults>(
            platform::AppFolders::libraryPath() / "Preferences" /
            (platform::AppFolders::bundleIdentifierAsFileName() + ".json"));
    }
    p.store = PulseConfig::setStore(settings_.get());
    // Hosts and transport are replaced only when the option is set; otherwise the current ones
    // stay.
    if (options_.collectorURL) PulseConfig::setCollectorURL(*options_.collectorURL);
    if (options_.backupCollectorURL)
        PulseConfig::setBackupCollectorURL(*options_.backupCollectorURL);
    if (options_.configServerURL) PulseConfig::setConfigServerURL(*options_.configServerURL);
    if (options_.transport) PAHttp::setSender(options_.transport);
    // The identity of this home, not of the one before.
    PASharedUDID::reload();
    PASignature::reload();

    // Each service is made and made the one T::shared() hands out before the next, so
    // that those made after it (whose constructors may reach it) find it.
    const auto makeCurrent = []<class T>(std::unique_ptr<T>& owned, T*& previous) {
        owned.reset(new T());
        // install returns the instance that was current, which is kept so the destructor can
        // reinstate it.
        previous = PAInstance<T>::install(owned.get());
    };
    makeCurrent(app_, p.app);
    makeCurrent(engine_, p.engine);
    makeCurrent(session_, p.session);  // registers with the engine above
    makeCurrent(dispatch_, p.dispatch);
    makeCurrent(location_, p.location);
    makeCurrent(report_, p.report);
    makeCurrent(envelope_, p.envelope);
    makeCurrent(job_, p.job);
    makeCurrent(onlineConfig_, p.onlineConfig);
    makeCurrent(game_, p.game);
    makeCurrent(social_, p.social);
}

PulseContext::~PulseContext() {
    // What was handed over reaches the engine and the cache file; then no upload runs and
    // no timer fires for this context, and nothing observes on its behalf.
    dispatch_->drain();
    engine_->saveForExit();
    PulseJob::cancelDelayedStart();
    for (platform::OperationQueue* queue : {&engine_->sendLogQueue(), &engine_->otherQueue()}) {
        // Queued uploads are cancelled, then the wait lets a running one finish, so none outlives
        // the engine that owns its queue.
        queue->cancelAllOperations();
        queue->waitUntilAllOperationsAreFinished();
    }
    social_->waitUntilIdle();
    engine_->setCrashReportEnabled(false);
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const void* owner :
         {static_cast<const void*>(session_.get()), static_cast<const void*>(onlineConfig_.get()),
          static_cast<const void*>(game_.get())}) {
        // These three services register their observers under their own address, which lets them
        // be removed as a group before the objects are freed.
        center.removeOwner(owner);
    }

    // In the reverse order of their making, each service hands its place back to the one
    // it hid, then goes.
    Previous& p = *previous_;
    const auto endCurrent = []<class T>(std::unique_ptr<T>& owned, T* previous) {
        // The previous instance goes back before the owned one is destroyed, so shared() never
        // hands out a freed object.
        PAInstance<T>::install(previous);
        owned.reset();
    };
    endCurrent(social_, p.social);
    endCurrent(game_, p.game);
    endCurrent(onlineConfig_, p.onlineConfig);
    endCurrent(job_, p.job);
    endCurrent(envelope_, p.envelope);
    endCurrent(report_, p.report);
    endCurrent(location_, p.location);
    endCurrent(dispatch_, p.dispatch);
    endCurrent(session_, p.session);
    endCurrent(engine_, p.engine);
    endCurrent(app_, p.app);

    // The old store is reinstated before settings_ is written and freed, so store() never points
    // at the freed file.
    PulseConfig::setStore(p.store);
    if (settings_) settings_->synchronize();
    settings_.reset();
    PulseConfig::setCollectorURL(p.collectorURL);
    PulseConfig::setBackupCollectorURL(p.backupCollectorURL);
    PulseConfig::setConfigServerURL(p.configServerURL);
    PAHttp::setSender(p.transport);
    platform::Clock::setSource(p.clock);
    // The folders go back only if this context changed them and a previous bundle path was
    // recorded.
    if (!options_.home.empty() && !p.bundle.empty())
        platform::AppFolders::configure(p.bundle, p.home);
    PASharedUDID::reload();
    PASignature::reload();
}

// Returns whatever store is current, which is this context's only while no newer context hides it.
platform::UserDefaults& PulseContext::settings() {
    return PulseConfig::store();
}
