// UTF-8 well-formedness, for text read from SQLite: the engine hands back whatever bytes
// were stored, and the page may only receive valid UTF-8. Pure function, any thread.
#pragma once

#include <string_view>

namespace sqldb {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF, no truncated sequence).
bool isValidUtf8(std::string_view bytes);

}  // namespace sqldb
