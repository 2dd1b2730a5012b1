// Request headers as WebKit hands them over (libsoup's header list) copied into the map
// the platform's request types carry. Main thread, like the requests it reads.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>

namespace platform {

// Every name and value; a name sent twice keeps its last value. Empty for no list.
std::map<std::string, std::string> copySoupHeaders(SoupMessageHeaders* headers);

}  // namespace platform
