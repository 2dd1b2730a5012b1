// Helpers the collector's tests share: a fresh folder per test, the query API asked with
// a whole request target, and the uploads of the retry cases sent all at once.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CollectorApi.h"
#include "PulseStore.h"
#include "support/pulse/TestEnvelope.h"

namespace collector_test {

// An empty folder "<prefix>-<pid>-<name>" in the temporary folder, emptied if it was there.
inline std::filesystem::path freshDir(const std::string& prefix, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      (prefix + "-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The query API's answer to a request target such as "/apps/x/summary?from=...&to=...".
inline CollectorApi::Answer ask(PulseStore& store, const std::string& target) {
    const std::size_t q = target.find('?');
    CollectorApi::Params params;
    if (q != std::string::npos) {
        std::stringstream query(target.substr(q + 1));
        for (std::string pair; std::getline(query, pair, '&');) {
            const std::size_t eq = pair.find('=');
            params.emplace(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        }
    }
    CollectorApi api(store);
    return api.handle(target.substr(0, q), params);
}

// The retry cases' uploads: one envelope of two sessions, sent again and again, and a
// second one, a minute later, sent by several workers at once.
inline platform::Bytes retriedUpload() {
    return TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(2, 4), {}));
}
inline platform::Bytes concurrentUpload() {
    TestEnvelopeIdentity later;
    later.tsSecs += 60;
    return TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(1, 4), later));
}

// Runs send(i) for i = 0..count-1, each on a thread of its own, all at once; how many
// of them returned true.
inline int sendTogether(int count, const std::function<bool(int)>& send) {
    std::vector<std::thread> senders;
    std::atomic<int> accepted{0};
    for (int i = 0; i < count; ++i) {
        senders.emplace_back([&, i] {
            if (send(i)) ++accepted;
        });
    }
    for (auto& sender : senders) sender.join();
    return accepted;
}

}  // namespace collector_test
