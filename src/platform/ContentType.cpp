/*
 * Wraps GIO's content-type table. Each GIO result is an allocated string that is copied and then
 * freed, and GIO's "unknown" answer is turned into an empty optional. Name-only and data-based
 * guesses share one helper that passes bytes only when they are given.
 */
#include "platform/ContentType.h"

#include <gio/gio.h>

namespace platform {
namespace {

// "application/octet-stream" is GIO's way of saying it does not know.
std::optional<std::string> guess(const char* fileName, const std::string* data) {
    // GIO's uncertainty flag is collected but not used; a guess counts unless the type is the
    // unknown one.
    gboolean uncertain = FALSE;
    // With no data, a null buffer and size 0 make GIO guess from the name alone.
    gchar* type = g_content_type_guess(
        fileName, data ? reinterpret_cast<const guchar*>(data->data()) : nullptr,
        data ? data->size() : 0, &uncertain);
    std::optional<std::string> result;
    if (type && !g_content_type_is_unknown(type)) result = type;
    g_free(type);
    return result;
}

}  // namespace

std::optional<std::string> ContentType::typeIdentifierForFileName(const std::string& fileName) {
    // An empty name gives nothing without asking GIO.
    if (fileName.empty()) return std::nullopt;
    return guess(fileName.c_str(), nullptr);
}

std::optional<std::string> ContentType::preferredMimeType(const std::string& typeIdentifier) {
    if (typeIdentifier.empty()) return std::nullopt;
    gchar* mime = g_content_type_get_mime_type(typeIdentifier.c_str());
    std::optional<std::string> result;
    // A null, empty or unknown MIME type gives nothing.
    if (mime && *mime && !g_content_type_is_unknown(mime)) result = mime;
    g_free(mime);
    return result;
}

std::optional<std::string> ContentType::typeIdentifierForData(const std::string& fileName,
                                                              const std::string& firstBytes) {
    // An empty name is passed as null, so only the bytes decide.
    return guess(fileName.empty() ? nullptr : fileName.c_str(), &firstBytes);
}

}  // namespace platform
