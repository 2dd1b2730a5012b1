// The values the HTTP client works with: a request (with its body), the response's
// head, and a failure.
//
// Plain values, usable from any thread. A body is shared by the request and the client
// while it is sent; a pipe body is read once and cannot be sent again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/http/BoundPipe.h"

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request body: a sequence of in-memory bytes and whole files, sent in order with a
// known length, or a pipe that a writer fills while the request runs.
class HttpBody {
  public:
    using Segment = std::variant<std::vector<std::uint8_t>, std::filesystem::path>;

    static std::shared_ptr<HttpBody> bytes(std::vector<std::uint8_t> bytes);
    static std::shared_ptr<HttpBody> text(const std::string& text);
    static std::shared_ptr<HttpBody> file(std::filesystem::path path);
    // Files are opened when the request starts; a missing one fails the request.
    static std::shared_ptr<HttpBody> segments(std::vector<Segment> segments);
    // length: the number of bytes the writer will write, or -1 when unknown (the body
    // then goes out with chunked transfer encoding).
    static std::shared_ptr<HttpBody> pipe(std::shared_ptr<BoundPipe> pipe,
                                          std::int64_t length = -1);

    const std::vector<Segment>& segmentList() const { return segments_; }
    const std::shared_ptr<BoundPipe>& boundPipe() const { return pipe_; }
    std::int64_t declaredLength() const { return length_; }

  private:
    std::vector<Segment> segments_;
    std::shared_ptr<BoundPipe> pipe_;
    std::int64_t length_ = -1;
};

struct HttpRequest {
    std::string url;  // http, https or file
    std::string method = "GET";
    // Sent in order; several entries of one name send several fields. An empty value
    // sends the field with an empty value.
    HttpHeaders headers;
    std::shared_ptr<HttpBody> body;
    bool followRedirects = true;
    // Accepts any server certificate and host name, for this request only.
    bool trustAllHosts = false;
    // 0: none. Gives up when no byte moved for this long.
    double idleTimeoutSeconds = 0;

    // The value of the first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    // Replaces every header of that name by one.
    void setHeader(const std::string& name, const std::string& value);
    void removeHeader(std::string_view name);
};

struct HttpResponse {
    bool isHTTP = false;                      // false for file: URLs
    int statusCode = 0;                       // 0 for file: URLs
    std::string url;                          // after redirects
    HttpHeaders headers;                      // of the last response, in the order received
    std::int64_t expectedContentLength = -1;  // -1 when unknown
    std::string mimeType;                     // without parameters, lower-cased; "" when none

    std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
    int code = 0;         // the transport's error number
    std::string message;  // readable description
    bool isTLS = false;   // a certificate or handshake failure
};

}  // namespace platform
