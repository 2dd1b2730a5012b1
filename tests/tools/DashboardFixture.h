// A small, known history of one app for the collector's query tests and the dashboard's
// browser test: four devices, six sessions in December 2026 (one before it), events,
// pages and one error, stored as the collector stores uploads.
//
//   device  version  os        sessions (UTC, duration)                events
//   dev-a   1.0      Linux 12  Nov 28 10:00; Dec 1 10:00 60 s;         open, search, buy
//                              Dec 8 10:00 120 s                       (Dec 1 10:01-10:03)
//   dev-b   1.1      Linux 13  Dec 1 23:30 30 s; Dec 9 12:00 90 s      search, open, buy
//                                                                      (Dec 1 23:31-23:33)
//   dev-c   1.1      Linux 13  Dec 2 12:00 300 s (an error in it)      open, search
//   dev-d   2.0      Linux 13  Dec 3 08:00 10 s                        open
// Every session of the app shows the page "home"; dev-a's of Dec 1 also "detail". A
// second app, "other-app", has one session of its own device, on the page "start".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CollectorEnvelope.h"
#include "PulseStore.h"
#include "support/pulse/TestEnvelope.h"

namespace dashboard_fixture {

inline constexpr const char* kApp = "demo-app";

// ms since 1970 of a moment in 2026 (UTC); month 11 or 12.
inline std::int64_t at(int month, int day, int hour, int minute) {
    const std::int64_t dec1 = 1796083200000;                // 2026-12-01T00:00:00Z
    const int dayIndex = month == 12 ? day - 1 : day - 31;  // November has 30 days
    return dec1 + ((static_cast<std::int64_t>(dayIndex) * 24 + hour) * 60 + minute) * 60000;
}

struct Session {
    std::string id;
    std::int64_t start, durationMs;
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, std::int64_t>> events;
    bool error = false;
};

inline CollectorEnvelope::Opened envelope(const std::string& appKey, const std::string& device,
                                          const std::string& version, const std::string& os,
                                          const std::vector<Session>& sessions, int serial) {
    PTUALogEntry entry;
    entry.setClient_stats(PTClientStats());
    PTAppInfo app;
    app.setKey(appKey);
    app.setVersion(version);
    entry.setApp_info(app);
    PTDeviceInfo info;
    info.setDevice_id(device);
    info.setOs("Linux");
    info.setOs_version(os);
    entry.setDevice_info(info);
    std::vector<PTSession> list;
    std::vector<PTInstantMsg> messages;
    for (const Session& s : sessions) {
        PTSession session;
        session.setId(s.id);
        session.setStart_time(s.start);
        session.setEnd_time(s.start + s.durationMs);
        session.setDuration(s.durationMs);
        std::vector<PTPage> pages;
        for (const auto& page : s.pages) pages.emplace_back(page, 1000);
        session.setPages(pages);
        list.push_back(session);
        PTInstantMsg message;
        message.setId(s.id);
        std::vector<PTEvent> events;
        for (const auto& [name, ts] : s.events) {
            PTEvent event;
            event.setName(name);
            event.setAcc(1);
            event.setTs(ts);
            events.push_back(event);
        }
        message.setEvents(events);
        if (s.error) {
            PTError error;
            error.setTs(s.start + 1000);
            error.setContext("TypeError: a test failure");
            message.setErrors(std::vector<PTError>{error});
        }
        messages.push_back(message);
    }
    entry.setSessions(list);
    entry.setInstant_msgs(messages);
    TestEnvelopeIdentity identity;
    identity.appKey = appKey;
    identity.serialNum = serial;
    return {TestEnvelope::make(entry, identity), entry};
}

inline void fill(PulseStore& store) {
    const std::vector<CollectorEnvelope::Opened> envelopes = {
        envelope(kApp, "dev-a", "1.0", "12", {{"a0", at(11, 28, 10, 0), 45000, {"home"}, {}}}, 1),
        envelope(kApp, "dev-a", "1.0", "12",
                 {{"a1",
                   at(12, 1, 10, 0),
                   60000,
                   {"home", "detail"},
                   {{"open", at(12, 1, 10, 1)},
                    {"search", at(12, 1, 10, 2)},
                    {"buy", at(12, 1, 10, 3)}}}},
                 2),
        envelope(kApp, "dev-a", "1.0", "12", {{"a2", at(12, 8, 10, 0), 120000, {"home"}, {}}}, 3),
        envelope(kApp, "dev-b", "1.1", "13",
                 {{"b1",
                   at(12, 1, 23, 30),
                   30000,
                   {"home"},
                   {{"search", at(12, 1, 23, 31)},
                    {"open", at(12, 1, 23, 32)},
                    {"buy", at(12, 1, 23, 33)}}},
                  {"b2", at(12, 9, 12, 0), 90000, {"home"}, {}}},
                 4),
        envelope(kApp, "dev-c", "1.1", "13",
                 {{"c1",
                   at(12, 2, 12, 0),
                   300000,
                   {"home"},
                   {{"open", at(12, 2, 12, 1)}, {"search", at(12, 2, 12, 2)}},
                   true}},
                 5),
        envelope(kApp, "dev-d", "2.0", "13",
                 {{"d1", at(12, 3, 8, 0), 10000, {"home"}, {{"open", at(12, 3, 8, 1)}}}}, 6),
        envelope("other-app", "dev-x", "9.0", "13",
                 {{"x1", at(12, 2, 9, 0), 5000, {"start"}, {{"open", at(12, 2, 9, 1)}}}}, 7),
    };
    for (const auto& opened : envelopes) store.store(opened, at(12, 10, 0, 0));
}

}  // namespace dashboard_fixture
