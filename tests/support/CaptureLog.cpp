/*
 * Swaps in a log sink that appends each line to a list and a fatal handler that throws FatalStop,
 * then puts the handlers it replaced back on destruction. Every query takes the same mutex as the
 * sink, so lines may arrive from other threads while a test reads them.
 */
#include "support/CaptureLog.h"

namespace testing_support {

CaptureLog::CaptureLog() {
    // The sink captures this, so the destructor must remove it before the object dies; previous_
    // holds the sink it replaced.
    previous_ = platform::setLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
    previousFatal_ = platform::setFatalHandler(
        [](std::string_view text) { throw FatalStop(std::string(text)); });
}

CaptureLog::~CaptureLog() {
    platform::setLogSink(previous_);
    platform::setFatalHandler(previousFatal_);
}

std::vector<std::string> CaptureLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool CaptureLog::contains(const std::string& fragment) const {
    return count(fragment) > 0;
}

// Matches by substring; an empty fragment counts every line, because find("") returns 0.
std::size_t CaptureLog::count(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

void CaptureLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace testing_support
