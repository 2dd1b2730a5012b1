/*
 * Serves hsfile URLs to the web view. Each request's URL is parsed into an HSFilesystemURL and
 * matched by file-system name against the file systems the registry has published, and that file
 * system supplies the answer. respond wraps answer, adding "Vary" and, for the application's own
 * origins only, CORS headers. answer sends POSTs to write, which checks the "hswrite" query value
 * against the process-wide writeToken first; other requests open the file and turn "Range" into a
 * 200, 206 or 416 whose body is streamed from the open descriptor. startLoading is the whole-file
 * form: it reads through readFileAtURL and answers 404 unless bytes come back.
 */
#include "plugins/file/HSFilesystemURLProtocol.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "bridge/HSFileSystemRegistry.h"
#include "bridge/HSFilesystemURL.h"
#include "platform/ByteRange.h"
#include "platform/Json.h"
#include "platform/URL.h"

namespace {

// Searches the list for an exact name match. It returns null when the registry has no list, when
// the URL carries no file-system name, or when no name matches, and callers answer all three the
// same way.
std::shared_ptr<HSFileSystem> fileSystemFor(const HSFilesystemURL& url) {
    const auto list = HSFileSystemRegistry::fileSystems();
    if (!list || !url.fileSystemName()) return nullptr;
    for (const auto& fileSystem : *list) {
        if (fileSystem->name() == *url.fileSystemName()) return fileSystem;
    }
    return nullptr;
}

platform::SchemeResponse notFound() {
    platform::SchemeResponse response;
    response.statusCode = 404;
    response.headers["Cache-Control"] = "no-cache";
    return response;
}

// The query's parameters (no decoding: the ones read here are plain).
std::map<std::string, std::string> queryOf(const std::string& url) {
    std::map<std::string, std::string> query;
    const auto mark = url.find('?');
    if (mark == std::string::npos) return query;
    std::size_t at = mark + 1;
    // Testing at <= size lets a trailing '&' produce one more, empty pair, which is dropped
    // because it has no '='. A later duplicate key overwrites an earlier one. For example,
    // "x?a=1&b&a=2" gives {a: "2"}.
    while (at <= url.size()) {
        auto end = url.find('&', at);
        if (end == std::string::npos) end = url.size();
        const std::string pair = url.substr(at, end - at);
        const auto equals = pair.find('=');
        if (equals != std::string::npos) query[pair.substr(0, equals)] = pair.substr(equals + 1);
        at = end + 1;
    }
    return query;
}

platform::SchemeResponse jsonAnswer(const platform::Json& answer) {
    platform::SchemeResponse response;
    response.statusCode = 200;
    response.mimeType = "application/json";
    response.headers["Cache-Control"] = "no-cache";
    response.body = answer.dump();
    return response;
}

// A file error is still a 200 with a JSON body {"code": n}. The page tells success from failure by
// the key, not by the status.
platform::SchemeResponse fileError(int code) {
    return jsonAnswer({{"code", code}});
}

}  // namespace

const std::string& HSFilesystemURLProtocol::writeToken() {
    // Built on the first call, under C++'s thread-safe static initialisation, and fixed for the
    // process after that. Each of the four random draws is formatted as zero-padded hex into a
    // nine-byte buffer, so the token has 32 hex characters.
    static const std::string token = [] {
        std::random_device random;
        std::string text;
        for (int i = 0; i < 4; ++i) {
            char piece[9];
            std::snprintf(piece, sizeof piece, "%08x", random());
            text += piece;
        }
        return text;
    }();
    return token;
}

platform::SchemeResponse HSFilesystemURLProtocol::write(const platform::SchemeRequest& request) {
    const auto query = queryOf(request.url);
    const auto token = query.find("hswrite");
    // The token is checked before any parsing or file-system lookup. A request without the right
    // value gets 403 and nothing is opened.
    if (token == query.end() || token->second != writeToken()) {
        platform::SchemeResponse refused;
        refused.statusCode = 403;
        refused.headers["Cache-Control"] = "no-cache";
        return refused;
    }
    std::uint64_t position = 0;
    if (const auto given = query.find("position"); given != query.end()) {
        const std::string& text = given->second;
        // The text must be 1 to 19 decimal digits. Nineteen nines is below 2^64, so stoull can
        // neither overflow nor throw. "", "-1" and "1e3" are all refused. A missing "position"
        // means offset 0.
        if (text.empty() || text.size() > 19 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return fileError(INVALID_MODIFICATION_ERR);
        position = std::stoull(text);
    }
    const auto url = HSFilesystemURL::fileSystemURLWithString(request.url);
    const auto fileSystem = url ? fileSystemFor(*url) : nullptr;
    if (!fileSystem) return fileError(NOT_FOUND_ERR);
    // The file system does the truncate-then-append. Its message is the written count on success;
    // otherwise it is an error code, either a bare integer or {"code": n}.
    const HSPluginResult result = fileSystem->writeAtPosition(*url, position, request.body);
    const platform::Json& message = result.message();
    if (result.status() == HSPluginResultStatus::Ok) return jsonAnswer({{"written", message}});
    // An error message in either shape is passed through as its code. Any other shape becomes
    // INVALID_MODIFICATION_ERR.
    if (message.is_number_integer()) return fileError(message.get<int>());
    if (message.is_object() && message.contains("code") && message["code"].is_number_integer())
        return fileError(message["code"].get<int>());
    return fileError(INVALID_MODIFICATION_ERR);
}

void HSFilesystemURLProtocol::registerWithLoadingSystem() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register a single handler instance.
    std::call_once(once, [] {
        platform::URLSchemeRegistry::registerScheme("hsfile",
                                                    std::make_shared<HSFilesystemURLProtocol>());
    });
}

