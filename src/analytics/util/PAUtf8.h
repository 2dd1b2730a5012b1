// UTF-8 checks and encoding shared by the JSON reader and writer. Pure functions; any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class PAUtf8 {
  public:
    // Length of the well-formed multi-byte sequence at the start of `s`, or 0 when it is
    // broken (overlong forms, surrogates and code points past U+10FFFF included).
    static std::size_t sequenceLength(std::string_view s);
    static void append(std::string& out, unsigned codePoint);
};
