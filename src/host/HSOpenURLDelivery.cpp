/*
 * Hands the launch URL to the page's handleOpenURL function: processOpenUrl() asks the page for
 * its readyState and either calls the function at once or stores the URL, which pageDidLoad()
 * later delivers and clears.
 */
#include "host/HSOpenURLDelivery.h"

#include "bridge/HSScriptEscaping.h"
#include "platform/Log.h"

HSOpenURLDelivery::HSOpenURLDelivery() : lifeline_(std::make_shared<HSOpenURLDelivery*>(this)) {}

// Nulled so that a readyState answer arriving after destruction finds no object and does nothing.
HSOpenURLDelivery::~HSOpenURLDelivery() {
    *lifeline_ = nullptr;
}

void HSOpenURLDelivery::processOpenUrl(platform::WebView* view, const std::string& url) {
    // A later call replaces an earlier kept URL, so only the latest one waits for delivery.
    if (!view) {
        openURL_ = url;
        return;
    }
    view->evaluateScript("document.readyState",
                         [life = lifeline_, view, url](const std::string& state) {
                             HSOpenURLDelivery* self = *life;
                             if (!self) return;
                             if (state == "loaded" || state == "complete") {
                                 deliver(*view, url);
                             } else {
                                 self->openURL_ = url;
                             }
                         });
}

void HSOpenURLDelivery::pageDidLoad(platform::WebView* view,
                                    const platform::Notification& notification) {
    if (!view || notification.sender != view || !openURL_) return;
    const std::string url = *openURL_;
    // Cleared first, so each kept URL is delivered only once.
    openURL_.reset();
    deliver(*view, url);
}

void HSOpenURLDelivery::deliver(platform::WebView& view, const std::string& url) {
    // The URL is escaped for a double-quoted script string, and the typeof test skips pages that
    // define no handleOpenURL.
    view.evaluateScript(
        platform::format("if (typeof handleOpenURL === 'function') { handleOpenURL(\"%@\");}",
                         hs_escapedForScriptString(url)),
        {});
}
