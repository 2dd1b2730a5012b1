// Lets the page hand a local file to another application: offers the file to the
// desktop's applications for its type (the type of the page's MIME type when given,
// otherwise of the name's extension) and answers as soon as the offer is shown.
//
// Action "open": argument 0 the file's local path, argument 1 an optional MIME type.
// OK with "" once offered; otherwise status Error with {"status": "9", "message":
// "Could not handle UTI"} (no application for the type) or "File not found". Main
// thread; the URL is built on the global queue.
#pragma once

#include <memory>
#include <string>

#include "bridge/HSPlugin.h"

class FileOpener : public HSPlugin {
  public:
    explicit FileOpener(platform::WebView* webView);

    // Registers the class under the name "FileOpener".
    static void registerClass();

    void open(const HSInvokedUrlCommand& command);

    // The path of the last file offered.
    const std::string& localFile() const { return localFile_; }

  private:
    std::string localFile_;
    // Work posted for a call checks this is still alive before it touches the plugin.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
