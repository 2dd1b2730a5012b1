/*
 * Walks libsoup's header iterator and copies each name and value into a map, where a repeated name
 * overwrites the value stored before it.
 */
#include "platform/webkitgtk/SoupHeaders.h"

namespace platform {

std::map<std::string, std::string> copySoupHeaders(SoupMessageHeaders* headers) {
    std::map<std::string, std::string> copy;
    if (headers == nullptr) return copy;
    SoupMessageHeadersIter it;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&it, headers);
    while (soup_message_headers_iter_next(&it, &name, &value)) copy[name] = value;
    return copy;
}

}  // namespace platform
