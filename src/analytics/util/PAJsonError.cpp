/*
 * Renders one error as the single line that trace descriptions join.
 */
#include "analytics/util/PAJsonError.h"

#include "platform/Format.h"

std::string PAJsonError::text() const {
    return platform::format("Error Domain=%@ Code=%d \"%@\"", domain, code, description);
}
