/*
 * Provides one process-wide factory, built on first call as a function-local static. Each protocol
 * it makes is a binary protocol built with the one-argument constructor's default strictness.
 */
#include "analytics/report/PTBinaryProtocolFactory.h"

#include "analytics/report/PTBinaryProtocol.h"

PTBinaryProtocolFactory& PTBinaryProtocolFactory::sharedFactory() {
    static PTBinaryProtocolFactory factory;
    return factory;
}

std::unique_ptr<PTProtocol> PTBinaryProtocolFactory::newProtocolOnTransport(
    std::shared_ptr<PTTransport> transport) const {
    return std::make_unique<PTBinaryProtocol>(std::move(transport));
}
