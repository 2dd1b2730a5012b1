// Lets the web view load hsfile:// URLs itself (<img>, <video>, CSS, fetch, XHR): finds
// the URL's file system among those the running HSFile plugin published
// (HSFileSystemRegistry) and answers with the file, or 404 when there is no such file
// (or it lies outside its file system).
//
// Pages read its answers across origins (fetch, XHR) only when they are the
// application's own (platform::URLSchemeRegistry::isAppOrigin): their "Origin" is
// echoed in "Access-Control-Allow-Origin"; any other origin gets no CORS header, so the
// web view withholds the answer from it. Every answer carries the file's type.
//
// Beyond whole files it answers byte ranges ("Range" gives 206 with "Content-Range", or
// 416 when the range lies beyond the end), so media can seek, and streams the body from
// the open file instead of reading it whole. Registered once per process; requests are
// answered on the global queue.
//
// It also takes writes, so a page's bytes reach a file without text encoding: a POST
// to the file's URL with the query "hswrite=<writeToken()>&position=<n>" does what the
// "write" action does (truncate at the position, then append the body, through the
// same file system and the same root checks) and answers 200 with {"written": n} or
// {"code": <file error code>}. Without the token (which only the page's script gets,
// through the "writeToken" action) it answers 403 and touches nothing.
#pragma once

#include <string>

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

    // The process's secret for writes: random, made once.
    static const std::string& writeToken();

  private:
    platform::SchemeResponse answer(const platform::SchemeRequest& request);
    platform::SchemeResponse write(const platform::SchemeRequest& request);
};
