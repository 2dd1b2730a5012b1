/*
 * Sends a HEAD probe as soon as it is built. The probe's only reaction is to pass the response's
 * expected length to the transfer. Destroying the object cancels the request, so the owning
 * transfer decides how long the probe lives.
 */
#include "plugins/file-transfer/HSFileTransferEntityLengthRequest.h"

#include "plugins/file-transfer/HSExpectedLengthSink.h"

namespace {

class LengthProbe : public platform::HttpDelegate {
  public:
    explicit LengthProbe(std::weak_ptr<HSExpectedLengthSink> original)
        : originalDelegate_(std::move(original)) {}
    void didReceiveResponse(const platform::HttpResponse& response) override {
        // When the transfer is already gone the lock fails and the answer is dropped.
        if (auto delegate = originalDelegate_.lock()) {
            delegate->updateBytesExpected(response.expectedContentLength);
        }
    }

  private:
    std::weak_ptr<HSExpectedLengthSink> originalDelegate_;
};

}  // namespace

HSFileTransferEntityLengthRequest::HSFileTransferEntityLengthRequest(
    platform::HttpRequest request, const std::shared_ptr<HSExpectedLengthSink>& originalDelegate,
    platform::EventQueue queue) {
    // A HEAD request carries no body, so any upload body copied from the original request is
    // removed.
    request.method = "HEAD";
    request.body.reset();
    request.setHeader("Accept-Encoding", "identity");
    connection_ = platform::HttpClient::shared().start(
        std::move(request), std::make_shared<LengthProbe>(originalDelegate), std::move(queue));
}

HSFileTransferEntityLengthRequest::~HSFileTransferEntityLengthRequest() {
    // Stops a probe still in flight when the transfer ends first.
    connection_->cancel();
}
