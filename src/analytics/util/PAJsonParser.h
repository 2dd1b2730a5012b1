// Reads JSON text into PAJsonValue: dictionaries keep their order, numbers are exact
// decimals, texts are checked UTF-8. Strict: no trailing commas, no leading zeros or
// plus signs, no raw control characters, surrogate escapes must pair. On failure the
// result is nothing and the error trace says why. One operation at a time per instance;
// make one per call on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/util/PAJsonBase.h"
#include "analytics/util/PAJsonValue.h"

class PAJsonParser : public PAJsonBase {
  public:
    // A dictionary or a list; any other top-level value fails with "Valid fragment, but
    // not JSON". A missing text fails with "Input was 'nil'".
    std::optional<PAJsonValue> objectWithString(std::optional<std::string_view> text);
    // Any JSON value.
    std::optional<PAJsonValue> fragmentWithString(std::optional<std::string_view> text);

    // The read position (byte offset) where the last operation stopped.
    std::size_t c() const { return c_; }

  private:
    bool atEnd() const { return c_ >= text_.size(); }
    char peek() const { return text_[c_]; }
    void skipWhitespace();
    bool scanValue(PAJsonValue& out);
    bool scanArray(PAJsonValue& out);
    bool scanObject(PAJsonValue& out);
    bool scanLiteral(std::string_view word, const char* error);
    bool scanNumber(PAJsonValue& out);
    bool scanString(std::string& out);
    bool scanUtf8Run(std::string& out);
    bool scanEscape(std::string& out);
    bool scanHexQuad(unsigned& out);

    std::string_view text_;
    std::size_t c_ = 0;
};
