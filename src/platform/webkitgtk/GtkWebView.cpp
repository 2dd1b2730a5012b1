/*
 * Wraps a WebKitGTK web view behind the platform's web-view interface and reports to its delegate.
 * Script evaluations are numbered. While one evaluation is running, later ones are batched, and
 * every completion is delivered in call order. Loads (own requests, HTML strings, reloads) count
 * toward main-frame detection, may arm a timeout timer, and wait in a queue while WebSocket
 * content rules are still compiling. Policy and load signals carry `this` and are disconnected in
 * the destructor. Timers and rule compilation instead reach the view through lifeline_, which the
 * destructor nulls so that late callbacks do nothing.
 */
#include "platform/webkitgtk/GtkWebView.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/webkitgtk/CustomSchemes.h"
#include "platform/webkitgtk/FrameMessageWire.h"
#include "platform/webkitgtk/LoadFilterServer.h"
#include "platform/webkitgtk/SoupHeaders.h"
#include "platform/webkitgtk/WebContext.h"

namespace platform {

// Completions are handed out strictly in evaluation order, whatever order WebKit
// finishes them in. Owned by the view; evaluations still in flight when the view goes
// find it gone and are dropped.
struct GtkWebView::Evaluations {
    // Needed because sendHeldEvaluations and onEvaluated work only through this object, which can
    // outlive the view's call stack but not the view.
    WebKitWebView* view = nullptr;  // the owner's; valid while this object lives
    // The sequence number the next evaluateScript call gets.
    std::uint64_t next = 0;
    // Completions are released only when this number's text is ready.
    std::uint64_t nextToDeliver = 0;
    // Completions by sequence number, kept until their turn comes.
    std::map<std::uint64_t, ScriptCompletion> waiting;
    // Results that arrived before an earlier sequence number was answered.
    std::map<std::uint64_t, std::string> ready;
    // Scripts made while an evaluation is in flight leave together, as one evaluation,
    // when it comes back: a burst of results costs one round trip to the web process
    // instead of one each.
    bool inFlight = false;
    // Scripts waiting to be sent, with their sequence numbers, in call order.
    std::vector<std::pair<std::uint64_t, std::string>> held;

    // Example: with 0, 1 and 2 outstanding, text for 1 arriving first is only stored. When 0
    // arrives, the loop delivers 0 and then 1 and stops at 2. The node is extracted and the
    // counter advanced before the completion runs, so a completion that evaluates more scripts
    // sees consistent state.
    void complete(std::uint64_t seq, std::string text) {
        ready.emplace(seq, std::move(text));
        for (auto it = ready.find(nextToDeliver); it != ready.end();
             it = ready.find(nextToDeliver)) {
            std::string value = std::move(it->second);
            ready.erase(it);
            auto done = waiting.extract(nextToDeliver);
            ++nextToDeliver;
            if (!done.empty() && done.mapped()) done.mapped()(value);
        }
    }
};

// Owned by messageHandlers_ through a unique_ptr, so its address, passed as signal data, stays
// fixed until the destructor disconnects it.
struct GtkWebView::ScriptMessageHandler {
    std::string name;
    std::function<void(const std::string&)> handler;
    // The handler id from g_signal_connect, needed to disconnect it.
    gulong signal = 0;
};

struct GtkWebView::Signals {
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                 gpointer self);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*,
                                gpointer handler);
    static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer self);
    static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data);
};

