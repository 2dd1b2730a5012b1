// One upload run: posts the waiting envelope files, oldest first, to the collection
// service and, when it does not accept one, to its backup host; deletes each file the
// service answered for, and stops at the first file neither host took.
//
// Made on the main thread with the validated list of files; main() runs on the engine's
// upload queue (one run at a time) and blocks that queue's thread on each exchange.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/http/HttpTypes.h"

class PAUploadListener;

class PAWorker {
  public:
    // The listener (the scheduler, which outlives the run) may be null.
    explicit PAWorker(std::vector<std::filesystem::path> envelopeFilePaths,
                      PAUploadListener* listener = nullptr);

    std::vector<std::filesystem::path> envelopeFilePaths;  // oldest first

    // The operation's body; tells the listener when done.
    void main();
    // Tries the collector, then the backup host; true once one accepted the file.
    bool postDataWithFile(const std::filesystem::path& path);
    // One exchange with one host; true when the host answered for the file (and it was
    // deleted).
    bool postDataToServer(const std::string& baseURL, const std::filesystem::path& path);
    // The request for an upload to that base URL, without its body.
    static platform::HttpRequest setupRequest(const std::string& baseURL);

  private:
    void deleteFile(const std::filesystem::path& path);

    PAUploadListener* listener_;
};
