/*
 * Adds the crash text of an error record to the base record's archive, reads it back, and builds
 * its debug line.
 */
#include "analytics/engine/PAError.h"

#include "platform/Format.h"

platform::Json PAError::archive() const {
    platform::Json a = PABaseEvent::archive();
    a["self.context"] = context;
    return a;
}

void PAError::unarchive(const platform::Json& a) {
    PABaseEvent::unarchive(a);
    // at() throws when the key is missing; appendArchived() then drops the whole "error" list from
    // the cache.
    context = a.at("self.context").get<std::string>();
}

std::string PAError::description() const {
    // Prints as "error: session_id=…, context=…".
    return platform::format("error: %@",
                            platform::format("session_id=%@, context=%@", session_id, context));
}