namespace {

// Allocated per evaluation, deleted in onEvaluated. The weak owner lets a result that arrives
// after the view is gone be dropped.
struct EvalTicket {
    std::weak_ptr<void> owner;
    std::vector<std::uint64_t> seqs;  // more than one: a combined evaluation
};

// Runs each script as the page's own evaluation would (global scope, its completion
// value) and answers with the list of their values in text form.
std::string combinedScript(const std::vector<std::pair<std::uint64_t, std::string>>& scripts) {
    // Each script is embedded as a JSON string literal; invalid UTF-8 is replaced rather than
    // throwing.
    std::string list;
    for (const auto& [seq, script] : scripts) {
        if (!list.empty()) list += ',';
        list += Json(script).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // (0,eval) is an indirect eval, so each script runs in global scope. A throwing script yields
    // '' without stopping the rest, and the array keeps one entry per script in order.
    return "(function(){var s=[" + list +
           "],r=[];for(var i=0;i<s.length;i++){try{var v=(0,eval)(s[i]);"
           "r.push(v===undefined||v===null?'':typeof v==='string'?v:(JSON.stringify(v)||''));}"
           "catch(e){r.push('');}}return r;})()";
}

// The platform's reading of a boolean written as text: after white space, a sign and
// zeros, "Y", "y", "T", "t" or a digit 1-9 means true.
bool truthy(const Json& value) {
    // A number is true when non-zero; anything other than a boolean, number or string (null,
    // arrays, objects) is false.
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (!value.is_string()) return false;
    const std::string& s = value.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    // Blank text or only spaces, a sign and zeros, such as " -000", is false. " -0012" reaches '1'
    // and is true; "no" stops at 'n' and is false.
    if (i == s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Settings of the platform's web view that WebKitGTK has no option for, with what
// WebKitGTK always does: no scaling of pages to fit, the on-screen keyboard only on
// a user's action, incremental rendering, no pagination.
const std::map<std::string, Json> kFixedBehaviours = {
    {"ScalesPageToFit", false},
    {"KeyboardDisplayRequiresUserAction", true},
    {"SuppressesIncrementalRendering", false},
    {"GapBetweenPages", 0},
    {"PageLength", 0},
    {"PaginationBreakingMode", 0},
    {"PaginationMode", 0},
};

// rfind from position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Navigations of hidden frames the page library signals the bridge with.
bool isBridgeSignal(const std::string& url) {
    // The scheme test ignores case; the 9 is the length of "hsbridge:".
    if (g_ascii_strncasecmp(url.c_str(), "hsbridge:", 9) == 0) return true;
    auto hash = url.find('#');
    if (hash == std::string::npos) return false;
    std::string fragment = url.substr(hash + 1);
    // Otherwise only URLs whose fragment begins with one of these two escapes count as signals.
    return startsWith(fragment, "%01") || startsWith(fragment, "%02");
}

// Done once per process, the first time a view is built on the shared context; a caller-supplied
// context is never attached.
void attachDefaultContext() {
    static bool attached = false;
    if (attached) return;
    attached = true;
    LoadFilterServer::shared().attach(WebContext::shared());
    CustomSchemes::attach(WebContext::shared());
}

}  // namespace

GtkWebView::GtkWebView() : GtkWebView(nullptr) {}

// Each view has its own Evaluations object; callbacks reach it only through weak references.
GtkWebView::GtkWebView(WebKitWebContext* context) : evaluations_(std::make_shared<Evaluations>()) {
    assertMainThread();
    if (!context) {
        attachDefaultContext();
        context = WebContext::shared();
    }
    // The view's floating reference is sunk, so this object owns it until the destructor unrefs
    // it.
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
    evaluations_->view = view_;
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::onLoadFailed), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(Signals::onUserMessage), this);
    // Registers this page's user agent with the load-filter server, keyed by page id.
    updateFilterUserAgent();
}

// Nulling the lifeline first makes pending timers and rule callbacks find the view gone.
// Script-message handlers are disconnected and unregistered before the view is destroyed, and the
// page is dropped from the load-filter server while pageId() still answers.
GtkWebView::~GtkWebView() {
    *lifeline_ = nullptr;
    cancelLoadTimeout();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    for (auto& [name, handler] : messageHandlers_) {
        g_signal_handler_disconnect(content, handler->signal);
        webkit_user_content_manager_unregister_script_message_handler(content, name.c_str());
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    LoadFilterServer::shared().forgetPage(pageId());
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
}

GtkWidget* GtkWebView::widget() const {
    return GTK_WIDGET(view_);
}

std::uint64_t GtkWebView::pageId() const {
    return webkit_web_view_get_page_id(view_);
}

// While WebSocket rules compile, the load is queued and replayed unchanged once they are ready.
void GtkWebView::loadRequestImpl(const URLRequest& request) {
    if (rulesPending_) return whenRulesReady([this, request] { loadRequestImpl(request); });
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
        for (const auto& [name, value] : request.headers) {
            // Replace rather than append, so a header the request names once is sent once.
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
    }
    // Counted so that isMainFrameNavigation can treat the policy decision this load causes as a
    // main-frame navigation.
    ++loadsRequested_;
    webkit_web_view_load_request(view_, uriRequest);
    g_object_unref(uriRequest);
    armLoadTimeout(request.timeoutInterval);
}

// WebKitGTK has no timeout per request: a timer stops the load when its main resource
// has not answered in time, and the failure that follows is reported as a timeout.
void GtkWebView::armLoadTimeout(double seconds) {
    cancelLoadTimeout();
    // The negated test also rejects zero, negative and NaN intervals, which leave no timer.
    if (!(seconds > 0)) return;
    loadTimeoutTimer_ = MainLoop::postAfter(seconds, [life = lifeline_] {
        GtkWebView* self = *life;
        if (!self) return;
        // Cleared before stopping, so the cancelLoadTimeout that follows in onLoadFailed does not
        // cancel a timer that has already fired.
        self->loadTimeoutTimer_ = 0;
        // onLoadFailed sees this flag and reports the failure caused by the stop as a timeout.
        self->loadTimedOut_ = true;
        webkit_web_view_stop_loading(self->view_);
    });
}

// Safe to call repeatedly; a zero id means no timer is armed.
void GtkWebView::cancelLoadTimeout() {
    if (loadTimeoutTimer_) MainLoop::cancel(loadTimeoutTimer_);
    loadTimeoutTimer_ = 0;
}

void GtkWebView::loadHTMLStringImpl(const std::string& html, const std::string& baseURL) {
    if (rulesPending_)
        return whenRulesReady([this, html, baseURL] { loadHTMLStringImpl(html, baseURL); });
    ++loadsRequested_;
    // An empty base URL is passed as null rather than as an empty string.
    webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void GtkWebView::stopLoadingImpl() {
    webkit_web_view_stop_loading(view_);
}

void GtkWebView::reloadImpl() {
    if (rulesPending_) return whenRulesReady([this] { reloadImpl(); });
    ++loadsRequested_;
    webkit_web_view_reload(view_);
}

bool GtkWebView::isLoadingImpl() const {
    return webkit_web_view_is_loading(view_);
}

std::string GtkWebView::currentURLImpl() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

// Every script is queued first; it is sent at once only when nothing is in flight. Otherwise it
// leaves with the next batch, after the running evaluation returns.
void GtkWebView::evaluateScriptImpl(const std::string& script, ScriptCompletion completion) {
    std::uint64_t seq = evaluations_->next++;
    evaluations_->waiting.emplace(seq, std::move(completion));
    evaluations_->held.emplace_back(seq, script);
    if (!evaluations_->inFlight) sendHeldEvaluations(evaluations_);
}

void GtkWebView::sendHeldEvaluations(const std::shared_ptr<Evaluations>& evaluations) {
    if (evaluations->held.empty()) return;
    auto held = std::move(evaluations->held);
    // The moved-from vector is cleared explicitly, so later calls append to an empty list.
    evaluations->held.clear();
    auto* ticket = new EvalTicket{evaluations, {}};
    for (const auto& entry : held) ticket->seqs.push_back(entry.first);
    // A lone script is sent verbatim, so its own completion value comes back; two or more are
    // wrapped by combinedScript and come back as an array.
    std::string script = held.size() == 1 ? std::move(held.front().second) : combinedScript(held);
    evaluations->inFlight = true;
    webkit_web_view_evaluate_javascript(evaluations->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, Signals::onEvaluated, ticket);
}

void GtkWebView::Signals::onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalTicket> ticket(static_cast<EvalTicket*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::vector<std::string> texts(ticket->seqs.size());
    // A single script's value is used as it is, even when it is an array. Only a combined
    // evaluation is read item by item.
    if (value && ticket->seqs.size() == 1) {
        texts[0] = textOf(value);
    } else if (value && jsc_value_is_array(value)) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
            texts[i] = textOf(item);
            if (item) g_object_unref(item);
        }
    }
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // The texts are built before this check, so the JSC objects are released even when the view is
    // gone.
    auto owner = std::static_pointer_cast<Evaluations>(ticket->owner.lock());
    if (!owner) return;
    // Still "in flight" while the completions run, so scripts they evaluate queue up
    // behind the ones already held and the order stays the order of the calls.
    for (std::size_t i = 0; i < texts.size(); ++i)
        owner->complete(ticket->seqs[i], std::move(texts[i]));
    // Only now can the batch held during the completions be sent as one evaluation.
    owner->inFlight = false;
    sendHeldEvaluations(owner);
}

// Null and undefined become empty text, strings are returned unquoted, and every other value
// becomes its JSON form.
std::string GtkWebView::textOf(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return "";
    if (jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        std::string text = s ? s : "";
        g_free(s);
        return text;
    }
    // jsc_value_to_json may return null, for example for a cyclic object; the text is then empty.
    char* json = jsc_value_to_json(value, 0);
    std::string text = json ? json : "";
    g_free(json);
    // An exception raised while serialising (a cyclic object) must not linger.
    if (JSCContext* context = jsc_value_get_context(value)) jsc_context_clear_exception(context);
    return text;
}

std::string GtkWebView::userAgentImpl() const {
    const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
    return ua ? ua : "";
}

// An empty agent is passed as null, which makes WebKit use its default. The filter server is then
// told the agent now in effect.
void GtkWebView::setCustomUserAgentImpl(const std::string& userAgent) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_),
                                   userAgent.empty() ? nullptr : userAgent.c_str());
    updateFilterUserAgent();
}

