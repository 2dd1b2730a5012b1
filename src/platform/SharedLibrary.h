// A shared library loaded when a feature first needs it rather than with the program,
// and kept to the end of the process: its functions are taken by name into a table.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
  public:
    // Loads the library by its file name ("libcurl.so.4"); loaded() tells how it went.
    explicit SharedLibrary(const char* fileName);

    bool loaded() const { return handle_ != nullptr && error_.empty(); }
    // Why the library or one of its functions is missing; empty when nothing is.
    const std::string& error() const { return error_; }

    // Sets slot to the named function; false, and error() says so, when it is missing.
    template <class Function>
    bool take(Function& slot, const char* name) {
        slot = reinterpret_cast<Function>(symbol(name));
        return slot != nullptr;
    }

  private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string fileName_;
    std::string error_;
};

}  // namespace platform
