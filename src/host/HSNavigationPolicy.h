// Which navigations the host's web view may perform, once the bridge has taken its own
// signals and no plugin has taken the navigation over (HSLoadOverrider): a pure decision
// on the URL, the whitelist and whether the host is about to show its in-memory page.
//
// Main thread (the web view's navigation callback); the decision itself has no side
// effects beyond the whitelist's rejection log line.
#pragma once

#include <string>

class HSWhitelist;

class HSNavigationPolicy {
  public:
    enum class Decision {
        Allow,
        // Allowed once: the in-memory page the host shows when its start page is missing.
        // The host clears its flag.
        AllowInMemoryPage,
        Refuse,
        // Refused here: another application may open it, or else the plugins hear of it
        // ("HSPluginHandleOpenURLNotification").
        OpenElsewhere,
    };

    // whitelist may be null (none configured: every URL of its schemes is allowed); it
    // must outlive the policy.
    explicit HSNavigationPolicy(const HSWhitelist* whitelist) : whitelist_(whitelist) {}

    // First matching rule: file URLs load; then the in-memory page; "tel" and "data" load,
    // "about" does not; a scheme the whitelist speaks for loads when the whitelist allows
    // the URL; anything else is for another application.
    Decision decide(const std::string& url, bool loadFromString) const;
    bool URLisAllowed(const std::string& url) const;

  private:
    const HSWhitelist* whitelist_;
};
