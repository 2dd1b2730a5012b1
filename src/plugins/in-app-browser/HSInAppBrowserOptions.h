// The options of a browser window, parsed from the page's options text: "key=value"
// pairs separated by commas, keys in any case; "yes"/"no" and numbers are read as such.
// Unknown keys and pieces without exactly one "=" are ignored. A plain value.
#pragma once

#include <optional>
#include <string>

class HSInAppBrowserOptions {
  public:
    bool location = true;
    bool toolbar = true;
    std::optional<std::string> closebuttoncaption;
    std::string toolbarposition = "bottom";
    bool clearcache = false;
    bool clearsessioncache = false;
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale = false;
    bool mediaplaybackrequiresuseraction = false;
    bool allowinlinemediaplayback = false;
    bool keyboarddisplayrequiresuseraction = true;
    bool suppressesincrementalrendering = false;
    bool hidden = false;
    bool disallowoverscroll = false;

    static HSInAppBrowserOptions parseOptions(const std::string& options);
};
