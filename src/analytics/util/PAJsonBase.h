// State shared by the JSON reader and writer: the error trace of the last operation
// (oldest first, absent when it had none), the current nesting depth and the nesting
// limit (512 by default, 0 for none). An instance serves one operation at a time on one
// thread; the library makes a fresh one per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/util/PAJsonError.h"

class PAJsonBase {
  public:
    static constexpr const char* kErrorDomain = "com.pulse.JSON.ErrorDomain";
    // Applies even with no limit set: nesting is handled recursively, and beyond this
    // the stack of the calling thread would be at risk (an unoptimised build spends
    // over a kilobyte of stack a level; worker threads may have far less than 8 MiB).
    static constexpr std::uint64_t kHardDepthLimit = 2048;

    enum ErrorCode {
        EUNSUPPORTED = 1,
        EPARSENUM = 2,
        EPARSE = 3,
        EFRAGMENT = 4,
        ECTRL = 5,
        EUNICODE = 6,
        EDEPTH = 7,
        EESCAPE = 8,
        ETRAILCOMMA = 9,
        ETRAILGARBAGE = 10,
        EEOF = 11,
        EINPUT = 12,
    };

    const std::optional<std::vector<PAJsonError>>& errorTrace() const { return errorTrace_; }
    // The trace as one text for log lines: "(Error Domain=... Code=3 \"...\", ...)".
    std::string errorTraceDescription() const;

    std::uint64_t depth() const { return depth_; }
    std::uint64_t maxDepth() const { return maxDepth_; }
    void setMaxDepth(std::uint64_t maxDepth) { maxDepth_ = maxDepth; }

  protected:
    // Starts an operation: empties the trace and resets the depth.
    void beginOperation();
    void addErrorWithCode(int code, std::string description);
    // Enters a list or dictionary; false (with "Nested too deep") when past the limit.
    bool enterLevel();
    void leaveLevel() { --depth_; }

    std::uint64_t depth_ = 0;

  private:
    std::uint64_t maxDepth_ = 512;
    std::optional<std::vector<PAJsonError>> errorTrace_;
};