void GtkWebView::updateFilterUserAgent() {
    LoadFilterServer::shared().setPageUserAgent(pageId(), userAgent());
}

void GtkWebView::applySettingImpl(const std::string& name, const Json& value) {
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Every setting's value is read once through truthy, though the fixed behaviours below compare
    // numbers directly.
    bool on = truthy(value);
    if (name == "InspectorEnabled") {
        webkit_settings_set_enable_developer_extras(settings, on);
    } else if (name == "ShowInspector") {
        // A false value does nothing; an inspector already shown stays open.
        if (on) showInspector();
    } else if (name == "MediaPlaybackRequiresUserAction") {
        webkit_settings_set_media_playback_requires_user_gesture(settings, on);
    } else if (name == "AllowInlineMediaPlayback") {
        webkit_settings_set_media_playback_allows_inline(settings, on);
    } else if (name == "AllowFileAccessFromFileURLs") {
        webkit_settings_set_allow_file_access_from_file_urls(settings, on);
    } else if (name == "Bounces") {
        // Only a false value does anything; a true value never removes a sheet added earlier.
        if (!on) addUserStyleSheetOnce("Bounces", ":root, body { overscroll-behavior: none; }");
    } else if (auto fixed = kFixedBehaviours.find(name); fixed != kFixedBehaviours.end()) {
        // What the engine always does; only a wish for something else needs saying.
        const bool same =
            fixed->second.is_boolean() ? on == fixed->second.get<bool>()
            : fixed->second.is_number()
                ? value.is_number() && value.get<double>() == fixed->second.get<double>()
                : value == fixed->second;
        // A differing wish is logged once per setting name; unknown names fall through silently.
        if (!same && unsupportedLogged_.insert(name).second) {
            logf("The web view cannot apply the setting %@ (%@); WebKitGTK has no such option.",
                 name, value);
        }
    }
}

