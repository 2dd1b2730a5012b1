/*
 * Opens the library at construction with every symbol bound at load, then looks functions up by
 * name, keeping the first failure in error_.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const char* fileName) : fileName_(fileName) {
    handle_ = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);  // never closed
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = fileName_ + " could not be loaded: " + (why ? why : "unknown reason");
    }
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    void* found = ::dlsym(handle_, name);
    // Only the first missing function is recorded; later misses keep that message.
    if (!found && error_.empty()) error_ = fileName_ + " lacks " + name;
    return found;
}

}  // namespace platform
