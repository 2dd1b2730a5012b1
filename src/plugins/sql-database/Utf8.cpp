/*
 * Passes the check on to the platform's text routines unchanged.
 */
#include "plugins/sql-database/Utf8.h"

#include "platform/Text.h"

namespace sqldb {

bool isValidUtf8(std::string_view bytes) {
    return platform::isValidUtf8(bytes);
}

}  // namespace sqldb
