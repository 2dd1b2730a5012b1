/*
 * Turns the page's options text into an HSInAppBrowserOptions value. The text is cut at commas and
 * each piece at "=", and the trimmed, lowercased key picks a yes/no field, an optional text field,
 * or the toolbar position. parseValue first sorts the value into number, yes/no or text, and each
 * setter then decides which of those kinds its field accepts. Fields that no piece names keep the
 * defaults declared in the class.
 */
#include "plugins/in-app-browser/HSInAppBrowserOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <variant>
#include <vector>

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// A value as the options store it: a number, a yes/no, or the text as written.
using Value = std::variant<double, bool, std::string>;

// The number test requires strtod to consume the whole text: "1.5" gives 1.5, while "12px" stops
// at "p" and stays text. strtod skips leading whitespace, so a leading space is rejected to keep "
// 5" as text. Case is ignored when matching "yes" and "no", but text comes back as written, not
// lowercased.
Value parseValue(const std::string& value) {
    const std::string lower = lowercased(value);
    if (!lower.empty()) {
        char* end = nullptr;
        const double number = std::strtod(lower.c_str(), &end);
        if (end && *end == '\0' && !std::isspace(static_cast<unsigned char>(lower[0])))
            return number;
    }
    if (lower == "yes") return true;
    if (lower == "no") return false;
    return value;
}

// A yes/no sets the flag directly, and a number sets it when nonzero, so "toolbar=0" hides the
// toolbar. A text value such as "maybe" leaves the flag unchanged.
void setBool(bool& field, const Value& value) {
    if (const auto* b = std::get_if<bool>(&value)) field = *b;
    if (const auto* n = std::get_if<double>(&value)) field = *n != 0;
}

// Yes/no values are refused, so "closebuttoncaption=no" leaves the field empty. A number is kept
// as its raw text, for example "7".
void setText(std::optional<std::string>& field, const Value& value, const std::string& raw) {
    if (std::holds_alternative<bool>(value)) return;
    field = raw;
}

}  // namespace

HSInAppBrowserOptions HSInAppBrowserOptions::parseOptions(const std::string& options) {
    HSInAppBrowserOptions o;
    const std::map<std::string, bool HSInAppBrowserOptions::*> flags = {
        {"location", &HSInAppBrowserOptions::location},
        {"toolbar", &HSInAppBrowserOptions::toolbar},
        {"clearcache", &HSInAppBrowserOptions::clearcache},
        {"clearsessioncache", &HSInAppBrowserOptions::clearsessioncache},
        {"enableviewportscale", &HSInAppBrowserOptions::enableviewportscale},
        {"mediaplaybackrequiresuseraction",
         &HSInAppBrowserOptions::mediaplaybackrequiresuseraction},
        {"allowinlinemediaplayback", &HSInAppBrowserOptions::allowinlinemediaplayback},
        {"keyboarddisplayrequiresuseraction",
         &HSInAppBrowserOptions::keyboarddisplayrequiresuseraction},
        {"suppressesincrementalrendering", &HSInAppBrowserOptions::suppressesincrementalrendering},
        {"hidden", &HSInAppBrowserOptions::hidden},
        {"disallowoverscroll", &HSInAppBrowserOptions::disallowoverscroll},
    };
    const std::map<std::string, std::optional<std::string> HSInAppBrowserOptions::*> texts = {
        {"closebuttoncaption", &HSInAppBrowserOptions::closebuttoncaption},
        {"presentationstyle", &HSInAppBrowserOptions::presentationstyle},
        {"transitionstyle", &HSInAppBrowserOptions::transitionstyle},
    };
    // Empty options text splits into one empty piece, which has no "=" and is skipped, so every
    // default stays. A piece like "a=b=c" has three parts and is skipped too. When a key repeats,
    // the later piece overwrites the earlier one.
    for (const std::string& piece : split(options, ',')) {
        const auto pair = split(piece, '=');
        if (pair.size() != 2) continue;
        const std::string key = lowercased(trimmed(pair[0]));
        const std::string raw = trimmed(pair[1]);
        const Value value = parseValue(raw);
        if (const auto flag = flags.find(key); flag != flags.end()) {
            setBool(o.*(flag->second), value);
        } else if (const auto text = texts.find(key); text != texts.end()) {
            setText(o.*(text->second), value, raw);
        } else if (key == "toolbarposition" && std::holds_alternative<std::string>(value)) {
            o.toolbarposition = raw;
        }
    }
    return o;
}
