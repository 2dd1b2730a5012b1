// One hand-over from a caller's thread to the engine: a type number and what it carries
// (a record, or a plain value: a duration, a page name, a (page, seconds) pair or a
// sign-in dictionary).
#pragma once

#include <cstdint>
#include <memory>

#include "analytics/engine/PABaseEvent.h"
#include "platform/Json.h"

enum DispatchEventType : std::int16_t {
    DispatchSessionBegin = 0,
    DispatchSessionEnd = 1,
    DispatchEvent = 2,
    DispatchError = 3,
    DispatchEkv = 4,
    DispatchEventBegin = 5,
    DispatchEventEnd = 6,
    DispatchEkvBegin = 7,
    DispatchEkvEnd = 8,
    DispatchPageView = 9,
    DispatchPageBegin = 10,
    DispatchPageEnd = 11,
    DispatchSignIn = 12,
    DispatchSignOff = 13,
};

struct PADispatchEvent {
    std::int16_t eEventType = 0;
    std::shared_ptr<PABaseEvent> record;
    platform::Json object;
};
