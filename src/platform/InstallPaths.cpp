#include "platform/InstallPaths.h"

#include <cstdlib>
#include <optional>
#include <system_error>

// The installed layout, relative to the install prefix; the build names them
// (GNUInstallDirs), so a Debian package puts the extension under lib/<multiarch>/.
#ifndef HS_INSTALL_DATADIR
#define HS_INSTALL_DATADIR "share/hybridshell"
#endif
#ifndef HS_INSTALL_PKGLIBDIR
#define HS_INSTALL_PKGLIBDIR "lib/hybridshell"
#endif

namespace platform::InstallPaths {
namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A program of the build tree sits in it at most a few folders deep (build/hybridshell,
// build/tests/e2e/test_x, build/bench/bench_x).
constexpr int kBuildTreeDepth = 4;

fs::path& installPrefix() {
    static fs::path prefix;
    return prefix;
}

const Layout& currentLayout() {
    static const Layout layout = layoutFor(executableDirectory(), installPrefix());
    return layout;
}

std::optional<Layout> installedLayout(const fs::path& prefix) {
    if (prefix.empty() || !present(prefix / HS_INSTALL_DATADIR / "hybrid.js")) return std::nullopt;
    return Layout{prefix / HS_INSTALL_DATADIR, prefix / HS_INSTALL_PKGLIBDIR / "webkit-extensions"};
}

}  // namespace

fs::path executableDirectory() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

void setInstallPrefix(const fs::path& prefix) {
    installPrefix() = prefix;
}

Layout layoutFor(const fs::path& executableDirectory, const fs::path& installPrefix) {
    if (!executableDirectory.empty()) {
        if (auto beside = installedLayout(executableDirectory.parent_path())) return *beside;
        fs::path folder = executableDirectory;
        for (int depth = 0; depth < kBuildTreeDepth && !folder.empty(); ++depth) {
            if (present(folder / "CMakeCache.txt")) {
                if (present(folder / "js" / "hybrid.js"))
                    return {folder, folder / "webkit-extensions"};
                break;  // the build tree of another project
            }
            if (folder == folder.parent_path()) break;
            folder = folder.parent_path();
        }
    }
    return installedLayout(installPrefix).value_or(Layout{});
}

fs::path pageLibrary() {
    const Layout& layout = currentLayout();
    if (layout.data.empty()) return {};
    // The build tree keeps the joined library under js/, as the build writes it.
    if (present(layout.data / "js" / "hybrid.js")) return layout.data / "js" / "hybrid.js";
    return layout.data / "hybrid.js";
}

fs::path pageLibraryTypes() {
    fs::path library = pageLibrary();
    return library.empty() ? library : library.replace_filename("hybrid.d.ts");
}

fs::path webExtensionDirectory() {
    if (const char* dir = std::getenv("HS_WEBKIT_EXTENSION_DIR"); dir && *dir) return dir;
    return currentLayout().extensions;
}

fs::path sampleApp() {
    const Layout& layout = currentLayout();
    return layout.data.empty() ? fs::path() : layout.data / "sample";
}

fs::path templates() {
    const Layout& layout = currentLayout();
    return layout.data.empty() ? fs::path() : layout.data / "templates";
}

}  // namespace platform::InstallPaths
