// Lets the web view load hsfile:// URLs itself (<img>, <video>, CSS, fetch, XHR): finds
// the URL's file system through the running HSFile plugin and answers with the file,
// or 404 when there is no such file (or it lies outside its file system).
//
// Beyond whole files it answers byte ranges ("Range" gives 206 with "Content-Range", or
// 416 when the range lies beyond the end), so media can seek, and streams the body from
// the open file instead of reading it whole. Registered once per process; requests are
// answered on the global queue.
#pragma once

#include "platform/URLProtocol.h"
#include "platform/URLSchemeHandler.h"

class HSFilesystemURLProtocol : public platform::URLProtocol, public platform::URLSchemeHandler {
  public:
    // Registers the "hsfile" scheme with the URL loading system, once per process.
    static void registerWithLoadingSystem();

    // The request filter's form: takes "hsfile:" requests and answers with the whole file.
    bool canInitWithRequest(const platform::URLRequest& request) override;
    void startLoading(const platform::URLRequest& request, Respond respond) override;

    // The streaming form the web view uses.
    platform::SchemeResponse respond(const platform::SchemeRequest& request) override;
};
