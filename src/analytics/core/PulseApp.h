// The analytics library's process-wide settings record: application key, channel,
// report policy, send interval and switches.
//
// One shared instance, created on first use and kept for the process. Every field may be
// read and written from any thread (a lock guards the record).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/core/ReportPolicy.h"
#include "platform/Format.h"
#include "platform/Json.h"

class PulseApp {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PulseApp& shared();

    bool crashReportEnabled() const { return crashReportEnabled_.load(); }
    // The setting alone: PulseInternal::setCrashReportEnabled acts on it.
    void setCrashReportEnabled(bool on) { crashReportEnabled_.store(on); }
    bool backgroundTaskEnabled() const { return backgroundTaskEnabled_.load(); }
    void setBackgroundTaskEnabled(bool on) { backgroundTaskEnabled_.store(on); }
    bool logEnabled() const { return logEnabled_.load(); }
    void setLogEnabled(bool on) { logEnabled_.store(on); }
    double logSendInterval() const;
    void setLogSendInterval(double seconds);
    std::uint64_t backgroundTaskIdentifier() const { return backgroundTaskIdentifier_.load(); }
    void setBackgroundTaskIdentifier(std::uint64_t id) { backgroundTaskIdentifier_.store(id); }
    std::string appVersion() const;
    void setAppVersion(const std::string& version);
    // The key; when none was set, the stored "appkey" is loaded into the field.
    std::string appid();
    void setAppid(const std::string& key);
    std::string channel() const;
    void setChannel(const std::string& channel);
    // The effective policy, recomputed on every call and kept in the field.
    ReportPolicy reportPolicy();
    void setReportPolicy(ReportPolicy policy);
    bool encryptEnabled() const { return encryptEnabled_.load(); }
    void setEncryptEnabled(bool on) { encryptEnabled_.store(on); }

    static ReportPolicy verifyReportPolicy(std::int64_t policy);
    static double minReportInterval();
    static bool isIntegratedTestModel();

    std::string description();

    // A debug line, printed as "PLOG: <line>" only while logging is on.
    template <class... A>
    static void debugf(std::string_view fmt, const A&... args) {
        if (shared().logEnabled()) debugLine(platform::format(fmt, args...));
    }

    // Back to the state at creation (tests).
    void resetForTesting();

  private:
    PulseApp();
    static void debugLine(const std::string& text);

    mutable std::mutex mutex_;
    std::atomic<bool> crashReportEnabled_{true};
    std::atomic<bool> backgroundTaskEnabled_{true};
    std::atomic<bool> logEnabled_{false};
    double logSendInterval_ = 90;
    std::atomic<std::uint64_t> backgroundTaskIdentifier_{0};
    std::string appVersion_;
    std::string appid_;
    std::string channel_ = "App Store";
    ReportPolicy reportPolicy_ = PolicyRealtime;
    std::atomic<bool> encryptEnabled_{false};
};
