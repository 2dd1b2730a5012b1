// One value of the analytics library's JSON codec: null, a boolean, an exact decimal
// number, a text, a list, a dictionary (keeping its insertion order), or an object that
// may offer a JSON form of itself (a proxy). The reader produces these and the writer
// consumes them; conversions to and from the project's nlohmann values are at the end.
// A plain value; any thread.
#pragma once

#include <concepts>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/util/PADecimal.h"

class PAJsonValue;

// An object the writer does not know, which may stand in for itself with a JSON value.
class PAJsonProxy {
  public:
    virtual ~PAJsonProxy() = default;
    // Its JSON form, or nothing when it has none (the writer then fails with code 1).
    virtual std::optional<PAJsonValue> proxyForJson() const = 0;
    // Names it in the writer's error text.
    virtual std::string className() const = 0;
};

class PAJsonValue {
  public:
    using Array = std::vector<PAJsonValue>;
    using Object = std::vector<std::pair<std::string, PAJsonValue>>;
    using Proxy = std::shared_ptr<const PAJsonProxy>;
    enum class Kind { Null, Bool, Number, String, Array, Object, Proxy };

    PAJsonValue() = default;
    PAJsonValue(std::nullptr_t) {}
    PAJsonValue(bool value) : value_(value) {}
    PAJsonValue(PADecimal value) : value_(std::move(value)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) PAJsonValue(T value)
        : value_(std::is_signed_v<T> ? PADecimal::fromInt64(static_cast<std::int64_t>(value))
                                     : PADecimal::fromUint64(static_cast<std::uint64_t>(value))) {}
    // NaN and the infinities have no JSON form: they become a proxy without one.
    PAJsonValue(double value);
    PAJsonValue(std::string value) : value_(std::move(value)) {}
    PAJsonValue(std::string_view value) : value_(std::string(value)) {}
    PAJsonValue(const char* value) : value_(std::string(value)) {}
    PAJsonValue(Array value) : value_(std::move(value)) {}
    PAJsonValue(Object value) : value_(std::move(value)) {}
    PAJsonValue(Proxy value) : value_(std::move(value)) {}

    static PAJsonValue emptyArray() { return PAJsonValue(Array{}); }
    static PAJsonValue emptyObject() { return PAJsonValue(Object{}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isProxy() const { return kind() == Kind::Proxy; }

    // Accessors for the matching kind; calling one for another kind throws
    // std::bad_variant_access.
    bool boolValue() const { return std::get<bool>(value_); }
    const PADecimal& number() const { return std::get<PADecimal>(value_); }
    const std::string& string() const { return std::get<std::string>(value_); }
    const Array& array() const { return std::get<Array>(value_); }
    Array& array() { return std::get<Array>(value_); }
    const Object& object() const { return std::get<Object>(value_); }
    Object& object() { return std::get<Object>(value_); }
    const Proxy& proxy() const { return std::get<Proxy>(value_); }

    // Dictionary look-up; nothing for a missing key or a value that is not a dictionary.
    const PAJsonValue* find(std::string_view key) const;
    // Replaces the value of an existing key in place, or appends the entry.
    void set(std::string key, PAJsonValue value);

    bool operator==(const PAJsonValue& other) const;

    // Numbers become integers when whole and in range, doubles otherwise; binary values
    // become proxies without a JSON form.
    static PAJsonValue fromJson(const nlohmann::ordered_json& json);
    // Proxies convert through their JSON form, or to null when they have none.
    nlohmann::ordered_json toJson() const;

  private:
    std::variant<std::monostate, bool, PADecimal, std::string, Array, Object, Proxy> value_;
};
