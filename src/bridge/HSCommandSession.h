// One bridge session as its command queue and command delegate see it: the host that
// owns it, each other, and the plugins by service name. The parts hold their session
// through this, so that they need not know the class that owns them (HSBridge).
//
// Main thread only. The session owns its parts and disposes them before it goes.
#pragma once

#include <string>

class HSCommandDelegate;
class HSCommandHost;
class HSCommandQueue;
class HSPlugin;

class HSCommandSession {
  public:
    virtual ~HSCommandSession() = default;

    virtual HSCommandHost& host() const = 0;
    virtual HSCommandQueue& commandQueue() const = 0;
    virtual HSCommandDelegate& commandDelegate() const = 0;
    // The plugin for a service name (case-insensitive), created on first use; null (and
    // logged) when the service is not mapped or its class is unknown.
    virtual HSPlugin* getCommandInstance(const std::string& pluginName) = 0;
};
