// One error of the JSON codec: domain, code and description, with the error before it
// in the same operation as its underlying error. A plain value; any thread.
#pragma once

#include <memory>
#include <string>

struct PAJsonError {
    std::string domain;
    int code = 0;
    std::string description;
    std::shared_ptr<const PAJsonError> underlying;

    // Error Domain=com.pulse.JSON.ErrorDomain Code=3 "Unrecognised leading character"
    std::string text() const;
};
