/*
 * Bounds and null are checked before any read, so only an exception from the JSON library reaches
 * the catch, which logs it under the name "NSInvalidArgumentException" and returns null rather
 * than the default.
 */
#include "bridge/Comparisons.h"

#include "platform/Log.h"

platform::Json objectAtIndex(const platform::Json& array, std::size_t index,
                             const platform::Json& defaultValue) {
    try {
        if (index >= array.size()) return defaultValue;
        const platform::Json& value = array.at(index);
        return value.is_null() ? defaultValue : value;
    } catch (const platform::Json::exception& e) {
        platform::logf("Exception - Name: %@ Reason: %@", "NSInvalidArgumentException", e.what());
        return nullptr;
    }
}
