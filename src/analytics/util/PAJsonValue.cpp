/*
 * Implements the parts of the value type that are not inline: conversion of doubles, dictionary
 * look-up and update by a linear scan in insertion order, equality through the variant, and
 * conversion to and from platform::Json values, recursively for lists and dictionaries.
 */
#include "analytics/util/PAJsonValue.h"

#include <cmath>

#include "platform/Json.h"

namespace {

// A proxy with no JSON form that carries only a name. The writer puts that name in its error text,
// such as "JSON serialisation not supported for NaN".
class OpaqueValue : public PAJsonProxy {
  public:
    explicit OpaqueValue(std::string className) : className_(std::move(className)) {}
    std::optional<PAJsonValue> proxyForJson() const override { return std::nullopt; }
    std::string className() const override { return className_; }

  private:
    std::string className_;
};

}  // namespace

// When PADecimal::fromDouble gives nothing, a NaN is named "NaN" and any other such value,
// negative infinity included, "Infinity".
PAJsonValue::PAJsonValue(double value) {
    if (auto decimal = PADecimal::fromDouble(value)) {
        value_ = std::move(*decimal);
    } else {
        value_ = Proxy(std::make_shared<OpaqueValue>(std::isnan(value) ? "NaN" : "Infinity"));
    }
}

// Returns the first entry whose key matches; the cost grows with the number of entries.
const PAJsonValue* PAJsonValue::find(std::string_view key) const {
    if (!isObject()) return nullptr;
    for (const auto& [k, v] : object()) {
        if (k == key) return &v;
    }
    return nullptr;
}

// object() throws std::bad_variant_access when this value is not a dictionary. Appending only for
// a new key keeps the keys unique.
void PAJsonValue::set(std::string key, PAJsonValue value) {
    auto& entries = object();
    for (auto& [k, v] : entries) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(key), std::move(value));
}

// Equal only when both hold the same kind. Dictionaries compare entry by entry in order, so the
// same entries in a different order differ. Proxies compare by pointer.
bool PAJsonValue::operator==(const PAJsonValue& other) const {
    return value_ == other.value_;
}

// Discarded values become null and binary values become an opaque "Bytes" proxy. Lists and
// dictionaries convert element by element in their order.
PAJsonValue PAJsonValue::fromJson(const platform::Json& json) {
    switch (json.type()) {
        case platform::Json::value_t::null:
        case platform::Json::value_t::discarded:
            return {};
        case platform::Json::value_t::boolean:
            return json.get<bool>();
        case platform::Json::value_t::number_integer:
            return json.get<std::int64_t>();
        case platform::Json::value_t::number_unsigned:
            return json.get<std::uint64_t>();
        case platform::Json::value_t::number_float:
            return json.get<double>();
        case platform::Json::value_t::string:
            return json.get<std::string>();
        case platform::Json::value_t::binary:
            return Proxy(std::make_shared<OpaqueValue>("Bytes"));
        case platform::Json::value_t::array: {
            Array array;
            array.reserve(json.size());
            for (const auto& item : json) array.push_back(fromJson(item));
            return array;
        }
        case platform::Json::value_t::object: {
            Object object;
            object.reserve(json.size());
            for (const auto& [key, item] : json.items()) object.emplace_back(key, fromJson(item));
            return object;
        }
    }
    return {};
}

// A number goes out as int64 when that fits, else as uint64, else as a double. A repeated
// dictionary key keeps its first position with its last value.
platform::Json PAJsonValue::toJson() const {
    switch (kind()) {
        case Kind::Null:
            return nullptr;
        case Kind::Bool:
            return boolValue();
        case Kind::Number:
            if (auto i = number().int64Value()) return *i;
            if (auto u = number().uint64Value()) return *u;
            return number().doubleValue();
        case Kind::String:
            return string();
        case Kind::Array: {
            platform::Json json = platform::Json::array();
            for (const auto& item : array()) json.push_back(item.toJson());
            return json;
        }
        case Kind::Object: {
            platform::Json json = platform::Json::object();
            for (const auto& [key, item] : object()) json[key] = item.toJson();
            return json;
        }
        case Kind::Proxy:
            // Unlike the writer, a proxy without a JSON form does not fail here; it becomes null.
            if (auto replacement = proxy()->proxyForJson()) return replacement->toJson();
            return nullptr;
    }
    return nullptr;
}
