#include "analytics/engine/PABaseEvent.h"

#include <stdexcept>

#include "analytics/engine/PAEkv.h"
#include "analytics/engine/PAError.h"
#include "analytics/engine/PAEvent.h"
#include "analytics/engine/PATerminate.h"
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
    ts = a.at("self.ts").get<double>();
    type = a.at("self.type").get<std::string>();
    date = a.value("self.date", std::string());
    time = a.value("self.time", std::string());
    session_id = a.value("self.session_id", std::string());
    sendingFlag = false;
}

std::shared_ptr<PABaseEvent> PABaseEvent::fromArchive(const platform::Json& a) {
    const std::string kind = a.at("self.type").get<std::string>();
    std::shared_ptr<PABaseEvent> record;
    if (kind == "event") {
        record = std::make_shared<PAEvent>();
    } else if (kind == "ekv" || kind == "gkv") {
        record = std::make_shared<PAEkv>();
    } else if (kind == "error") {
        record = std::make_shared<PAError>();
    } else if (kind == "terminate") {
        record = std::make_shared<PATerminate>();
    } else {
        throw std::invalid_argument("unknown record type " + kind);
    }
    record->unarchive(a);
    return record;
}
