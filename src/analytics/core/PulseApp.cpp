/*
 * Holds the process's settings record, reached through PAInstance so that a PulseContext can
 * install its own instance. The switches are atomics; the interval and the strings sit behind
 * mutex_. reportPolicy() and minReportInterval() try a chain of sources: experiment group, served
 * imprint values, stored settings, then a default. The constructor takes the interval from that
 * chain and the version from the bundle.
 */
#include "analytics/core/PulseApp.h"

#include "analytics/core/PAInstance.h"
#include "analytics/core/PAProtocolData.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/util/PAUtil.h"
#include "platform/Log.h"

namespace {

// A stored or served value as a number, when it is one (numbers or numeric text).
std::optional<double> numberOf(const std::optional<platform::Json>& v) {
    // strtod parses a leading prefix, so "12abc" gives 12 and "abc" gives nothing. true gives 1
    // and false 0.
    if (!v) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        const std::string s = v->get<std::string>();
        if (PAUtil::isEmptyString(s)) return std::nullopt;
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        if (end == s.c_str()) return std::nullopt;
        return d;
    }
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    return std::nullopt;
}

}  // namespace

PulseApp& PulseApp::shared() {
    return PAInstance<PulseApp>::get([] { return new PulseApp(); });
}

PulseApp::PulseApp() {
    // Always between 90 and 86400, because minReportInterval falls back to 90.
    logSendInterval_ = minReportInterval();
    appVersion_ = PAProtocolData::bundleValue("CFBundleVersion");
}

// The atomics are reset before the lock is taken. The interval goes back to a flat 90, not to
// minReportInterval().
void PulseApp::resetForTesting() {
    crashReportEnabled_ = true;
    backgroundTaskEnabled_ = true;
    logEnabled_ = false;
    backgroundTaskIdentifier_ = 0;
    encryptEnabled_ = false;
    std::lock_guard lock(mutex_);
    logSendInterval_ = 90;
    appVersion_ = PAProtocolData::bundleValue("CFBundleVersion");
    appid_.clear();
    channel_ = "App Store";
    reportPolicy_ = PolicyRealtime;
}

void PulseApp::debugLine(const std::string& text) {
    platform::logf("PLOG: %@", text);
}

double PulseApp::logSendInterval() const {
    std::lock_guard lock(mutex_);
    return logSendInterval_;
}

void PulseApp::setLogSendInterval(double seconds) {
    std::lock_guard lock(mutex_);
    logSendInterval_ = seconds;
}

std::string PulseApp::appVersion() const {
    std::lock_guard lock(mutex_);
    return appVersion_;
}

void PulseApp::setAppVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    appVersion_ = version;
}

std::string PulseApp::appid() {
    std::lock_guard lock(mutex_);
    // An empty key is looked up again on every call until a stored string appears. A non-string
    // "appkey" leaves it empty.
    if (appid_.empty()) {
        auto stored = PulseConfig::configureWithKey("appkey");
        if (stored && stored->is_string()) appid_ = stored->get<std::string>();
    }
    return appid_;
}

void PulseApp::setAppid(const std::string& key) {
    std::lock_guard lock(mutex_);
    appid_ = key;
}

std::string PulseApp::channel() const {
    std::lock_guard lock(mutex_);
    return channel_;
}

void PulseApp::setChannel(const std::string& channel) {
    std::lock_guard lock(mutex_);
    channel_ = channel;
}

// The sources are read without the lock; only choosing from the field and storing the result are
// locked. The double is truncated, so 3.7 becomes 3 before verification. With no source, the last
// stored field is verified again.
ReportPolicy PulseApp::reportPolicy() {
    std::optional<double> chosen;
    if (!isIntegratedTestModel())
        chosen = numberOf(PulseConfig::configureWithKey("plExperimentRPT"));
    if (!chosen) chosen = numberOf(PulseConfig::imprintValueWithKey("report_policy"));
    if (!chosen) chosen = numberOf(PulseConfig::configureWithKey("report_policy"));
    if (!chosen) chosen = numberOf(PulseConfig::configureWithKey("plcReportPolicy"));
    std::lock_guard lock(mutex_);
    if (!chosen) chosen = reportPolicy_;
    reportPolicy_ = verifyReportPolicy(static_cast<std::int64_t>(*chosen));
    return reportPolicy_;
}

void PulseApp::setReportPolicy(ReportPolicy policy) {
    std::lock_guard lock(mutex_);
    reportPolicy_ = policy;
}

// Realtime survives only in integrated-test mode. Any unknown number falls back to Launch.
ReportPolicy PulseApp::verifyReportPolicy(std::int64_t policy) {
    switch (policy) {
        case PolicyLaunch:
        case PolicyInterval:
        case PolicyBackground:
            return static_cast<ReportPolicy>(policy);
        case PolicyRealtime:
            return isIntegratedTestModel() ? PolicyRealtime : PolicyLaunch;
        default:
            return PolicyLaunch;
    }
}

// The served test interval is used only for experiment group 6 and only when it is non-null and
// non-empty text. A non-numeric value falls through to the next source.
double PulseApp::minReportInterval() {
    std::optional<double> chosen;
    if (!isIntegratedTestModel()) {
        auto group = numberOf(PulseConfig::configureWithKey("plExperimentRPT"));
        auto test = PulseConfig::imprintValueWithKey("test_report_interval");
        if (group && *group == 6 && test && !test->is_null() &&
            !(test->is_string() && test->get<std::string>().empty())) {
            chosen = numberOf(test);
        }
    }
    if (!chosen) chosen = numberOf(PulseConfig::imprintValueWithKey("report_interval"));
    if (!chosen) chosen = numberOf(PulseConfig::configureWithKey("pulse_report_interval"));
    if (!chosen) chosen = numberOf(PulseConfig::configureWithKey("plcReportInterval"));
    // Out-of-range values are replaced, not clamped: 60 gives 90, 3600 stays 3600, and 100000
    // gives 90.
    if (!chosen || *chosen < 90 || *chosen > 86400) return 90;
    return *chosen;
}

bool PulseApp::isIntegratedTestModel() {
    // Truncation makes 1.9, "1" and true all count as on.
    auto v = numberOf(PulseConfig::imprintValueWithKey("integrated_test"));
    return v && static_cast<std::int64_t>(*v) == 1;
}

// reportPolicy() runs first and may rewrite the field. Each getter locks on its own, so the line
// is not a single snapshot.
std::string PulseApp::description() {
    const ReportPolicy policy = reportPolicy();
    const std::string id = appid();
    return platform::format(
        "<%@: logEnabled=%d, crashReportEnabled=%d, sendInterval=%f, reportPolicy=%d, "
        "appVersion=%@, appid=%@, channel=%@>",
        "PulseApp", logEnabled(), crashReportEnabled(), logSendInterval(), static_cast<int>(policy),
        appVersion(), id, channel());
}