void GtkWebView::showInspector() {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    // Attached to the view's window, or in a window of its own where it cannot attach; the
    // default handlers do the work.
    for (const char* signal : {"attach", "open-window"}) {
        // Returning FALSE lets WebKit's default handler attach or open the inspector after the log
        // line.
        g_signal_connect(inspector, signal, G_CALLBACK(+[](WebKitWebInspector*, gpointer) {
                             log("The web inspector is open.");
                             return FALSE;
                         }),
                         nullptr);
    }
    webkit_web_inspector_show(inspector);
}

void GtkWebView::addUserStyleSheetOnce(const std::string& key, const char* css) {
    // The key, not the CSS, decides uniqueness: a second call with the same key adds nothing.
    if (!userStyleSheets_.insert(key).second) return;
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        css, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view_),
                                                sheet);
    webkit_user_style_sheet_unref(sheet);
}

void GtkWebView::restrictWebSocketsImpl(const std::vector<std::string>& allowedURLPatterns) {
    Json rules = Json::array();
    // The first rule blocks every ws: and wss: URL. Each allowed pattern then undoes that block
    // for the URLs it matches, case-sensitively.
    rules.push_back({{"trigger", {{"url-filter", "^wss?:"}}}, {"action", {{"type", "block"}}}});
    for (const auto& pattern : allowedURLPatterns) {
        rules.push_back(
            {{"trigger", {{"url-filter", pattern}, {"url-filter-is-case-sensitive", true}}},
             {"action", {{"type", "ignore-previous-rules"}}}});
    }
    const std::string text = rules.dump(-1, ' ', false, Json::error_handler_t::replace);
    // One store for the process, created on first use in the user's cache folder.
    static WebKitUserContentFilterStore* store = [] {
        std::string folder = std::string(g_get_user_cache_dir()) + "/hybridshell/content-rules";
        return webkit_user_content_filter_store_new(folder.c_str());
    }();
    GBytes* source = g_bytes_new(text.data(), text.size());
    // Named after the rules, so that the store keeps one compiled list per whitelist.
    const std::string identifier = "websockets-" + std::to_string(std::hash<std::string>{}(text));
    // From here until onRulesCompiled, new loads, HTML strings and reloads are queued instead of
    // started.
    rulesPending_ = true;
    webkit_user_content_filter_store_save(store, identifier.c_str(), source, nullptr,
                                          onRulesCompiled,
                                          new std::shared_ptr<GtkWebView*>(lifeline_));
    g_bytes_unref(source);
}

