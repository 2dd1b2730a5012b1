// Takes the length a download will have, once something finds it out: the transfer
// (HSFileTransferDelegate) offers it to the HEAD request that asks the server
// (HSFileTransferEntityLengthRequest).
//
// Called on the transfer's event queue.
#pragma once

#include <cstdint>

class HSExpectedLengthSink {
  public:
    virtual ~HSExpectedLengthSink() = default;
    virtual void updateBytesExpected(std::int64_t expected) = 0;
};
