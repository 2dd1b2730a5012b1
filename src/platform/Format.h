// Renders the printf-style texts of the system's log lines and scripts.
//
// Supported conversions: "%@" (a value's text form: strings as they are, numbers as
// written, JSON values compactly, an absent value as "(null)"), "%d" "%i" "%ld" "%lld"
// "%qi" "%u" "%lu" "%llu" "%zu" (integers), "%f" "%g" "%e" with flags, width and
// precision ("%.2f"), "%x" "%X" "%02X" (hexadecimal), "%s", "%c" and "%%". A conversion
// without a matching argument renders as nothing; a mismatched argument is converted
// (a double given to "%d" is truncated). Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/Json.h"

namespace platform {

class FormatArg {
  public:
    using Value =
        std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, double, Json>;

    FormatArg() = default;
    FormatArg(const char* s) : value_(s ? Value(std::string(s)) : Value()) {}
    FormatArg(std::string s) : value_(std::move(s)) {}
    FormatArg(std::string_view s) : value_(std::string(s)) {}
    FormatArg(const Json& j) : value_(j) {}
    FormatArg(bool b) : value_(static_cast<std::int64_t>(b)) {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>)
        FormatArg(T v)
        : value_(static_cast<std::int64_t>(v)) {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
        FormatArg(T v)
        : value_(static_cast<std::uint64_t>(v)) {}
    template <class T>
    requires std::is_floating_point_v<T> FormatArg(T v) : value_(static_cast<double>(v)) {}
    template <class T>
    FormatArg(const std::optional<T>& v) : FormatArg(v ? FormatArg(*v) : FormatArg()) {}

    const Value& value() const { return value_; }

  private:
    Value value_;
};

std::string formatv(std::string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::string format(std::string_view fmt, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return formatv(fmt, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return formatv(fmt, list);
    }
}

}  // namespace platform
