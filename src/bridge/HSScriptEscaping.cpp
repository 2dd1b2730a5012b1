#include "bridge/HSScriptEscaping.h"

std::string hs_escapedForScriptString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
            case '"':
            case '\'':
                out += '\\';
                out += c;
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (text.compare(i, 3, "\xE2\x80\xA8") == 0 ||
                    text.compare(i, 3, "\xE2\x80\xA9") == 0) {
                    out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    // Skips the two remaining bytes of the sequence just replaced.
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}
