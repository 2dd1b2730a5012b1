// The network plugin: tells the page its connection type ("wifi", "cellular", "none",
// "unknown") and, once the page has asked, every change of it on the same callback.
//
// Service class "HSConnection". Main thread: it watches the internet reachability from
// its creation, stops watching while the application is in the background and re-reads
// the type on return to the foreground.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "bridge/HSPlugin.h"
#include "plugins/network-information/HSReachability.h"

class HSConnection : public HSPlugin {
  public:
    explicit HSConnection(platform::WebView* webView);
    ~HSConnection() override;

    static void registerClass();

    // Ok with the type, keep-callback set; later changes go to the same callback.
    void getConnectionInfo(const HSInvokedUrlCommand& command);

    // "wifi", "cellular", "none" or "unknown" for a reachability's current state.
    static std::string w3cConnectionTypeFor(const HSReachability& reachability);
    static bool isCellularConnection(const std::string& type);

    void updateConnectionType(const platform::Notification& notification);
    // Stores the reachability's type when it changed (sending nothing when it did not);
    // then, or with no reachability at all, sends the stored type to the kept callback.
    void updateReachability(const HSReachability* reachability);

    void onPause();
    void onResume();

    std::string connectionType() const;
    HSReachability* internetReach() const { return internetReach_.get(); }

  private:
    void setConnectionType(std::string type);

    mutable std::mutex typeMutex_;
    std::string connectionType_ = "none";
    std::unique_ptr<HSReachability> internetReach_;
    std::string callbackId_;
};
