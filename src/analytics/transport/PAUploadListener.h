// What an upload run asks of the scheduler that queued it, and tells it.
#pragma once

class PAUploadListener {
  public:
    virtual ~PAUploadListener() = default;

    // True while the service throttles uploads: a refused file gets no retry, and what
    // waits is dropped.
    virtual bool uploadsThrottled() = 0;
    // The run ended (everything sent, or it stopped at a file no host took).
    virtual void uploadRunEnded() = 0;
};
