/*
 * Turns the positional takePicture arguments into an HSPictureOptions value and reads the popover
 * placement from an options object. Three helpers screen each argument: enumAt for enums, boolAt
 * for flags and numberAt for numbers. Each falls back to a default instead of failing, so a call
 * with few or malformed arguments still gets a complete set of options.
 */
#include "plugins/camera/HSPictureOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

using Type = HSInvokedUrlCommand::Type;

// An unsigned option: a whole number within [0, count), else the default.
template <class E>
E enumAt(const HSInvokedUrlCommand& command, std::size_t index, E fallback, unsigned count) {
    const platform::Json v = command.argumentAtIndex(index, nullptr, Type::Number);
    if (v.is_null()) return fallback;
    const double d = v.get<double>();
    // The negated test also rejects NaN. With count 3, 2 passes, while 3 and -1 are out of range
    // and 1.5 is not whole, so each of those gives the fallback.
    if (!(d >= 0) || d >= count || d != std::floor(d)) return fallback;
    return static_cast<E>(static_cast<unsigned>(d));
}

bool boolAt(const HSInvokedUrlCommand& command, std::size_t index) {
    const platform::Json v = command.argumentAtIndex(index);
    if (v.is_boolean()) return v.get<bool>();
    // Any non-zero number counts as true; strings, null and other types are false.
    if (v.is_number()) return v.get<double>() != 0;
    return false;
}

double numberAt(const HSInvokedUrlCommand& command, std::size_t index, double fallback) {
    const platform::Json v = command.argumentAtIndex(index, nullptr, Type::Number);
    if (v.is_null() || !std::isfinite(v.get<double>())) return fallback;
    return v.get<double>();
}

}  // namespace

HSPictureOptions HSPictureOptions::createFromTakePictureArguments(
    const HSInvokedUrlCommand& command) {
    HSPictureOptions o;
    // A missing or non-finite quality becomes 50 before the clamp; 150 becomes 100 and -5 becomes
    // 0.
    o.quality = std::clamp(numberAt(command, 0, 50), 0.0, 100.0);
    o.destinationType = enumAt(command, 1, HSDestinationType::FileUri, 3);
    o.sourceType = enumAt(command, 2, HSPictureSourceType::Camera, 3);
    // The target size counts only when both sides are given.
    const platform::Json width = command.argumentAtIndex(3, nullptr, Type::Number);
    const platform::Json height = command.argumentAtIndex(4, nullptr, Type::Number);
    // Both sides stay 0 unless both are finite numbers. Negative sides are stored as given, and
    // hasTargetSize still treats them as no target.
    if (!width.is_null() && !height.is_null() && std::isfinite(width.get<double>()) &&
        std::isfinite(height.get<double>())) {
        o.targetWidth = width.get<double>();
        o.targetHeight = height.get<double>();
    }
    o.encodingType = enumAt(command, 5, HSEncodingType::Jpeg, 2);
    o.mediaType = enumAt(command, 6, HSMediaType::Picture, 3);
    o.allowsEditing = boolAt(command, 7);
    o.correctOrientation = boolAt(command, 8);
    o.saveToPhotoAlbum = boolAt(command, 9);
    o.popoverOptions = command.argumentAtIndex(10, nullptr, Type::Object);
    // Only 0 or 1 is accepted; anything else keeps 0.
    o.cameraDirection = enumAt(command, 11, 0u, 2);
    return o;
}

int HSPictureOptions::integerValueForKey(const platform::Json& dict, const char* key,
                                         int defaultValue) {
    if (!dict.is_object()) return defaultValue;
    const auto it = dict.find(key);
    if (it == dict.end()) return defaultValue;
    double value = 0;
    if (it->is_number()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        // strtod reads the leading number, so "12px" gives 12 and text with no number gives 0.
        value = std::strtod(it->get<std::string>().c_str(), nullptr);
    } else if (it->is_boolean()) {
        value = it->get<bool>() ? 1 : 0;
    } else {
        return defaultValue;
    }
    if (!std::isfinite(value)) return defaultValue;
    // The value is clamped to the int range and then truncated toward zero: 3.9 gives 3, and 1e12
    // gives the largest int.
    return static_cast<int>(std::clamp(value, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

HSPopoverPlacement HSPictureOptions::popoverPlacement(const platform::Json& options) {
    static const std::set<int> kArrowDirections = {1, 2, 4, 8, 15};
    HSPopoverPlacement p;
    p.x = integerValueForKey(options, "x", 0);
    p.y = integerValueForKey(options, "y", 32);
    p.width = integerValueForKey(options, "width", 320);
    p.height = integerValueForKey(options, "height", 480);
    p.arrowDir = integerValueForKey(options, "arrowDir", 15);
    // An unlisted direction such as 3 falls back to 15. An options value that is not an object
    // leaves every field at its default.
    if (!kArrowDirections.contains(p.arrowDir)) p.arrowDir = 15;
    return p;
}
