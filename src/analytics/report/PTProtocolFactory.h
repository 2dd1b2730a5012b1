// Makes a protocol over a transport, so callers can pick the encoding in one place.
// Factories hold no state and may be shared between threads.
#pragma once

#include <memory>

#include "analytics/report/PTProtocol.h"

class PTProtocolFactory {
  public:
    virtual ~PTProtocolFactory() = default;
    virtual std::unique_ptr<PTProtocol> newProtocolOnTransport(
        std::shared_ptr<PTTransport> transport) const = 0;
};
