// Custom URL schemes that the web view loads from the application itself ("hsfile:"),
// answered with a status, headers and a body that may be a region of an open file, so
// large files and media stream without being read whole.
//
// Handlers are registered process-wide by scheme name and stay for the life of the
// process. respond() runs on the global queue (it may block on disk); the web view reads
// a file body from its own threads and closes the file when done. Registration may
// happen from any thread; web views learn of schemes registered after them through
// the observer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SchemeRequest {
    std::string url;
    std::string method = "GET";
    std::map<std::string, std::string> headers;  // names as the page sent them
    // The request's body (a POST's), read whole; at most kMaxBodyBytes (a larger one is
    // answered 413 without reaching the handler).
    static constexpr std::size_t kMaxBodyBytes = 64 << 20;
    std::vector<std::uint8_t> body;

    // A header by name, compared without regard to letter case.
    const std::string* header(const std::string& name) const;
};

// An open file, closed when the last owner lets it go.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

struct SchemeResponse {
    int statusCode = 200;
    std::string mimeType = "text/plain";
    std::map<std::string, std::string> headers;
    // The body: `length` bytes of `file` from `offset` when there is a file, else `body`.
    std::string body;
    std::shared_ptr<FileDescriptor> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class URLSchemeHandler {
  public:
    virtual ~URLSchemeHandler() = default;
    virtual SchemeResponse respond(const SchemeRequest& request) = 0;
};

class URLSchemeRegistry {
  public:
    // Lower-cased scheme name; a second handler for a scheme replaces the first.
    static void registerScheme(const std::string& scheme,
                               std::shared_ptr<URLSchemeHandler> handler);
    static std::shared_ptr<URLSchemeHandler> handlerFor(const std::string& scheme);
    static std::vector<std::string> schemes();
    // Called with every scheme registered from now on (on the registering thread).
    static void setObserver(std::function<void(const std::string& scheme)> observer);

    // The application's own pages, for handlers that let only them read across origins:
    // their origin is the start page's ("http://host:port" for a page from a server).
    // Until the host names one, and for a start page from files, the pages are the app
    // folder's, whose requests WebKit sends with the origin of file: pages.
    static void setAppPageURL(const std::string& url);
    // Whether a request's "Origin" header is the application's own pages' origin.
    static bool isAppOrigin(const std::string& origin);
    // The "Origin" a page at this URL sends: "scheme://host[:port]" (the port only when
    // it is not the scheme's default) for http(s), "file://" for file: pages,
    // nothing for any other URL.
    static std::optional<std::string> originOf(const std::string& url);
};

}  // namespace platform
