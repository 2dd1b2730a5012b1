// Implemented by a plugin that wants to take over some of its page's navigations
// (opening them in a screen of its own, say): the host asks every registered plugin
// that implements it before it applies its own navigation policy, and refuses the
// navigation when one answers true.
//
// Main thread only, inside the web view's navigation callback: answer at once.
#pragma once

#include "platform/WebView.h"

class HSLoadOverrider {
  public:
    virtual ~HSLoadOverrider() = default;
    virtual bool shouldOverrideLoadWithRequest(const platform::URLRequest& request,
                                               platform::NavigationType type) = 0;
};
