// What the host asks of its plugins as a whole, over the bridge session's registry:
// creating the start-up plugins (timed, HSTimer), letting a plugin take a navigation over
// (HSLoadOverrider), and holding a memory warning back while a plugin has an operation
// pending.
//
// Main thread only; the session must outlive it.
#pragma once

#include <string>
#include <vector>

#include "platform/WebView.h"

class HSBridge;

class HSHostPlugins {
  public:
    explicit HSHostPlugins(HSBridge& bridge) : bridge_(bridge) {}

    // Creates each named plugin in order, through the host's lookup.
    void startPlugins(const std::vector<std::string>& names);
    // Whether a registered plugin takes the navigation over; the first that does wins.
    bool overridesLoad(const platform::URLRequest& request, platform::NavigationType type) const;
    // False (and one log line per plugin) while a plugin has an operation pending.
    bool didReceiveMemoryWarning() const;

  private:
    HSBridge& bridge_;
};
