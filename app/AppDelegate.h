// The application delegate: prepares the web engine's shared cookie and cache policy,
// creates the window and the host when launching finishes, and turns the operating
// system's requests (open a URL, notifications, memory pressure) into notifications
// the plugins listen for.
//
// Main thread only. Owns the window and the host; the host is destroyed first, since
// it borrows the window's web view.
#pragma once

#include <memory>
#include <string>

#include "MainViewController.h"
#include "platform/Json.h"
#include "platform/webkitgtk/AppWindow.h"

class AppDelegate {
  public:
    // Accept every cookie; keep a shared cache for documents.
    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Creates and shows the window with the host in it; true.
    bool didFinishLaunching();
    // Posts the open-URL notification; false without a URL.
    bool openURL(const std::string& url);
    void didReceiveLocalNotification(const platform::Json& notification);
    // The device token's text form; only its hexadecimal digits are posted.
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    // Every orientation: bit 1 << o for o in 1..4.
    static unsigned supportedInterfaceOrientationsForWindow() { return 30; }
    void applicationDidReceiveMemoryWarning();

    platform::AppWindow* window() const { return window_.get(); }
    MainViewController* viewController() const { return viewController_.get(); }

  private:
    std::unique_ptr<platform::AppWindow> window_;
    std::unique_ptr<MainViewController> viewController_;
};