// The heap lifeline copy is reclaimed whether or not the view is still alive.
void GtkWebView::onRulesCompiled(GObject* store, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<GtkWebView*>> life(
        static_cast<std::shared_ptr<GtkWebView*>*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    GtkWebView* self = **life;
    if (self && filter) {
        webkit_user_content_manager_add_filter(
            webkit_web_view_get_user_content_manager(self->view_), filter);
    } else if (self) {
        // Without the rule WebSockets would go anywhere: the view loads nothing instead.
        log(format("The web view's WebSocket rules cannot be compiled (%@); nothing is loaded.",
                   error ? error->message : "unknown error"));
        // rulesPending_ stays true on this path, so later loads keep queuing and are never run.
        self->loadsWaitingForRules_.clear();
    }
    if (error) g_error_free(error);
    if (!filter) return;
    webkit_user_content_filter_unref(filter);
    if (!self) return;
    self->rulesPending_ = false;
    // The queue is moved out before running, so a load that queues another does not disturb this
    // loop; loads run in the order they were asked for.
    auto loads = std::move(self->loadsWaitingForRules_);
    self->loadsWaitingForRules_.clear();
    for (auto& load : loads) load();
}

void GtkWebView::whenRulesReady(std::function<void()> load) {
    loadsWaitingForRules_.push_back(std::move(load));
}

void GtkWebView::addScriptMessageHandlerImpl(const std::string& name, MessageHandler handler) {
    // A second handler with a name already registered is ignored; the first one stays.
    if (messageHandlers_.count(name)) return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    auto entry = std::make_unique<GtkWebView::ScriptMessageHandler>();
    entry->name = name;
    entry->handler = std::move(handler);
    // The detailed signal name restricts this connection to messages for this one handler name.
    std::string signal = "script-message-received::" + name;
    entry->signal = g_signal_connect(content, signal.c_str(), G_CALLBACK(Signals::onScriptMessage),
                                     entry.get());
    // If WebKit refuses the name, the signal is disconnected and the entry is destroyed, so
    // nothing is registered.
    if (!webkit_user_content_manager_register_script_message_handler(content, name.c_str())) {
        g_signal_handler_disconnect(content, entry->signal);
        return;
    }
    messageHandlers_.emplace(name, std::move(entry));
}

void GtkWebView::addFrameMessageHandlerImpl(const std::string& name, FrameMessageHandler handler) {
    const auto& relayed = framemessage::kRelayedHandlers;
    // Only names listed in kRelayedHandlers carry frame information across; any other name is
    // logged and dropped.
    if (std::find(std::begin(relayed), std::end(relayed), name) == std::end(relayed)) {
        logf("The web view cannot tell frames apart for the message handler %@; ignored.", name);
        return;
    }
    // emplace keeps an existing handler of the same name.
    frameMessageHandlers_.emplace(name, std::move(handler));
}

gboolean GtkWebView::Signals::onUserMessage(WebKitWebView*, WebKitUserMessage* message,
                                            gpointer data) {
    // Messages with another name are returned unhandled, so other receivers can take them.
    if (g_strcmp0(webkit_user_message_get_name(message), framemessage::kMessageName) != 0)
        return FALSE;
    auto* self = static_cast<GtkWebView*>(data);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(framemessage::kParameterType)))
        return TRUE;
    const char* name = nullptr;
    GVariant* bytes = nullptr;
    const char* frameURL = nullptr;
    gboolean mainFrame = FALSE;
    // The strings are borrowed from the parameters; the byte array comes back with its own
    // reference, which is released after the text has been copied out.
    g_variant_get(parameters, "(&s@ay&sb)", &name, &bytes, &frameURL, &mainFrame);
    gsize size = 0;
    const auto* body = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
    // The body is taken by length, so it may contain zero bytes.
    std::string text(body ? body : "", body ? size : 0);
    MessageSource source{frameURL ? frameURL : "", mainFrame != FALSE};
    g_variant_unref(bytes);
    auto found = self->frameMessageHandlers_.find(name ? name : "");
    // A copy: the handler may add handlers or end the view's page.
    if (found != self->frameMessageHandlers_.end()) {
        FrameMessageHandler handler = found->second;
        handler(text, source);
    }
    return TRUE;
}

