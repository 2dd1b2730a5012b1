/*
 * Keeps the per-operation state of the JSON reader and writer. Each operation starts by clearing
 * the error trace and depth. Each failure appends an error linked to the one before it. Each list
 * or dictionary is bracketed by enterLevel and leaveLevel.
 */
#include "analytics/util/PAJsonBase.h"

void PAJsonBase::beginOperation() {
    errorTrace_.reset();
    depth_ = 0;
}

void PAJsonBase::addErrorWithCode(int code, std::string description) {
    PAJsonError error{kErrorDomain, code, std::move(description), nullptr};
    if (!errorTrace_) errorTrace_.emplace();
    if (!errorTrace_->empty()) {
        // The underlying error is a shared copy of the previous last entry, so each error's chain
        // reaches back to the first.
        error.underlying = std::make_shared<const PAJsonError>(errorTrace_->back());
    }
    errorTrace_->push_back(std::move(error));
}

bool PAJsonBase::enterLevel() {
    ++depth_;
    // A maxDepth of 0 switches off only the configured limit; the hard limit of 2048 still
    // applies. With the default 512, the 513th nested level fails.
    if ((maxDepth_ != 0 && depth_ > maxDepth_) || depth_ > kHardDepthLimit) {
        addErrorWithCode(EDEPTH, "Nested too deep");
        return false;
    }
    return true;
}

std::string PAJsonBase::errorTraceDescription() const {
    std::string out = "(";
    if (errorTrace_) {
        for (std::size_t i = 0; i < errorTrace_->size(); ++i) {
            if (i) out += ", ";
            out += (*errorTrace_)[i].text();
        }
    }
    out += ")";
    return out;
}
