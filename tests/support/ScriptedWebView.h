// A web view for tests and benchmarks: records every evaluated script and answers each
// from a function the test gives. Answers arrive asynchronously, on a later main-loop
// pass and in evaluation order, as the real web view's do.
#pragma once

#include <functional>
#include <map>
#include <optional>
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
    // Scripts added to run at the start of every document, in order.
    const std::vector<std::string>& userScripts() const { return userScripts_; }

    void setLoading(bool loading) { loading_ = loading; }
    const platform::Json& settings() const { return settings_; }
    // The last background colour set, if any.
    const std::optional<platform::Color>& backgroundColor() const { return background_; }
    // Whether the page may post to the named handler; posts a message to it as the page
    // would (false when there is no such handler).
    bool hasMessageHandler(const std::string& name) const { return handlers_.count(name) != 0; }
    bool postMessage(const std::string& name, const std::string& body);

  protected:
    void loadRequestImpl(const platform::URLRequest& request) override;
    void loadHTMLStringImpl(const std::string& html, const std::string& baseURL) override;
    void stopLoadingImpl() override { loading_ = false; }
    void reloadImpl() override {}
    bool isLoadingImpl() const override { return loading_; }
    std::string currentURLImpl() const override { return url_; }
    void evaluateScriptImpl(const std::string& script, ScriptCompletion completion) override;
    std::string userAgentImpl() const override { return userAgent_; }
    void setCustomUserAgentImpl(const std::string& userAgent) override { userAgent_ = userAgent; }
    void applySettingImpl(const std::string& name, const platform::Json& value) override;
    void addUserScriptImpl(const std::string& source) override { userScripts_.push_back(source); }
    void setBackgroundColorImpl(const platform::Color& color) override { background_ = color; }
    void addScriptMessageHandlerImpl(const std::string& name, MessageHandler handler) override;

  private:
    Responder responder_;
    bool synchronous_ = false;
    bool recording_ = true;
    bool loading_ = false;
    std::size_t evaluations_ = 0;
    std::vector<std::string> scripts_;
    std::vector<platform::URLRequest> loads_;
    std::vector<std::string> userScripts_;
    std::string html_;
    std::string url_;
    std::string userAgent_ =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    platform::Json settings_ = platform::Json::object();
    std::optional<platform::Color> background_;
    std::map<std::string, MessageHandler> handlers_;
};

}  // namespace testing_support
