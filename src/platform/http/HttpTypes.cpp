/*
 * Builds HttpBody values and gives requests and responses case-insensitive header lookup and
 * replacement. bytes, text and file each wrap their content as one segment and go through
 * segments(); pipe() keeps the pipe and declared length and leaves the segment list empty. Header
 * names are compared byte by byte with ASCII letters folded, over the ordered header list, and
 * values come back exactly as stored.
 */
#include "platform/http/HttpTypes.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The four-iterator std::equal returns false when the lengths differ, so "Host" never matches
    // "Hostname".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        // The first match wins; later fields of the same name are not seen here.
        if (sameName(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<HttpBody> HttpBody::bytes(std::vector<std::uint8_t> bytes) {
    std::vector<Segment> segments;
    segments.emplace_back(std::move(bytes));
    return HttpBody::segments(std::move(segments));
}

std::shared_ptr<HttpBody> HttpBody::text(const std::string& text) {
    return bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::shared_ptr<HttpBody> HttpBody::file(std::filesystem::path path) {
    std::vector<Segment> segments;
    segments.emplace_back(std::move(path));
    return HttpBody::segments(std::move(segments));
}

std::shared_ptr<HttpBody> HttpBody::segments(std::vector<Segment> segments) {
    auto body = std::make_shared<HttpBody>();
    body->segments_ = std::move(segments);
    return body;
}

std::shared_ptr<HttpBody> HttpBody::pipe(std::shared_ptr<BoundPipe> pipe, std::int64_t length) {
    auto body = std::make_shared<HttpBody>();
    body->pipe_ = std::move(pipe);
    body->length_ = length;
    return body;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return findHeader(headers, name);
}

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
    // Removing first leaves the new field as the only one of that name, now at the end of the
    // list: [A, Host, B] becomes [A, B, Host].
    removeHeader(name);
    headers.emplace_back(name, value);
}

void HttpRequest::removeHeader(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return findHeader(headers, name);
}

}  // namespace platform
