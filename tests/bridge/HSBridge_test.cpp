/*
 * Drives a whole bridge session through TestHost. The batch arrives in six ways: a script message,
 * an hsbridge navigation, a fragment with or without a batch, and a request seen by
 * HSURLProtocol's filter with or without one. Forms that carry no batch make the session fetch it,
 * so the batch is first queued in the page. Each form is run with a plugin that answers and with
 * one that throws, and foreign frames must be refused with exactly one log line. A last test
 * covers plugin lookup by mapped and registered names.
 */
#include "bridge/HSBridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "bridge/HSCommandQueue.h"
#include "bridge/HSPluginResult.h"
#include "bridge/HSURLProtocol.h"
#include "platform/URL.h"
#include "support/CaptureLog.h"
#include "support/bridge/TestHost.h"

namespace {

using testing_support::CaptureLog;
using testing_support::TestHost;

// "answer" sends its first argument back; "boom" throws.
class ProbePlugin : public HSPlugin {
  public:
    // "answer" sends back argument 0 under the call's own callback id, so the delivered ids show
    // which calls ran and in what order.
    explicit ProbePlugin(platform::WebView* w) : HSPlugin(w) {
        registerAction("answer", [this](const HSInvokedUrlCommand& c) {
            commandDelegate()->sendPluginResult(
                HSPluginResult(HSPluginResultStatus::Ok, c.argumentAtIndex(0)), c.callbackId());
        });
        registerAction(
            "boom", [](const HSInvokedUrlCommand&) { throw std::runtime_error("probe failed"); });
    }
};

// How a signal form hands a batch to the session: some carry it, the others make the
// session fetch it from the page.
struct Form {
    const char* name;
    // When false, the batch argument is ignored and the session has to fetch the batch that
    // queueInPage left in the page.
    bool carriesBatch;
    std::function<void(TestHost&, const std::string& batch)> signal;
};

// The number by which HSURLProtocol finds a registered host; requests name it in their "vc"
// header.
std::int64_t identityOf(const TestHost& host) {
    return HSURLProtocol::identityNumberOf(host);
}

// The request filter posts its work to the main loop; the request is answered there.
void request(TestHost& host, std::map<std::string, std::string> headers) {
    // The filter uses "vc" to pick the host that answers the request.
    headers["vc"] = std::to_string(identityOf(host));
    platform::URLRequest r;
    r.url = "file:///!hs_exec";
    r.headers = std::move(headers);
    HSURLProtocol filter;
    // The return value is ignored here; what matters is the work the filter posts, which runs
    // during drain.
    filter.canInitWithRequest(r);
}

const Form kForms[] = {
    {"message", true,
     [](TestHost& h, const std::string& b) { h.session().handleScriptMessage(b); }},
    {"scheme", false,
     [](TestHost& h, const std::string&) {
         EXPECT_TRUE(h.session().handleNavigation("hsbridge:x"));
     }},
    {"fragment with batch", true,
     [](TestHost& h, const std::string& b) {
         EXPECT_TRUE(h.session().handleNavigation("file:///app/index.html#%02" +
                                                  platform::URL::percentEscape(b)));
     }},
    {"fragment to fetch", false,
     [](TestHost& h, const std::string&) {
         EXPECT_TRUE(h.session().handleNavigation("file:///app/index.html#%01"));
     }},
    {"request with batch", true,
     [](TestHost& h, const std::string& b) {
         request(h, {{"rc", "1"}, {"cmds", b}});
     }},
    {"request to fetch", false,
     [](TestHost& h, const std::string&) {
         request(h, {{"rc", "1"}});
     }},
};

TEST(HSBridge, EverySignalFormSurvivesAThrowingPluginAndKeepsResultsInOrder) {
    // answered lists the callback ids expected, in order. In the throwing batch T1 gets no result
    // while A3 still runs. throws says whether the boom line must be logged.
    struct Plugin {
        const char* name;
        const char* batch;
        std::vector<std::string> answered;
        bool throws;
    } plugins[] = {
        {"answering",
         R"([["A1","Probe","answer",["one"]],["A2","Probe","answer",["two"]],)"
         R"(["A3","Probe","answer",["three"]]])",
         {"A1", "A2", "A3"},
         false},
        {"throwing",
         R"([["A1","Probe","answer",["one"]],["T1","Probe","boom",[]],)"
         R"(["A3","Probe","answer",["three"]]])",
         {"A1", "A3"},
         true},
    };
    for (const auto& form : kForms) {
        for (const auto& plugin : plugins) {
            SCOPED_TRACE(std::string(form.name) + " x " + plugin.name);
            CaptureLog log;
            TestHost host;
            // The plugin is registered under the class name "ProbePlugin" and the service name
            // "Probe" that the batches use.
            host.registerPlugin(std::make_unique<ProbePlugin>(host.webView()), "ProbePlugin",
                                "Probe");
            // Registration lets the filter forms find this host by its number. It is undone after
            // drain and before the host goes out of scope at the end of the iteration.
            HSURLProtocol::registerViewController(&host);
            // Fetching forms read their batch from the page, so it must be waiting there before
            // the signal.
            if (!form.carriesBatch) host.queueInPage(plugin.batch);

            // Draining runs the posted work too, so a plugin exception must be caught both in the
            // signal and in the main loop.
            EXPECT_NO_THROW({
                form.signal(host, plugin.batch);
                host.drain();
            });
            HSURLProtocol::unregisterViewController(&host);

            std::vector<std::string> ids;
            for (const auto& result : host.deliveredResults()) ids.push_back(result.callbackId);
            EXPECT_EQ(ids, plugin.answered);
            // The line must appear exactly when the batch contains the throwing call.
            EXPECT_EQ(log.contains("ERROR: Method 'boom:' of Plugin 'Probe' threw: probe failed"),
                      plugin.throws);
        }
    }
}

// A frame of another origin reaches the session in each form; none of its calls run, and
// each attempt is refused with one line naming the origin. The same forms from the
// app's own pages run.
TEST(HSBridge, OnlyTheAppsOwnPagesDriveTheSession) {
    const std::string batch = R"([["F1","Probe","answer",["foreign"]]])";
    const std::string foreign = "http://127.0.0.1:8000/foreign.html";
    const std::string appPage = "file:///app/www/index.html";
    // Like request(), but the URL and top-level page are given. The filter must claim the request
    // even when it then refuses it.
    auto fromFilter = [](TestHost& host, const std::string& url, const std::string& main,
                         std::map<std::string, std::string> headers) {
        headers["vc"] = std::to_string(identityOf(host));
        platform::URLRequest r;
        r.url = url;
        r.mainDocumentURL = main;
        r.headers = std::move(headers);
        HSURLProtocol filter;
        EXPECT_TRUE(filter.canInitWithRequest(r));
    };
    struct Attempt {
        const char* name;
        bool runs;
        std::function<void(TestHost&)> signal;
    };
    // runs is true when the one probe call is expected to answer. A main-frame message from a
    // foreign URL still runs, as allowsFrame permits. A foreign fragment is refused, though
    // handleNavigation still reports it handled. A batch carried to a server URL is refused
    // because only file URLs may carry one.
    const Attempt attempts[] = {
        {"message from a foreign frame", false,
         [&](TestHost& h) {
             h.session().handleScriptMessage(batch, {foreign, false});
         }},
        {"message from a blank frame", false,
         [&](TestHost& h) {
             h.session().handleScriptMessage(batch, {"about:blank", false});
         }},
        {"fragment of a foreign page", false,
         [&](TestHost& h) {
             EXPECT_TRUE(h.session().handleNavigation(foreign + "#%01" +
                                                      platform::URL::percentEscape(batch)));
         }},
        {"request with a batch to a server", false,
         [&](TestHost& h) {
             fromFilter(h, "http://127.0.0.1:8000/!hs_exec", appPage,
                        {{"rc", "1"}, {"cmds", batch}});
         }},
        {"message from the main frame", true,
         [&](TestHost& h) {
             h.session().handleScriptMessage(batch, {foreign, true});
         }},
        {"fragment of the app's page", true,
         [&](TestHost& h) {
             EXPECT_TRUE(h.session().handleNavigation(appPage + "#%01" +
                                                      platform::URL::percentEscape(batch)));
         }},
        {"request with a batch from files", true,
         [&](TestHost& h) {
             fromFilter(h, "file:///!hs_exec?rc=1", appPage, {{"rc", "1"}, {"cmds", batch}});
         }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        CaptureLog log;
        TestHost host;
        host.registerPlugin(std::make_unique<ProbePlugin>(host.webView()), "ProbePlugin", "Probe");
        HSURLProtocol::registerViewController(&host);
        attempt.signal(host);
        host.drain();
        HSURLProtocol::unregisterViewController(&host);
        EXPECT_EQ(host.deliveredResults().size(), attempt.runs ? 1u : 0u);
        // Counting the prefix shows each refused attempt logs exactly one line and allowed ones
        // log none.
        const std::size_t refusals = log.count("ERROR: Bridge calls from a frame of origin '");
        EXPECT_EQ(refusals, attempt.runs ? 0u : 1u);
    }

    // A poke from another origin than the top-level page's is refused too; one from the
    // page's own origin fetches the page's own calls.
    for (const auto& [url, runs] : {std::pair{"http://127.0.0.1:8000/!hs_exec", false},
                                    std::pair{"file:///!hs_exec?rc=1", true}}) {
        SCOPED_TRACE(url);
        CaptureLog log;
        TestHost host;
        host.registerPlugin(std::make_unique<ProbePlugin>(host.webView()), "ProbePlugin", "Probe");
        HSURLProtocol::registerViewController(&host);
        host.queueInPage(batch);
        fromFilter(host, url, appPage, {{"rc", "1"}});
        host.drain();
        HSURLProtocol::unregisterViewController(&host);
        EXPECT_EQ(host.deliveredResults().size(), runs ? 1u : 0u);
        EXPECT_EQ(log.contains("ERROR: Bridge calls from a frame of origin 'http://127.0.0.1:8000' "
                               "refused; nothing was run."),
                  !runs);
    }
}

TEST(HSBridge, CreatesMappedPluginsOnceAndLogsUnknownClasses) {
    CaptureLog log;
    TestHost host;
    // "Missing" maps to a class that does not exist, so lookup returns null and logs the class and
    // the requested name. Because the lookup uses "missing", service names match ignoring case.
    host.session().mapService("Missing", "NoSuchPlugin");
    EXPECT_EQ(host.session().getCommandInstance("missing"), nullptr);
    EXPECT_TRUE(log.contains("HSPlugin class NoSuchPlugin (pluginName: missing) does not exist."));
    EXPECT_EQ(host.session().getCommandInstance("Unmapped"), nullptr);

    // Registration hands the plugin the host as its view controller and the host's delegate as its
    // command delegate; "PROBE" then finds it by name regardless of case.
    HSPlugin* probe = host.session().registerPluginWithPluginName(
        std::make_unique<ProbePlugin>(host.webView()), "Probe");
    EXPECT_EQ(host.session().getCommandInstance("PROBE"), probe);
    EXPECT_EQ(probe->viewController(), &host);
    EXPECT_EQ(probe->commandDelegate(), &host.delegate());
    // Removing all plugins leaves the session's plugin map empty.
    host.session().removeAllPlugins();
    EXPECT_TRUE(host.session().plugins().empty());
}

}  // namespace