bool HSFilesystemURLProtocol::canInitWithRequest(const platform::URLRequest& request) {
    return platform::URL::peekScheme(request.url) == std::string("hsfile");
}

void HSFilesystemURLProtocol::startLoading(const platform::URLRequest& request, Respond respond) {
    platform::URLResponse response;
    response.statusCode = 404;
    response.headers["Cache-Control"] = "no-cache";
    const auto url = HSFilesystemURL::fileSystemURLWithString(request.url);
    const auto fileSystem = url ? fileSystemFor(*url) : nullptr;
    if (fileSystem) {
        // Start 0 and end -1 ask for the whole file. The callback writes into the local response
        // by reference, so this relies on readFileAtURL calling it before returning. A null data
        // leaves the 404 in place.
        fileSystem->readFileAtURL(*url, 0, -1,
                                  [&](std::optional<std::vector<std::uint8_t>> data,
                                      std::optional<std::string> mime, int) {
                                      if (!data) return;
                                      response.statusCode = 200;
                                      response.mimeType = mime.value_or("application/octet-stream");
                                      response.headers["Content-Type"] = response.mimeType;
                                      response.body.assign(data->begin(), data->end());
                                  });
    }
    respond(response);
}

// Only the application's own pages may read answers across origins: their origin gets
// the CORS headers (range headers exposed), any other none, so the web view keeps the
// answer from them. Answers differ by origin, hence "Vary".
platform::SchemeResponse HSFilesystemURLProtocol::respond(const platform::SchemeRequest& request) {
    platform::SchemeResponse response = answer(request);
    response.headers["Vary"] = "Origin";
    const std::string* origin = request.header("Origin");
    if (origin && platform::URLSchemeRegistry::isAppOrigin(*origin)) {
        response.headers["Access-Control-Allow-Origin"] = *origin;
        response.headers["Access-Control-Expose-Headers"] =
            "Content-Range, Accept-Ranges, Content-Length, Content-Type";
    }
    return response;
}

platform::SchemeResponse HSFilesystemURLProtocol::answer(const platform::SchemeRequest& request) {
    // POST is the only method routed to write; every other method reads.
    if (request.method == "POST") return write(request);
    const auto url = HSFilesystemURL::fileSystemURLWithString(request.url);
    const auto fileSystem = url ? fileSystemFor(*url) : nullptr;
    const auto opened = fileSystem ? fileSystem->openForReading(*url) : std::nullopt;
    if (!opened) return notFound();

    platform::SchemeResponse response;
    auto file = std::make_shared<platform::FileDescriptor>(opened->fd);
    response.mimeType = opened->mimeType;
    response.headers["Cache-Control"] = "no-cache";
    response.headers["Accept-Ranges"] = "bytes";
    const std::string* header = request.header("Range");
    const auto range = platform::ByteRange::fromHeader(
        header ? std::optional<std::string>(*header) : std::nullopt, opened->size);
    // 416 returns at once with no file attached and a Content-Range built from the file size. 206
    // also sets Content-Range, but 200 does not. Both 206 and 200 then stream range.length bytes
    // starting at range.first.
    switch (range.kind) {
        case platform::ByteRange::Kind::Unsatisfiable:
            response.statusCode = 416;
            response.headers["Content-Range"] = range.contentRange(opened->size);
            return response;
        case platform::ByteRange::Kind::Partial:
            response.statusCode = 206;
            response.headers["Content-Range"] = range.contentRange(opened->size);
            break;
        case platform::ByteRange::Kind::Whole:
            response.statusCode = 200;
            break;
    }
    response.file = std::move(file);
    response.offset = range.first;
    response.length = range.length;
    return response;
}
