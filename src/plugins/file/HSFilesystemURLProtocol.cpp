#include "plugins/file/HSFilesystemURLProtocol.h"

#include <unistd.h>

#include <mutex>

#include "platform/ByteRange.h"
#include "platform/URL.h"
#include "plugins/file/HSFile.h"

namespace {

std::shared_ptr<HSFileSystem> fileSystemFor(const HSFilesystemURL& url) {
    const auto list = HSFile::registeredFileSystems();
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

}  // namespace

void HSFilesystemURLProtocol::registerWithLoadingSystem() {
    static std::once_flag once;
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

platform::SchemeResponse HSFilesystemURLProtocol::respond(const platform::SchemeRequest& request) {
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
