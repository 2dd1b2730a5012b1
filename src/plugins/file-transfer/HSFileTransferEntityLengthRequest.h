// Asks the server for the length of a download whose response did not say it: a HEAD
// request with the same headers and "Accept-Encoding: identity", whose answer goes to
// the transfer's updateBytesExpected() (HSExpectedLengthSink). Its body and end are
// ignored.
//
// Created on the transfer's event queue; its events arrive there too. It holds the
// transfer weakly and is cancelled when the transfer ends.
#pragma once

#include <memory>

#include "platform/http/HttpClient.h"

class HSExpectedLengthSink;

class HSFileTransferEntityLengthRequest {
  public:
    HSFileTransferEntityLengthRequest(platform::HttpRequest request,
                                      const std::shared_ptr<HSExpectedLengthSink>& originalDelegate,
                                      platform::EventQueue queue);
    ~HSFileTransferEntityLengthRequest();
    HSFileTransferEntityLengthRequest(const HSFileTransferEntityLengthRequest&) = delete;
    HSFileTransferEntityLengthRequest& operator=(const HSFileTransferEntityLengthRequest&) = delete;

  private:
    std::shared_ptr<platform::HttpTask> connection_;
};
