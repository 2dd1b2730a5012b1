// The file systems of the running file plugin, published process-wide: the web view's
// hsfile: loads and other plugins (file transfers) resolve URLs through them from any
// thread, without knowing the plugin. The plugin publishes its list, read-only, once it
// has built it, together with how it maps a URL to a local file, and withdraws both when
// it goes.
//
// Any thread; publication and lookups are serialised by a lock, and a lookup works on
// the list as published when it began.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/HSFileSystem.h"

class HSFileSystemRegistry {
  public:
    // The local path of a "hsfile://" or "file://" URL inside one of the file systems;
    // nothing for anything else.
    using LocalPathLookup = std::optional<std::string> (*)(const HSFileSystemList& fileSystems,
                                                           const std::string& url);

    // Replaces what was published before.
    static void publish(const void* owner, HSFileSystemList fileSystems,
                        LocalPathLookup localPathForURL);
    // Takes the publication back, when owner is still its publisher.
    static void withdraw(const void* owner);

    // Null before a plugin has published (and after it has withdrawn).
    static std::shared_ptr<const HSFileSystemList> fileSystems();
    // The published lookup over the published list; nothing without a publication.
    static std::optional<std::string> localPathForURL(const std::string& url);
};
