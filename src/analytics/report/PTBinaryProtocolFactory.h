// Makes binary protocols with the default strictness. The shared instance is created on
// first use and lives for the whole process; it holds no state, so any thread may use it.
#pragma once

#include "analytics/report/PTProtocolFactory.h"

class PTBinaryProtocolFactory : public PTProtocolFactory {
  public:
    static PTBinaryProtocolFactory& sharedFactory();

    std::unique_ptr<PTProtocol> newProtocolOnTransport(
        std::shared_ptr<PTTransport> transport) const override;
};
