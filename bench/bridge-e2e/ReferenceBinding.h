// The benchmark's reference: a C++ function bound to the page the way a minimal
// bound-function binding does it, built straight on WebKitGTK beside the bridge.
// A user script gives the page `window.<name>(...args)`, which returns a Promise and
// posts {"id", "method", "params"} as JSON text to a script message handler of its own;
// the handler parses the text with nlohmann::json, calls the C++ function with the
// parameters, and answers by evaluating `window.__refBinding.resolve(id, status,
// result)` with the result's JSON text in the script. No queue, no plugins, no batches.
//
// Main thread only. Installed before the page loads (the user script runs at document
// start); lives as long as the web view.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

class ReferenceBinding {
  public:
    using Function = std::function<nlohmann::json(const nlohmann::json& params)>;

    ReferenceBinding(WebKitWebView* view, std::string name, Function function);
    ~ReferenceBinding();
    ReferenceBinding(const ReferenceBinding&) = delete;
    ReferenceBinding& operator=(const ReferenceBinding&) = delete;

  private:
    static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, void* self);
    void handle(const std::string& text);

    WebKitWebView* view_;
    std::string name_;
    Function function_;
    unsigned long signal_ = 0;
};
