// Builds the web view's request records the way tests need them: a URL, and where it
// matters the top-level document's URL and the headers.
#pragma once

#include <map>
#include <string>

#include "platform/WebView.h"

namespace testing_support {

inline platform::URLRequest request(const std::string& url, const std::string& mainDocumentURL = {},
                                    std::map<std::string, std::string> headers = {}) {
    platform::URLRequest r;
    r.url = url;
    r.mainDocumentURL = mainDocumentURL;
    r.headers = std::move(headers);
    return r;
}

}  // namespace testing_support