void GtkWebView::setBackgroundColorImpl(const Color& color) {
    const GdkRGBA rgba{color.red, color.green, color.blue, color.alpha};
    webkit_web_view_set_background_color(view_, &rgba);
}

// Runs in the top frame only, before the document's own scripts.
void GtkWebView::addUserScriptImpl(const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
    webkit_user_script_unref(script);
}

void GtkWebView::Signals::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                          gpointer data) {
    auto* entry = static_cast<GtkWebView::ScriptMessageHandler*>(data);
    // The posted value is converted as for evaluations: strings unquoted, other values as JSON,
    // null or undefined as empty text.
    std::string body = textOf(webkit_javascript_result_get_js_value(result));
    if (entry->handler) entry->handler(body);
}

bool GtkWebView::isMainFrameNavigation() {
    // WebKitGTK does not say which frame a navigation is for (the action's frame name is
    // empty for every frame). Our own loads are the main frame's; the page's may be any
    // frame's, and only the main frame's load start tells which one was (onLoadChanged).
    if (loadsRequested_ > 0) {
        --loadsRequested_;
        return true;
    }
    return false;
}

bool GtkWebView::decideNavigation(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    URLRequest request;
    const char* uri = webkit_uri_request_get_uri(uriRequest);
    request.url = uri ? uri : "";
    if (const char* method = webkit_uri_request_get_http_method(uriRequest))
        request.method = method;
    request.headers = copySoupHeaders(webkit_uri_request_get_http_headers(uriRequest));
    bool mainFrame = isMainFrameNavigation();
    // For a frame other than the main one, the main document is taken to be the page now shown.
    request.mainDocumentURL = mainFrame ? request.url : currentURL();
    auto type = static_cast<NavigationType>(webkit_navigation_action_get_navigation_type(action));
    const bool allowed =
        !delegate() || delegate()->shouldStartLoad(*this, request, type, mainFrame);
    // A main-frame navigation is marked as already reported, so the next load start does not
    // report it again.
    if (allowed && mainFrame) {
        mainFrameNavigationReported_ = true;
    } else if (allowed && !isBridgeSignal(request.url) &&
               g_ascii_strncasecmp(request.url.c_str(), "about:", 6) != 0) {
        // Perhaps the main frame's: kept until a load start says which one it was.
        if (pageNavigations_.size() == kRememberedNavigations)
            pageNavigations_.erase(pageNavigations_.begin());
        // Bridge signals and about: URLs are never remembered, so they cannot be picked as the
        // main frame's navigation.
        pageNavigations_.push_back({request, type});
    }
    return allowed;
}

