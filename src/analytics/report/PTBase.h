// What every report record implements: reading itself from a protocol and writing
// itself to one. Records are plain values, used on one thread at a time.
#pragma once

#include "analytics/report/PTProtocol.h"

class PTBase {
  public:
    virtual ~PTBase() = default;
    virtual void read(PTProtocol& protocol) = 0;
    virtual void write(PTProtocol& protocol) const = 0;
};
