// Where the shell's own files are: the page library and its declarations, the web-process
// extension, the sample app and the app templates. Nothing here is a path of the machine
// that built the program: each is found beside the running executable, either in the
// installed layout (bin/ next to share/hybridshell/ and <libdir>/hybridshell/) or, for a
// program that runs from its build tree (the shell, a test, a benchmark), in that tree.
// The same binary therefore runs from build/, from an install prefix and from a package.
// Pure look-ups, callable from any thread.
#pragma once

#include <filesystem>

namespace platform::InstallPaths {

// The folder of the running executable (from /proc/self/exe), links resolved.
std::filesystem::path executableDirectory();

// The joined page library the host injects into every page (hybrid.js) and its
// TypeScript declarations (hybrid.d.ts).
std::filesystem::path pageLibrary();
std::filesystem::path pageLibraryTypes();

// The folder WebKit loads web-process extensions from; it holds only ours. The
// environment variable HS_WEBKIT_EXTENSION_DIR, when set, names another.
std::filesystem::path webExtensionDirectory();

// The sample app the shell runs when given no app folder.
std::filesystem::path sampleApp();

// The app templates of `hybridshell create` (one folder per template).
std::filesystem::path templates();

// The install prefix to look in when the executable has neither layout beside it: a shell
// of one's own, built against an installed package, runs from its own build folder.
// Takes effect when called before the first look-up (shellMain() calls it first).
void setInstallPrefix(const std::filesystem::path& prefix);

// What the functions above look in, for a given executable folder: the installed data
// and library folders beside it when they exist, else the build tree holding it (the
// nearest folder at or above it with a CMakeCache.txt and a joined js/hybrid.js), else
// those of installPrefix. Empty when none is found.
struct Layout {
    std::filesystem::path data;        // hybrid.js, hybrid.d.ts, sample/, templates/
    std::filesystem::path extensions;  // the web-process extension
};
Layout layoutFor(const std::filesystem::path& executableDirectory,
                 const std::filesystem::path& installPrefix = {});

}  // namespace platform::InstallPaths
