// Which documents may drive the bridge: the top-level page and the app's own pages.
//
// A frame of another origin that the whitelist lets the page show must not run plugin
// actions. Each signal form says something different about where it came from:
// - a script message comes with the posting frame, as the web engine knows it: the
//   main frame, or a frame that shows a file of the app's web folder, may post;
// - a batch that rides on a navigation ("%01" fragment) or a request ("/!hs_exec" with
//   "cmds") is known only by its URL: it is taken only from a file: URL, which pages of
//   a server cannot load or request;
// - a request without a batch (a poke) makes the bridge fetch the top-level page's own
//   queued calls; it is taken only when its URL has the origin of the top-level page.
// The "hsbridge:" navigation carries nothing and only fetches the top-level page's calls.
//
// Pure: no shared state, callable from any thread (the request filter asks on loader
// threads).
#pragma once

#include <filesystem>
#include <string>

#include "platform/WebView.h"

class HSBridgeAccess {
  public:
    // Files inside `webFolder` are the app's own pages; an empty path means none.
    explicit HSBridgeAccess(std::filesystem::path webFolder);

    bool allowsFrame(const platform::MessageSource& source) const;
    // Whether the URL is a file: URL of a file inside the web folder (links and ".."
    // resolved).
    bool isAppFile(const std::string& url) const;

    static bool allowsCarriedBatch(const std::string& url);
    // `mainDocumentURL` empty: the top-level page is not known, and the poke is taken.
    static bool allowsPoke(const std::string& url, const std::string& mainDocumentURL);

    // The origin to name in a refusal: "scheme://host[:port]", "file://" for files, the
    // URL without query and fragment for "about:" URLs, the scheme alone for other URLs
    // without a host, "null" for an empty or unreadable URL.
    static std::string originOf(const std::string& url);
    // Logs the refusal line naming the origin.
    static void logRefusal(const std::string& url);

  private:
    std::filesystem::path webFolder_;  // canonical, or empty
};
