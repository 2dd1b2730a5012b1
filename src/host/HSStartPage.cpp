#include "host/HSStartPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/HSSettings.h"
#include "host/HSUserAgentUtil.h"
#include "platform/AppFolders.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/URL.h"
#include "platform/URLSchemeHandler.h"

namespace {

// How long the start page's server may stay silent before the load counts as failed.
constexpr double kStartPageTimeoutSeconds = 20;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::string fileURLForPath(const std::string& path) {
    return "file://" + platform::URL::percentEscape(path, platform::URL::kPathAllowed);
}

// Why a start page found in the bundle cannot be shown, or "" when it can: the web view
// would show nothing at all for a file it may not read, and the file guard refuses one
// that a link places outside the app folder.
std::string whyUnreadable(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    const auto bundle = std::filesystem::canonical(platform::AppFolders::bundlePath(), ec);
    if (ec || real.empty()) return ec ? ec.message() : "no such file";
    const auto [bundleEnd, _] =
        std::mismatch(bundle.begin(), bundle.end(), real.begin(), real.end());
    if (bundleEnd != bundle.end()) return "it leads outside the app folder";
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? std::string() : "not a regular file";
}

// Whether two URLs name the same document, whatever their query and fragment and however
// their paths are written: the web view reports URLs with "." and ".." resolved.
bool isSameDocument(const std::string& a, const std::string& b) {
    const auto x = platform::URL::parse(a);
    const auto y = platform::URL::parse(b);
    if (!x || !y) return a.rfind(b, 0) == 0;
    auto normalPath = [](const platform::URL& url) {
        return std::filesystem::path(url.path()).lexically_normal();
    };
    return x->scheme() == y->scheme() && x->host() == y->host() && x->port() == y->port() &&
           normalPath(*x) == normalPath(*y);
}

}  // namespace

HSStartPage::HSStartPage(std::string wwwFolderName, std::string startPage,
                         const HSSettings& settings, ResourceLookup pathForResource)
    : wwwFolderName_(std::move(wwwFolderName)),
      startPage_(std::move(startPage)),
      settings_(settings),
      pathForResource_(std::move(pathForResource)),
      lifeline_(std::make_shared<HSStartPage*>(this)) {}

HSStartPage::~HSStartPage() {
    *lifeline_ = nullptr;
    releaseUserAgentLock();
}

std::optional<std::string> HSStartPage::appUrl() {
    if (contains(startPage_, "://")) return startPage_;
    if (contains(wwwFolderName_, "://")) {
        return platform::format("%@/%@", wwwFolderName_, startPage_);
    }
    const auto suffixAt = startPage_.find_first_of("?#");
    const std::string relative = startPage_.substr(0, suffixAt);
    const auto decoded = platform::URL::percentUnescape(relative);
    const auto path = decoded ? pathForResource_(*decoded) : std::nullopt;
    startPageProblem_ = path ? whyUnreadable(*path) : std::string();
    if (!path || !startPageProblem_.empty()) {
        loadFromString_ = true;
        return std::nullopt;
    }
    std::string url = fileURLForPath(*path);
    if (suffixAt != std::string::npos) {
        // Resolved against the file's URL, so query and fragment stay part of it.
        const auto base = platform::URL::parse(url);
        const auto resolved = base ? base->resolve(startPage_.substr(suffixAt)) : std::nullopt;
        if (resolved) url = resolved->string();
    }
    return url;
}

std::optional<std::string> HSStartPage::errorUrl() const {
    const auto setting = settings_.settingForKey("ErrorUrl");
    if (!setting || !setting->is_string()) return std::nullopt;
    const std::string value = setting->get<std::string>();
    if (contains(value, "://")) return value;
    const auto path = pathForResource_(value);
    if (!path) return std::nullopt;
    return fileURLForPath(*path);
}

void HSStartPage::loadUnderUserAgentLock(platform::WebView& view,
                                         std::function<std::string()> userAgent) {
    view_ = &view;
    userAgent_ = std::move(userAgent);
    pendingAppUrl_ = appUrl();
    // Only pages of the start page's origin read the app's schemes across origins.
    if (pendingAppUrl_) platform::URLSchemeRegistry::setAppPageURL(*pendingAppUrl_);
    HSUserAgentUtil::acquireLock([life = lifeline_](std::int64_t token) {
        if (HSStartPage* self = *life) {
            self->loadStartPage(token);
        } else {
            HSUserAgentUtil::releaseLock(token);
        }
    });
}

void HSStartPage::loadStartPage(std::int64_t lockToken) {
    userAgentLockToken_ = lockToken;
    const std::string userAgent = userAgent_();
    HSUserAgentUtil::setUserAgent(userAgent, userAgentLockToken_);
    view_->setCustomUserAgent(userAgent);

    if (pendingAppUrl_) {
        platform::URLRequest request;
        request.url = *pendingAppUrl_;
        request.mainDocumentURL = *pendingAppUrl_;
        request.timeoutInterval = kStartPageTimeoutSeconds;
        view_->loadRequest(request);
        return;
    }
    const std::string message =
        startPageProblem_.empty()
            ? platform::format("ERROR: Start Page at '%@/%@' was not found.", wwwFolderName_,
                               startPage_)
            : platform::format("ERROR: Start Page at '%@/%@' cannot be read (%@).", wwwFolderName_,
                               startPage_, startPageProblem_);
    platform::log(message);
    if (errorUrl()) {
        loadErrorPage(message);
    } else {
        view_->loadHTMLString(
            platform::format("<html><body> %@ </body></html>", platform::htmlEscaped(message)), "");
    }
}

void HSStartPage::didFailLoad(const platform::WebError& failure) {
    releaseUserAgentLock();
    const std::string message =
        platform::format("Failed to load webpage with error: %@", failure.description);
    platform::log(message);
    // An error page that fails to load itself would otherwise be retried for ever.
    const auto error = errorUrl();
    if (error && isSameDocument(failure.failingURL, *error)) return;
    loadErrorPage(message);
}

void HSStartPage::loadErrorPage(const std::string& message) {
    const auto error = errorUrl();
    if (!error || !view_) return;
    const std::string url = *error + "?error=" + platform::URL::percentEscape(message);
    platform::URLRequest request;
    request.url = url;
    request.mainDocumentURL = url;
    view_->loadRequest(request);
    platform::log(url);
}

void HSStartPage::releaseUserAgentLock() {
    HSUserAgentUtil::releaseLock(userAgentLockToken_);
}
