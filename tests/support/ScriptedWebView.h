// A web view for tests and benchmarks: records every evaluated script and answers each
// from a function the test gives. Answers arrive asynchronously, on a later main-loop
// pass and in evaluation order, as the real web view's do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/WebView.h"

namespace testing_support {

class ScriptedWebView : public platform::WebView {
public:
    using Responder = std::function<std::string(const std::string& script)>;

    ScriptedWebView();

    // The function answering each script; by default every script answers "".
    void setResponder(Responder responder) { responder_ = std::move(responder); }
    // When set, answers are given at once, inside evaluateScript (benchmarks).
    void setAnswersSynchronously(bool on) { synchronous_ = on; }
    // Scripts evaluated so far, in order.
    const std::vector<std::string>& scripts() const { return scripts_; }
    void clearScripts() { scripts_.clear(); }
    // Whether scripts are recorded at all (benchmarks switch it off).
    void setRecording(bool on) { recording_ = on; }
    std::size_t evaluationCount() const { return evaluations_; }

    // Loads are recorded; a test drives the delegate itself.
    const std::vector<platform::URLRequest>& loadedRequests() const { return loads_; }
    const std::string& lastHTML() const { return html_; }

    void setDelegate(platform::WebViewDelegate* delegate) override { delegate_ = delegate; }
    platform::WebViewDelegate* delegate() const override { return delegate_; }
    void loadRequest(const platform::URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override { loading_ = false; }
    void reload() override {}
    bool isLoading() const override { return loading_; }
    void setLoading(bool loading) { loading_ = loading; }
    std::string currentURL() const override { return url_; }
    void evaluateScript(const std::string& script, ScriptCompletion completion) override;
    std::string userAgent() const override { return userAgent_; }
    void setCustomUserAgent(const std::string& userAgent) override { userAgent_ = userAgent; }
    void applySetting(const std::string& name, const platform::Json& value) override;
    const platform::Json& settings() const { return settings_; }

private:
    Responder responder_;
    bool synchronous_ = false;
    bool recording_ = true;
    bool loading_ = false;
    std::size_t evaluations_ = 0;
    std::vector<std::string> scripts_;
    std::vector<platform::URLRequest> loads_;
    std::string html_;
    std::string url_;
    std::string userAgent_ = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    platform::Json settings_ = platform::Json::object();
    platform::WebViewDelegate* delegate_ = nullptr;
};

}  // namespace testing_support
