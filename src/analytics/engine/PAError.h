// A crash record: the exception or signal text, its stack and the image information.
#pragma once

#include "analytics/engine/PABaseEvent.h"

class PAError : public PABaseEvent {
  public:
    PAError() : PABaseEvent("error") {}

    std::string context;

    platform::Json archive() const override;
    void unarchive(const platform::Json& archived) override;
    std::string description() const override;
};
