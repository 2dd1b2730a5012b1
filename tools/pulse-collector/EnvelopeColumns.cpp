/*
 * Turns decoded analytics records into fixed-order lists of nullable column values for the stores
 * to write. Every column goes through the FIELD macro, which pairs a field's getter with its
 * is-set flag and hands both to valueOf, so an unset field becomes NULL whatever its getter
 * returns. device() flattens one log entry's device, app, misc, client-stats, activation and
 * active-user records into one 28-value row. The smaller functions each map one record, and
 * properties() alone yields JSON text instead of column values.
 */
#include "EnvelopeColumns.h"

#include <optional>
#include <type_traits>

#include "platform/Json.h"

namespace {

using Value = EnvelopeColumns::Value;

// Maps a field to its column type. An unset field gives monostate, and an optional text gives its
// text or monostate when it is empty. A floating-point value becomes a double, and anything else
// is cast to int64, so a bool true gives 1.
template <class T>
Value valueOf(bool set, const T& value) {
    if (!set) return {};
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return value ? Value(*value) : Value();
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else {
        return static_cast<std::int64_t>(value);
    }
}

// Field `name` of a record as a column value, honouring its is-set flag.
#define FIELD(record, name) valueOf((record).name##IsSet(), (record).name())

}  // namespace

// Each nested record the entry lacks is replaced by a default-constructed one so FIELD can still
// be applied; its columns then follow that record's own is-set flags. The returned order must
// match the header's column list, and kDeviceId relies on device_id coming first.
EnvelopeColumns::Device EnvelopeColumns::device(const PTUALogEntry& entry) {
    const PTDeviceInfo device = entry.device_info().value_or(PTDeviceInfo());
    const PTAppInfo app = entry.app_info().value_or(PTAppInfo());
    const PTMiscInfo misc = entry.misc_info().value_or(PTMiscInfo());
    const PTClientStats stats = entry.client_stats().value_or(PTClientStats());
    // Resolution, activation and user columns are gated on both the flag and a present optional;
    // the activation message is dereferenced directly in the list below, so hasActivation must be
    // checked first.
    const bool hasResolution = device.resolutionIsSet() && device.resolution();
    const PTResolution resolution = device.resolution().value_or(PTResolution());
    const bool hasActivation = entry.activate_msgIsSet() && entry.activate_msg();
    const bool hasUser = entry.active_userIsSet() && entry.active_user();
    const PTActiveUser user = entry.active_user().value_or(PTActiveUser());
    return {FIELD(device, device_id),
            FIELD(device, mac_address),
            FIELD(device, model),
            FIELD(device, os),
            FIELD(device, os_version),
            hasResolution ? FIELD(resolution, height) : Value(),
            hasResolution ? FIELD(resolution, width) : Value(),
            FIELD(device, is_jailbroken),
            FIELD(app, key),
            FIELD(app, version),
            FIELD(app, package_name),
            FIELD(app, sdk_type),
            FIELD(app, sdk_version),
            FIELD(app, channel),
            FIELD(app, wrapper_type),
            FIELD(app, wrapper_version),
            FIELD(misc, time_zone),
            FIELD(misc, language),
            FIELD(misc, country),
            FIELD(misc, carrier),
            FIELD(misc, display_name),
            FIELD(misc, access_type),
            FIELD(stats, successful_requests),
            FIELD(stats, failed_requests),
            FIELD(stats, last_request_spent_ms),
            hasActivation ? FIELD(*entry.activate_msg(), ts) : Value(),
            hasUser ? FIELD(user, puid) : Value(),
            hasUser ? FIELD(user, provider) : Value()};
}

std::array<Value, 4> EnvelopeColumns::session(const PTSession& session) {
    return {FIELD(session, id), FIELD(session, start_time), FIELD(session, end_time),
            FIELD(session, duration)};
}

std::array<Value, 2> EnvelopeColumns::page(const PTPage& page) {
    return {FIELD(page, page_name), FIELD(page, duration)};
}

std::array<Value, 3> EnvelopeColumns::location(const PTLocation& location) {
    return {FIELD(location, lat), FIELD(location, lng), FIELD(location, ts)};
}

std::array<Value, 4> EnvelopeColumns::event(const PTEvent& event) {
    return {FIELD(event, name), FIELD(event, ts), FIELD(event, duration), FIELD(event, acc)};
}

std::array<Value, 3> EnvelopeColumns::error(const PTError& error) {
    return {FIELD(error, ts), FIELD(error, context), FIELD(error, source)};
}

// Each property becomes one key: a set, present text wins, otherwise a set long value, otherwise
// null. For example, level as text "5", score as long 12 and x with neither give
// {"level":"5","score":12,"x":null}.
std::string EnvelopeColumns::properties(const PTEvent& event) {
    platform::Json object = platform::Json::object();
    if (event.properties()) {
        for (const auto& [key, value] : *event.properties()) {
            if (value.string_valueIsSet() && value.string_value()) {
                object[key] = *value.string_value();
            } else if (value.long_valueIsSet()) {
                object[key] = value.long_value();
            } else {
                object[key] = nullptr;
            }
        }
    }
    // An indent of -1 gives compact output, and non-ASCII text is kept as is; invalid UTF-8 in a
    // text is replaced rather than making dump throw.
    return object.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

// The message's id serves as the session id passed with each of that message's events and errors.
Value EnvelopeColumns::sessionId(const PTInstantMsg& message) {
    return FIELD(message, id);
}