void GtkWebView::reportMainFrameNavigation() {
    // Our own load was already reported as main-frame in decideNavigation; remembered page
    // navigations are discarded unused.
    if (mainFrameNavigationReported_) {
        mainFrameNavigationReported_ = false;
        pageNavigations_.clear();
        return;
    }
    // The navigation whose URL the main frame now loads; the latest one when none matches
    // (the web view may have written the URL differently).
    const std::string url = currentURL();
    // Searched from the newest, so with duplicates the latest matching navigation wins.
    auto found = std::find_if(pageNavigations_.rbegin(), pageNavigations_.rend(),
                              [&](const PageNavigation& n) { return n.request.url == url; });
    // With nothing remembered, the report carries only the current URL and type Other.
    PageNavigation navigation{URLRequest{}, NavigationType::Other};
    navigation.request.url = url;
    if (found != pageNavigations_.rend()) {
        navigation = *found;
    } else if (!pageNavigations_.empty()) {
        navigation = pageNavigations_.back();
    }
    pageNavigations_.clear();
    // For a main-frame navigation the main document is the request itself.
    navigation.request.mainDocumentURL = navigation.request.url;
    if (delegate())
        delegate()->didStartMainFrameNavigation(*this, navigation.request, navigation.type);
}

gboolean GtkWebView::Signals::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    // Navigation and new-window decisions are always decided here (TRUE); other kinds return FALSE
    // and get WebKit's default handling.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            if (self->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision))) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // One window: a page's new-window link loads here, asking the delegate as any
            // top-level navigation does.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The request for a new window is refused and then loaded in this view.
            webkit_policy_decision_ignore(decision);
            if (uri && *uri) {
                URLRequest request;
                request.url = uri;
                // loadRequest counts this as our own load, so its next decision is treated as
                // main-frame. A URL that is empty or missing loads nothing.
                self->loadRequest(request);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void GtkWebView::Signals::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    // A new load clears any failure recorded for the previous one before the delegate hears of the
    // start.
    if (event == WEBKIT_LOAD_STARTED) {
        self->loadFailed_ = false;
        self->reportMainFrameNavigation();
        if (self->delegate()) self->delegate()->didStartLoad(*self);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        self->cancelLoadTimeout();  // the main resource answered
    } else if (event == WEBKIT_LOAD_FINISHED) {
        self->cancelLoadTimeout();
        bool failed = self->loadFailed_;
        self->loadFailed_ = false;
        WebViewDelegate* d = self->delegate();
        // A failed load was already reported through didFailLoad, so its finish event gives no
        // didFinishLoad.
        if (!failed && d) d->didFinishLoad(*self);
    }
}

gboolean GtkWebView::Signals::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                           GError* error, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    // Recorded so the FINISHED event that follows does not report success.
    self->loadFailed_ = true;
    WebError e;
    e.domain = g_quark_to_string(error->domain);
    e.code = error->code;
    e.description = error->message ? error->message : "";
    e.failingURL = uri ? uri : "";
    // A cancelled load is reported with the platform's cancelled code rather than WebKit's.
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        e.code = kWebErrorCancelled;
    }
    self->cancelLoadTimeout();
    // A stop by the timeout timer also arrives here, so this check overrides the code and text to
    // a timeout.
    if (self->loadTimedOut_) {
        self->loadTimedOut_ = false;
        e.code = kWebErrorTimedOut;
        e.description = "The request timed out.";
    }
    if (self->delegate()) self->delegate()->didFailLoad(*self, e);
    // The host decides what to show instead (its error page); WebKit's own stays away.
    return TRUE;
}

}  // namespace platform
