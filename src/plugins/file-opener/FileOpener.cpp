/*
 * Offers a local file named by the page to other applications for its content type. open works out
 * the type on the main thread. It then checks on the global queue that the path is a regular file
 * and builds the file's URI there. Finally it posts back to the main loop to present the menu and
 * answer the command. Both posted steps hold only a weak reference to alive_, so a step that runs
 * after the plugin is gone finds it expired and does nothing.
 */
#include "plugins/file-opener/FileOpener.h"

#include <filesystem>
#include <memory>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/DispatchQueue.h"
#include "platform/DocumentInteraction.h"
#include "platform/MainLoop.h"

using platform::DocumentInteraction;
using platform::Json;

namespace {

// Every failure answers with the same status field "9"; only the message tells the cases apart.
HSPluginResult failure(const std::string& message) {
    return HSPluginResult(HSPluginResultStatus::Error, Json{{"status", "9"}, {"message", message}});
}

}  // namespace

FileOpener::FileOpener(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("open", &FileOpener::open);
}

void FileOpener::registerClass() {
    HSPluginRegistry::shared().registerClass<FileOpener>("FileOpener");
}

void FileOpener::open(const HSInvokedUrlCommand& command) {
    const Json pathArg = command.argumentAtIndex(0);
    const Json mimeArg = command.argumentAtIndex(1);
    // A missing or non-string argument becomes empty: an empty path later fails as "File not
    // found", and an empty MIME type falls back to the extension.
    const std::string path = pathArg.is_string() ? pathArg.get<std::string>() : "";
    const std::string mimeType = mimeArg.is_string() ? mimeArg.get<std::string>() : "";

    // The type: the page's MIME type, else the text after the last "." (the whole path
    // when there is none).
    std::string contentType;
    if (!mimeType.empty()) contentType = DocumentInteraction::contentTypeForMimeType(mimeType);
    if (contentType.empty()) {
        // For "/docs/report.final.pdf" the last dot gives "pdf"; for "/docs/README" there is no
        // dot, so the whole path is passed as the extension.
        const auto dot = path.rfind('.');
        contentType = DocumentInteraction::contentTypeForExtension(
            dot == std::string::npos ? path : path.substr(dot + 1));
    }

    // The URI names exactly the file the page gave, spaces, "%" and "#" included.
    std::weak_ptr<int> alive = alive_;
    platform::DispatchQueue::globalAsync([this, alive, path, contentType,
                                          callbackId = command.callbackId()] {
        std::error_code ec;
        // The error_code overload keeps a missing or unreadable path from throwing; any error
        // counts as not found, and so does a directory.
        const bool exists = !path.empty() && std::filesystem::is_regular_file(path, ec);
        const std::string uri = exists ? DocumentInteraction::fileURIForPath(path) : "";
        platform::MainLoop::post([this, alive, path, uri, contentType, callbackId] {
            // Checked before commandDelegate() is called, because this may no longer point at a
            // live plugin once alive has expired.
            HSCommandDelegate* delegate = alive.expired() ? nullptr : commandDelegate();
            if (!delegate) return;
            if (uri.empty()) {
                delegate->sendPluginResult(failure("File not found"), callbackId);
                return;
            }
            // Recorded before the menu is presented, so it names the file even when presenting
            // fails.
            localFile_ = path;
            if (!DocumentInteraction::shared().presentOpenInMenu(uri, contentType)) {
                delegate->sendPluginResult(failure("Could not handle UTI"), callbackId);
                return;
            }
            delegate->sendPluginResult(HSPluginResult(HSPluginResultStatus::Ok, ""), callbackId);
        });
    });
}
