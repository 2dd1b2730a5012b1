// The geolocation plugin: one-shot positions and any number of watches, all served by
// one stream of updates from the platform's location manager. Timeouts and maximum ages
// are the page's business; the native side only knows whether high accuracy is wanted.
//
// Service class "HSLocation". Main thread: actions and the manager's callbacks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"
#include "platform/Location.h"
#include "plugins/geolocation/HSLocationData.h"

class HSLocation : public HSPlugin {
  public:
    explicit HSLocation(platform::WebView* webView);
    ~HSLocation() override;

    static void registerClass();

    void pluginInitialize() override;
    void onReset() override;

    void getLocation(const HSInvokedUrlCommand& command);  // [0] enableHighAccuracy
    void addWatch(const HSInvokedUrlCommand& command);     // [0] watch id, [1] enableHighAccuracy
    void clearWatch(const HSInvokedUrlCommand& command);   // [0] watch id
    void stopLocation(const HSInvokedUrlCommand& command);

    bool isAuthorized() const;
    bool isLocationServicesEnabled() const;
    void startLocation(bool enableHighAccuracy);
    void _stopLocation();
    void returnLocationInfo(const std::string& callbackId, bool keepCallback);
    void returnLocationError(int errorCode, const std::string& message);

    // The location manager's delegate.
    void didUpdateToLocation(const platform::Location& location);
    void didFailWithError(const platform::LocationError& error);
    void didChangeAuthorizationStatus(platform::AuthorizationStatus status);

    // The page's position object for a fix.
    static platform::Json positionDictionary(const platform::Location& location);

    platform::LocationManager* locationManager() const { return locationManager_.get(); }
    const HSLocationData* locationData() const { return locationData_.get(); }
    bool locationStarted() const { return locationStarted_; }
    bool highAccuracyEnabled() const { return highAccuracyEnabled_; }

  private:
    void send(const std::string& callbackId, HSPluginResult result);
    HSLocationData& data();

    std::unique_ptr<platform::LocationManager> locationManager_;
    std::unique_ptr<HSLocationData> locationData_;
    bool locationStarted_ = false;
    bool highAccuracyEnabled_ = false;
};
