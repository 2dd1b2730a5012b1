/*
 * Wraps GIO's registry of content types and applications in static helpers, and holds the
 * process-wide DocumentInteraction, which defaults to one that launches the type's default
 * application. Each helper copies GLib-allocated results into a std::string and gives empty text
 * when GIO returns null. setShared swaps the held service; passing null restores the default.
 */
#include "platform/DocumentInteraction.h"

#include <gio/gio.h>

#include "platform/Log.h"

namespace platform {
namespace {

std::unique_ptr<DocumentInteraction>& sharedSlot() {
    // Function-local static, so the default service exists from the first call to shared().
    static std::unique_ptr<DocumentInteraction> service =
        std::make_unique<DefaultAppDocumentInteraction>();
    return service;
}

}  // namespace

std::string DocumentInteraction::contentTypeForExtension(const std::string& extension) {
    // The guess uses only a made-up name and no file data, so the answer depends on the extension
    // alone.
    const std::string name = "file." + extension;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
    std::string result = type ? type : "";
    g_free(type);
    return result;
}

std::string DocumentInteraction::contentTypeForMimeType(const std::string& mimeType) {
    gchar* type = g_content_type_from_mime_type(mimeType.c_str());
    std::string result = type ? type : "";
    g_free(type);
    return result;
}

std::string DocumentInteraction::fileURIForPath(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

bool DocumentInteraction::hasApplicationForType(const std::string& contentType) {
    GList* apps = g_app_info_get_all_for_type(contentType.c_str());
    const bool any = apps != nullptr;
    // Frees the list and drops the reference held on each application entry.
    g_list_free_full(apps, g_object_unref);
    return any;
}

DocumentInteraction& DocumentInteraction::shared() {
    return *sharedSlot();
}

void DocumentInteraction::setShared(std::unique_ptr<DocumentInteraction> service) {
    // Replacing the service destroys the previous one, so a reference taken earlier from shared()
    // must not be used afterwards.
    sharedSlot() = service ? std::move(service) : std::make_unique<DefaultAppDocumentInteraction>();
}

bool DefaultAppDocumentInteraction::presentOpenInMenu(const std::string& fileURI,
                                                      const std::string& contentType) {
    // A type with no default application ends the offer with false.
    GAppInfo* app = g_app_info_get_default_for_type(contentType.c_str(), FALSE);
    if (!app) return false;
    // A single-node GList built on the stack, living only for this call.
    GList uris{const_cast<char*>(fileURI.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    const bool launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
    if (!launched) {
        logf("Could not launch %@: %@", g_app_info_get_name(app), error ? error->message : "");
        g_clear_error(&error);
    }
    g_object_unref(app);
    return launched;
}

}  // namespace platform
