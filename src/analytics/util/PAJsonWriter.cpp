/*
 * Writes a JSON value as text, depth-first into one output string, using the shared base for
 * errors and the nesting limit. appendValue chooses by kind and recurses through appendArray and
 * appendObject. Proxies are written through their JSON form. humanReadable_ adds a newline and two
 * spaces per level, and sortKeys_ orders dictionary keys. The first failure stops the walk;
 * wrapping dictionaries add context errors on the way out.
 */
#include "analytics/util/PAJsonWriter.h"

#include <algorithm>
#include <numeric>

#include "platform/Format.h"
#include "platform/Text.h"

namespace {

// Selects the fast path in appendString. Any byte at or above 0x80 also forces the slow path, even
// though valid UTF-8 comes out unchanged there.
bool needsEscaping(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return b == '"' || b == '\\' || b < 0x20 || b >= 0x80;
    });
}

}  // namespace

std::optional<std::string> PAJsonWriter::stringWithObject(const PAJsonValue& value) {
    beginOperation();
    const PAJsonValue* root = &value;
    std::optional<PAJsonValue> replacement;
    // A top-level proxy is unwrapped once before the kind check. A proxy with no form, or whose
    // form is another proxy, fails as "Not valid type for JSON".
    if (value.isProxy()) {
        replacement = value.proxy()->proxyForJson();
        if (replacement) root = &*replacement;
    }
    if (!root->isArray() && !root->isObject()) {
        addErrorWithCode(EFRAGMENT, "Not valid type for JSON");
        return std::nullopt;
    }
    std::string out;
    if (!appendValue(*root, out)) return std::nullopt;
    return out;
}

std::optional<std::string> PAJsonWriter::stringWithFragment(const PAJsonValue& value) {
    beginOperation();
    std::string out;
    if (!appendValue(value, out)) return std::nullopt;
    return out;
}

bool PAJsonWriter::appendValue(const PAJsonValue& value, std::string& out) {
    switch (value.kind()) {
        case PAJsonValue::Kind::Null:
            out += "null";
            return true;
        case PAJsonValue::Kind::Bool:
            out += value.boolValue() ? "true" : "false";
            return true;
        case PAJsonValue::Kind::Number:
            // Numbers go out as PADecimal's own text, and strings cannot fail, so only containers
            // and proxies can report failure.
            out += value.number().text();
            return true;
        case PAJsonValue::Kind::String:
            appendString(value.string(), out);
            return true;
        case PAJsonValue::Kind::Array:
            return appendArray(value.array(), out);
        case PAJsonValue::Kind::Object:
            return appendObject(value.object(), out);
        case PAJsonValue::Kind::Proxy:
            if (auto replacement = value.proxy()->proxyForJson()) {
                return appendValue(*replacement, out);
            }
            // The error names the proxy's class, for example "NaN" for a non-finite double.
            addErrorWithCode(EUNSUPPORTED,
                             platform::format("JSON serialisation not supported for %@",
                                              value.proxy()->className()));
            return false;
    }
    return false;
}

void PAJsonWriter::appendIndent(std::uint64_t level, std::string& out) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Indents elements at the depth set by enterLevel and the closing bracket one level less.
// Human-readable [1,2] becomes "[", "  1,", "  2", "]" on four lines, and an empty list stays
// "[]".
bool PAJsonWriter::appendArray(const PAJsonValue::Array& array, std::string& out) {
    if (!enterLevel()) return false;
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i) out += ',';
        if (humanReadable_) appendIndent(depth_, out);
        if (!appendValue(array[i], out)) return false;
    }
    if (humanReadable_ && !array.empty()) appendIndent(depth_ - 1, out);
    out += ']';
    leaveLevel();
    return true;
}

bool PAJsonWriter::appendObject(const PAJsonValue::Object& object, std::string& out) {
    if (!enterLevel()) return false;
    // Sorts positions rather than entries so the dictionary stays untouched. The stable sort
    // compares key bytes and keeps repeated keys in insertion order.
    std::vector<std::size_t> order(object.size());
    std::iota(order.begin(), order.end(), 0);
    if (sortKeys_) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return object[a].first < object[b].first;
        });
    }
    out += '{';
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& [key, value] = object[order[i]];
        if (i) out += ',';
        if (humanReadable_) appendIndent(depth_, out);
        appendString(key, out);
        out += humanReadable_ ? " : " : ":";
        // The key is named in an extra error on top of the value's own, one per enclosing
        // dictionary.
        if (!appendValue(value, out)) {
            addErrorWithCode(EUNSUPPORTED,
                             platform::format("Unsupported value for key %@ in object", key));
            return false;
        }
    }
    if (humanReadable_ && !object.empty()) appendIndent(depth_ - 1, out);
    out += '}';
    leaveLevel();
    return true;
}

void PAJsonWriter::appendString(std::string_view text, std::string& out) {
    out += '"';
    if (!needsEscaping(text)) {
        out += text;
        out += '"';
        return;
    }
    // Walks byte by byte. ASCII is copied or escaped singly, and a valid multi-byte sequence is
    // copied whole.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            // Non-ASCII characters go out unchanged; a broken byte becomes U+FFFD so the
            // output is always valid UTF-8.
            const std::size_t length = platform::utf8SequenceLength(text.substr(i));
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out += text.substr(i, length);
                i += length;
            }
            continue;
        }
        // Control bytes, quotes and backslashes are escaped by platform::appendJSONEscapedByte;
        // every other ASCII byte is copied as it is.
        if (b < 0x20 || b == '"' || b == '\\') {
            platform::appendJSONEscapedByte(out, b);
        } else {
            out += static_cast<char>(b);
        }
        ++i;
    }
    out += '"';
}
