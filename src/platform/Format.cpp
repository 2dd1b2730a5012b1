/*
 * Renders a printf-style format in one pass: plain characters are copied, and each conversion is
 * re-parsed into a printf spec that keeps flags, width and precision but drops the length
 * modifier. The next argument in order is taken and coerced to the type that conversion wants,
 * then snprintf writes it. Arguments are a variant (string, signed or unsigned 64-bit, double,
 * JSON or none), so the helpers below decide what a mismatched argument becomes; arguments left
 * over are ignored.
 */
#include "platform/Format.h"

#include <cinttypes>
#include <cstdio>

namespace platform {
namespace {

// Text for %@ and %s: doubles get up to 15 significant digits, so 0.1 prints as 0.1, JSON strings
// lose their quotes and other JSON is dumped compactly.
std::string textForm(const FormatArg::Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "(null)";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::uint64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.15g", x);
                return buf;
            } else {
                if (x.is_string()) return x.template get<std::string>();
                if (x.is_null()) return "(null)";
                return x.dump();
            }
        },
        v);
}

// Integer view of any argument: doubles are truncated toward zero (3.9 gives 3), JSON booleans
// give 0 or 1, strings are parsed in base 10 with unparsable text giving 0, and no value gives 0.
// An unsigned value above INT64_MAX wraps to a negative number.
std::int64_t asSigned(const FormatArg::Value& v) {
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    if (auto p = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<Json>(&v)) {
        if (p->is_number_integer()) return p->get<std::int64_t>();
        if (p->is_number()) return static_cast<std::int64_t>(p->get<double>());
        if (p->is_boolean()) return p->get<bool>();
    }
    if (auto p = std::get_if<std::string>(&v)) return std::strtoll(p->c_str(), nullptr, 10);
    return 0;
}

// Floating view with the same rules: integers widen, booleans become 0 or 1, strings go through
// strtod.
double asDouble(const FormatArg::Value& v) {
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*p);
    if (auto p = std::get_if<Json>(&v)) {
        if (p->is_number()) return p->get<double>();
        if (p->is_boolean()) return p->get<bool>();
    }
    if (auto p = std::get_if<std::string>(&v)) return std::strtod(p->c_str(), nullptr);
    return 0;
}

}  // namespace

std::string formatv(std::string_view fmt, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    std::size_t next = 0;
    // Hands out arguments left to right; past the end it yields null, which each conversion
    // renders as nothing.
    auto take = [&]() -> const FormatArg::Value* {
        return next < args.size() ? &args[next++].value() : nullptr;
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // A lone trailing % is kept as written.
        if (i + 1 >= fmt.size()) {
            out.push_back('%');
            break;
        }
        // %[flags][width][.precision][length]conversion
        const std::size_t start = i;
        std::size_t j = i + 1;
        std::string conversion = "%";
        while (j < fmt.size() && std::string_view("-+ #0").find(fmt[j]) != std::string_view::npos)
            conversion.push_back(fmt[j++]);
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') conversion.push_back(fmt[j++]);
        if (j < fmt.size() && fmt[j] == '.') {
            conversion.push_back(fmt[j++]);
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') conversion.push_back(fmt[j++]);
        }
        // Length modifiers are skipped, not copied: the matching PRI macro is appended instead, so
        // %ld, %lld and %qi all print an int64.
        while (j < fmt.size() && std::string_view("hlqLzjt").find(fmt[j]) != std::string_view::npos)
            ++j;
        // A spec cut off by the end of the format, such as a trailing "%5", is copied as it
        // stands.
        if (j >= fmt.size()) {
            out.append(fmt.substr(i));
            break;
        }
        char conv = fmt[j];
        i = j;
        char buf[128];
        switch (conv) {
            case '%':
                out.push_back('%');
                break;
            case '@':
            case 's': {
                auto v = take();
                out += v ? textForm(*v) : std::string();
                break;
            }
            case 'd':
            case 'i': {
                auto v = take();
                if (!v) break;
                conversion += PRId64;
                std::snprintf(buf, sizeof buf, conversion.c_str(), asSigned(*v));
                out += buf;
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                auto v = take();
                if (!v) break;
                // Example: "%02X" with 255 becomes the spec %02 plus PRIX64 and renders FF. The
                // value goes through asSigned and back to uint64, so an unsigned value above
                // INT64_MAX keeps its bits.
                conversion += conv == 'u'   ? PRIu64
                              : conv == 'x' ? PRIx64
                              : conv == 'X' ? PRIX64
                                            : PRIo64;
                std::snprintf(buf, sizeof buf, conversion.c_str(),
                              static_cast<std::uint64_t>(asSigned(*v)));
                out += buf;
                break;
            }
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'e':
            case 'E': {
                auto v = take();
                if (!v) break;
                conversion.push_back(conv);
                int n = std::snprintf(buf, sizeof buf, conversion.c_str(), asDouble(*v));
                // snprintf returns the full length even when it truncates, so a longer result,
                // such as %f of 1e300, is formatted again into a buffer of exactly that size.
                if (n >= static_cast<int>(sizeof buf)) {
                    std::string big(static_cast<std::size_t>(n) + 1, '\0');
                    std::snprintf(big.data(), big.size(), conversion.c_str(), asDouble(*v));
                    big.resize(static_cast<std::size_t>(n));
                    out += big;
                } else {
                    out += buf;
                }
                break;
            }
            case 'c': {
                auto v = take();
                if (v) out.push_back(static_cast<char>(asSigned(*v)));
                break;
            }
            // An unknown conversion is copied verbatim and takes no argument.
            default:
                out.append(fmt.substr(start, j - start + 1));
                break;
        }
    }
    return out;
}

}  // namespace platform
