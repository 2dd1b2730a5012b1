/*
 * Stamps a record with its creation instant and local date and time when it is made. It maps the
 * base fields to and from the cache file's keys; subclasses extend both by calling these first.
 */
#include "analytics/engine/PABaseEvent.h"

#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"

PABaseEvent::PABaseEvent(std::string kind)
    : ts(platform::Clock::now()),
      type(std::move(kind)),
      date(PAUtil::dateString()),
      time(PAUtil::timeString()) {}

platform::Json PABaseEvent::archive() const {
    return {{"self.ts", ts},
            {"self.type", type},
            {"self.date", date},
            {"self.time", time},
            {"self.session_id", session_id},
            {"self.sendingFlag", sendingFlag}};
}

void PABaseEvent::unarchive(const platform::Json& a) {
    // ts and type must be present or this throws; the other fields default to empty. sendingFlag
    // is always reset, so a reloaded record counts as not being sent.
    ts = a.at("self.ts").get<double>();
    type = a.at("self.type").get<std::string>();
    date = a.value("self.date", std::string());
    time = a.value("self.time", std::string());
    session_id = a.value("self.session_id", std::string());
    sendingFlag = false;
}
