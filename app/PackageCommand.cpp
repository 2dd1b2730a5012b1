/*
 * Builds a Debian package from an app folder. run parses the arguments and finds dpkg-deb;
 * readAppInfo reads Info.json and config.xml into an AppInfo and rejects values that cannot go
 * into package metadata. stage then fills a temporary root: the app's files under usr/share/<id>,
 * a launcher, a desktop entry, metainfo, the icon and the documentation. The DEBIAN control and
 * md5sums files come last, because they describe that finished tree. dpkg-deb builds the .deb from
 * the root, and the temporary folder is removed whether or not the build succeeded.
 */
#include "PackageCommand.h"

#include <expat.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CreateCommand.h"
#include "host/HSConfigParser.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace package_command {
namespace {

const char* const kUsage = "hybridshell package APP_DIR --deb [--out DIR]";

// The shell's own Debian package, which every app package depends on, and the oldest
// version of it that runs what this shell packages.
const char* const kShellPackage = "hybridshell";
#ifndef HS_SHELL_VERSION
// This is the minimum version written into the Depends line when the build does not define
// HS_SHELL_VERSION.
#define HS_SHELL_VERSION "0.1.0"
#endif

// Usage and input errors both exit with 2; only failures while staging or building return 1.
int usageError(const std::string& message) {
    std::fprintf(stderr, "hybridshell package: %s\nUsage: %s\n", message.c_str(), kUsage);
    return 2;
}

int inputError(const std::string& message) {
    std::fprintf(stderr, "hybridshell package: %s\n", message.c_str());
    return 2;
}

// What a package needs to know about the app.
struct AppInfo {
    std::string id;          // reverse-DNS, as in Info.json
    std::string package;     // the Debian package name: the id in lower case, "_" as "-"
    std::string name;        // the display name
    std::string version;     // the Debian version
    std::string summary;     // one line
    std::string categories;  // freedesktop menu categories, each followed by ";"
    fs::path icon;           // relative to the app folder; empty when config.xml names none
};

// The result is empty when the key is absent or its value is not a string, so callers treat both
// cases alike.
std::string stringField(const platform::Json& info, const char* key) {
    const auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A Debian upstream version: a digit first, then letters, digits and ". + ~" (a "-" would
// start a Debian revision; ":" an epoch).
bool isValidVersion(const std::string& version) {
    // For example, 1.2.0 and 2~beta pass, while v1.0 and 1.0-1 fail.
    if (version.empty() || !(version[0] >= '0' && version[0] <= '9')) return false;
    for (const char c : version) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '~';
        if (!ok) return false;
    }
    return true;
}

// Categories go into the desktop entry's list, each followed by ';', so they may hold no
// separators or spaces.
bool isValidCategory(const std::string& category) {
    if (category.empty()) return false;
    for (const char c : category) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The first <icon src> and the <description> of config.xml's widget.
struct ConfigExtras {
    std::string icon;
    std::string description;
};

// Depth 1 is the root element, so depth 2 means a direct child of the widget, and nested icon or
// description elements are ignored. A missing file gives empty text and empty fields. The result
// of XML_Parse is not checked: whatever was gathered before an error is used.
ConfigExtras readConfigExtras(const fs::path& configFile) {
    struct State {
        ConfigExtras extras;
        int depth = 0;
        bool inDescription = false;
    } state;
    std::ifstream in(configFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* element, const XML_Char** attributes) {
            auto& s = *static_cast<State*>(data);
            ++s.depth;
            const std::string name = element;
            // Only the first icon's src is taken; later icon elements see a non-empty icon and are
            // skipped.
            if (s.depth == 2 && name == "icon" && s.extras.icon.empty()) {
                for (int i = 0; attributes[i]; i += 2) {
                    if (std::string(attributes[i]) == "src") s.extras.icon = attributes[i + 1];
                }
            }
            if (s.depth == 2 && name == "description") s.inDescription = true;
        },
        [](void* data, const XML_Char*) {
            auto& s = *static_cast<State*>(data);
            // Closing any direct child of the root ends the description, while text in elements
            // nested inside the description still counts.
            if (s.depth == 2) s.inDescription = false;
            --s.depth;
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
        auto& s = *static_cast<State*>(data);
        // Expat may deliver one run of text in several pieces, so they are appended.
        if (s.inDescription) s.extras.description.append(chars, static_cast<std::size_t>(length));
    });
    XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(parser);
    // One line, white space folded.
    std::string folded;
    // Runs of white space become one space, and leading and trailing ones go: "  A\n  web app "
    // becomes "A web app".
    for (const char c : state.extras.description) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space) {
            if (!folded.empty() && folded.back() != ' ') folded += ' ';
        } else {
            folded += c;
        }
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    state.extras.description = folded;
    return state.extras;
}

// Reads and checks Info.json and config.xml; "" on success, else what is wrong.
std::string readAppInfo(const fs::path& appDir, AppInfo& app) {
    std::error_code ec;
    const fs::path infoFile = appDir / "Info.json";
    if (!fs::is_regular_file(infoFile, ec)) return "no Info.json in " + appDir.string();
    std::ifstream in(infoFile, std::ios::binary);
    platform::Json info = platform::Json::parse(in, nullptr, false);
    if (info.is_discarded() || !info.is_object()) {
        return infoFile.string() + " is not a JSON object";
    }
    if (!fs::is_regular_file(appDir / "www" / "index.html", ec) &&
        !fs::is_directory(appDir / "www", ec)) {
        return "no www/ folder in " + appDir.string();
    }
    // The app's id as the shell finds it: Info.json's, else config.xml's widget id.
    app.id = stringField(info, "CFBundleIdentifier");
    // config.xml is consulted only when Info.json gives no identifier.
    if (app.id.empty())
        app.id = HSConfigParser::widgetIdentifier(appDir / "config.xml").value_or("");
    if (app.id.empty()) {
        return "neither Info.json's CFBundleIdentifier nor config.xml's widget id names the app";
    }
    if (!create_command::isValidAppId(app.id)) {
        return "bad app id \"" + app.id +
               "\": it needs two or more dot-separated labels of letters, "
               "digits, _ and -, starting with a letter (such as org.example.notes)";
    }
    // Lower-casing and turning '_' into '-' makes org.Example.my_app the package
    // org.example.my-app.
    for (const char c : app.id) {
        app.package += c == '_' ? '-' : static_cast<char>(g_ascii_tolower(c));
    }
    app.version = stringField(info, "CFBundleShortVersionString");
    if (app.version.empty()) return "Info.json has no CFBundleShortVersionString (the version)";
    if (!isValidVersion(app.version)) {
        return "bad version \"" + app.version +
               "\" in Info.json: it starts with a digit and holds only letters, digits "
               "and . + ~";
    }
    app.name = stringField(info, "CFBundleDisplayName");
    // The name falls back from the display name to the bundle name to the id.
    if (app.name.empty()) app.name = stringField(info, "CFBundleName");
    if (app.name.empty()) app.name = app.id;
    // The name is written into single-line fields of the desktop entry and the control file, so
    // control characters are refused.
    for (const char c : app.name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "the app name in Info.json may not hold control characters";
        }
    }
    // Menu categories: Info.json's "Categories", a list or a ";"-separated text.
    std::vector<std::string> categories;
    if (const auto it = info.find("Categories"); it != info.end()) {
        if (it->is_array()) {
            // Non-string list entries become empty strings, so the validation below rejects them
            // instead of dropping them.
            for (const auto& c : *it)
                categories.push_back(c.is_string() ? c.get<std::string>() : "");
        } else if (it->is_string()) {
            std::stringstream split(it->get<std::string>());
            // Empty pieces are skipped, so "Office;Utility;" gives two categories.
            for (std::string c; std::getline(split, c, ';');) {
                if (!c.empty()) categories.push_back(c);
            }
        } else {
            return "Categories in Info.json is neither a list nor a text";
        }
    }
    if (categories.empty()) categories.push_back("Utility");
    for (const auto& c : categories) {
        if (!isValidCategory(c)) return "bad category \"" + c + "\" in Info.json";
        // ["Office", "Utility"] becomes "Office;Utility;".
        app.categories += c + ";";
    }
    const ConfigExtras extras = readConfigExtras(appDir / "config.xml");
    // Without a description in config.xml, the summary becomes "<name>, a hybrid web app".
    app.summary = extras.description.empty() ? app.name + ", a hybrid web app" : extras.description;
    if (!extras.icon.empty()) {
        // Normalizing first makes "img/../../x.png" become "../x.png", which the test below
        // rejects.
        const fs::path icon = fs::path(extras.icon).lexically_normal();
        const std::string ext = icon.extension().string();
        if (icon.is_absolute() || icon.empty() || *icon.begin() == "..") {
            return "config.xml's icon " + extras.icon + " lies outside the app folder";
        }
        if (ext != ".png" && ext != ".svg" && ext != ".xpm") {
            return "config.xml's icon " + extras.icon + " is not a .png, .svg or .xpm file";
        }
        // symlink_status does not follow links, so an icon that is a symbolic link fails here,
        // just as copyApp leaves links out.
        if (!fs::is_regular_file(fs::symlink_status(appDir / icon, ec))) {
            return "config.xml names the icon " + extras.icon + ", which is not in the app folder";
        }
        app.icon = icon;
    }
    return {};
}

// ---- writing the package tree

bool writeFile(const fs::path& path, const std::string& text, std::string& error,
               fs::perms mode = fs::perms(0644)) {
    // Parent folders are made as needed. The mode is set after writing, so the file's mode does
    // not depend on the umask.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    fs::permissions(path, mode, ec);
    return true;
}

// The app folder without what only its developer needs: hidden files (.git, .gitignore),
// node_modules and the editor's declarations and TypeScript settings at its top.
bool skipped(const fs::path& relative) {
    // relative comes from an entry of a recursive walk, so it is never empty here.
    const std::string first = relative.begin()->string();
    if (first == "node_modules") return true;
    for (const auto& part : relative) {
        // A hidden part at any depth skips the entry, for example www/.cache/x.
        if (!part.empty() && part.string()[0] == '.') return true;
    }
    if (std::distance(relative.begin(), relative.end()) == 1) {
        const std::string name = relative.string();
        if (name == "tsconfig.json" || (name.size() > 5 && name.ends_with(".d.ts"))) return true;
    }
    return false;
}

bool copyApp(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::permissions(to, fs::perms(0755), ec);
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(from);
        if (skipped(relative)) {
            // Not descending into a skipped folder leaves its whole subtree out.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / relative;
        // Links and special files stay out: the package holds the app's own files.
        if (it->is_symlink(ec)) continue;
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
            fs::permissions(target, fs::perms(0755), ec);
        } else if (it->is_regular_file(ec)) {
            // Copied files get mode 0644 and folders 0755, whatever the source modes were, so app
            // files lose any execute bit.
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
            // The first error stops the walk and is reported after the loop.
            if (ec) break;
            fs::permissions(target, fs::perms(0644), ec);
        }
        if (ec) break;
    }
    if (ec) {
        error = "cannot copy the app folder: " + ec.message();
        return false;
    }
    return true;
}

// Escapes text for the metainfo XML through the shared HTML escaper.
std::string xml(const std::string& text) {
    return platform::htmlEscaped(text, true);
}

// Exec and Icon both use the id, which is the name stage gives the launcher in usr/bin and the
// icon in usr/share/pixmaps.
std::string desktopEntry(const AppInfo& app) {
    std::string entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + app.name + "\n";
    entry += "Comment=" + app.summary + "\n";
    entry += "Exec=" + app.id + "\n";
    if (!app.icon.empty()) entry += "Icon=" + app.id + "\n";
    entry += "Terminal=false\n";
    entry += "Categories=" + app.categories + "\n";
    return entry;
}

// The release date is today's date in UTC. The launchable and binary entries name the desktop file
// and the launcher that stage writes.
std::string metainfo(const AppInfo& app) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<component type=\"desktop-application\">\n";
    text += "  <id>" + xml(app.id) + "</id>\n";
    text += "  <metadata_license>FSFAP</metadata_license>\n";
    text += "  <name>" + xml(app.name) + "</name>\n";
    text += "  <summary>" + xml(app.summary) + "</summary>\n";
    text += "  <description>\n    <p>" + xml(app.name) +
            " is a web app (HTML, CSS and script) that runs in a window of the hybrid shell, "
            "with native plugins for files, SQL databases and more.</p>\n  </description>\n";
    text += "  <launchable type=\"desktop-id\">" + xml(app.id) + ".desktop</launchable>\n";
    text += "  <provides>\n    <binary>" + xml(app.id) + "</binary>\n  </provides>\n";
    GDateTime* now = g_date_time_new_now_utc();
    gchar* date = g_date_time_format(now, "%Y-%m-%d");
    text += "  <releases>\n    <release version=\"" + xml(app.version) + "\" date=\"" + date +
            "\"/>\n  </releases>\n";
    g_free(date);
    g_date_time_unref(now);
    text += "</component>\n";
    return text;
}

// For the id org.example.notes, the script runs $here/hybridshell on
// $here/../share/org.example.notes and passes the user's arguments through.
std::string launcher(const AppInfo& app) {
    // Found beside the launcher, so the package's files also run from another root.
    return "#!/bin/sh\n"
           "# Runs " +
           app.id +
           " in the hybrid shell.\n"
           "here=$(dirname \"$(readlink -f \"$0\")\")\n"
           "exec \"$here/hybridshell\" \"$here/../share/" +
           app.id + "\" \"$@\"\n";
}

std::string maintainer(const AppInfo& app) {
    // Debian's own variables name the packager when set.
    const char* name = std::getenv("DEBFULLNAME");
    const char* email = std::getenv("DEBEMAIL");
    std::string who = name && *name ? name : app.name + " developers";
    std::string address = email && *email ? email : "packager@" + app.package + ".example.org";
    // Characters that would break the "Name <address>" form are blanked in the name, while the
    // address is used as given.
    for (char& c : who) {
        if (c == '<' || c == '>' || c == ',' || c == '\n') c = ' ';
    }
    return who + " <" + address + ">";
}

// The long description: lines of the control file start with a space.
std::string control(const AppInfo& app, std::uintmax_t installedKiB) {
    // Architecture is all because the package holds only the app's files and a shell script, and
    // Installed-Size is the caller's count in KiB.
    std::string text;
    text += "Package: " + app.package + "\n";
    text += "Version: " + app.version + "\n";
    text += "Architecture: all\n";
    text += "Maintainer: " + maintainer(app) + "\n";
    text += "Installed-Size: " + std::to_string(installedKiB) + "\n";
    text += std::string("Depends: ") + kShellPackage + " (>= " + HS_SHELL_VERSION + ")\n";
    text += "Section: web\nPriority: optional\n";
    text += "Description: " + app.summary + "\n";
    text += " " + app.name + " is a web app (HTML, CSS and script) that runs in the hybrid\n";
    text += " shell's window, with native plugins for files, SQL and more.\n";
    return text;
}

// The signature line follows Debian's changelog form: the maintainer, two spaces, then the date in
// UTC.
std::string changelog(const AppInfo& app) {
    GDateTime* now = g_date_time_new_now_utc();
    gchar* date = g_date_time_format(now, "%a, %d %b %Y %H:%M:%S +0000");
    std::string text = app.package + " (" + app.version + ") unstable; urgency=medium\n\n";
    text += "  * Packaged with hybridshell package.\n\n";
    text += " -- " + maintainer(app) + "  " + date + "\n";
    g_free(date);
    g_date_time_unref(now);
    return text;
}

// The first license file found among the four names is embedded in the control-file style: each
// line gets one leading space, and empty lines become " .". So "MIT\n\nText" gives " MIT\n .\n
// Text\n".
std::string copyright(const AppInfo& app, const fs::path& appDir) {
    GDateTime* now = g_date_time_new_now_utc();
    const std::string year = std::to_string(g_date_time_get_year(now));
    g_date_time_unref(now);
    std::string text =
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: " +
        app.name + "\n\nFiles: *\nCopyright: " + year + " " + app.name + " developers\n";
    std::error_code ec;
    for (const char* name : {"LICENSE", "LICENSE.txt", "LICENSE.md", "COPYING"}) {
        if (!fs::is_regular_file(appDir / name, ec)) continue;
        std::ifstream in(appDir / name, std::ios::binary);
        const std::string license((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        text += "License: see below\n";
        std::stringstream lines(license);
        for (std::string line; std::getline(lines, line);)
            text += line.empty() ? " .\n" : " " + line + "\n";
        return text;
    }
    text += "License: other\n The app's developers did not name a license.\n";
    return text;
}

// Runs a program (looked up on PATH) with arguments; "" on success, else its message.
std::string runProgram(const std::vector<std::string>& argv) {
    // argv's strings outlive the synchronous spawn, so the borrowed pointers stay valid, and the
    // null entry ends the list as g_spawn_sync requires.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // Stdout is discarded and stderr captured, so a failing tool's own message becomes the error
    // text.
    const bool ran =
        g_spawn_sync(nullptr, args.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &err, &status, &error);
    std::string message;
    if (!ran) {
        message = error ? error->message : "cannot run " + argv[0];
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        message = argv[0] + " failed" + (err && *err ? ": " + std::string(err) : std::string());
    }
    if (error) g_error_free(error);
    g_free(err);
    return message;
}

std::string gzipFile(const fs::path& file) {
    // gzip replaces the file with changelog.gz, and -n leaves the file name and time stamp out of
    // the archive.
    return runProgram({"gzip", "-9n", file.string()});
}

// The md5sums control file: one line per file of the data part, paths without "./".
std::string md5sums(const fs::path& root) {
    std::string text;
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(root);
        // The DEBIAN folder is neither listed nor descended into, since the sums cover only the
        // data part.
        if (*relative.begin() == "DEBIAN") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec)) files.push_back(relative);
    }
    // Sorting gives the same order on every run, whatever order the directory walk returns.
    std::sort(files.begin(), files.end());
    for (const auto& relative : files) {
        std::ifstream in(root / relative, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto digest = platform::Crypto::md5(std::string_view(data));
        static const char* hex = "0123456789abcdef";
        // Each byte becomes two lower-case hexadecimal digits, so 0x3f gives "3f".
        for (const auto byte : digest) {
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
        text += "  " + relative.string() + "\n";
    }
    return text;
}

// Each file is rounded up to whole KiB and each other entry counts as one: a 1500-byte file in one
// folder makes (1500+1023)/1024 = 2, plus 1, which is 3.
std::uintmax_t installedSizeKiB(const fs::path& root) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_regular_file(ec))
            total += (it->file_size(ec) + 1023) / 1024;
        else
            total += 1;
    }
    return total;
}

// Fills the staging root; "" on success.
std::string stage(const fs::path& appDir, const AppInfo& app, const fs::path& root) {
    std::string error;
    const fs::path usr = root / "usr";
    // The app lands in usr/share/<id>, the ../share/<id> that the launcher looks for.
    if (!copyApp(appDir, usr / "share" / app.id, error)) return error;
    if (!writeFile(usr / "bin" / app.id, launcher(app), error, fs::perms(0755))) return error;
    if (!writeFile(usr / "share/applications" / (app.id + ".desktop"), desktopEntry(app), error))
        return error;
    if (!writeFile(usr / "share/metainfo" / (app.id + ".metainfo.xml"), metainfo(app), error))
        return error;
    if (!app.icon.empty()) {
        // The icon keeps its extension under the id's name: img/icon.png becomes
        // usr/share/pixmaps/org.example.notes.png.
        const fs::path icon = usr / "share/pixmaps" / (app.id + app.icon.extension().string());
        std::error_code ec;
        fs::create_directories(icon.parent_path(), ec);
        fs::copy_file(appDir / app.icon, icon, fs::copy_options::overwrite_existing, ec);
        if (ec) return "cannot copy the icon: " + ec.message();
        fs::permissions(icon, fs::perms(0644), ec);
    }
    const fs::path doc = usr / "share/doc" / app.package;
    if (!writeFile(doc / "copyright", copyright(app, appDir), error)) return error;
    if (!writeFile(doc / "changelog", changelog(app), error)) return error;
    // Compressing comes before the sums are taken, so md5sums lists changelog.gz.
    if (const std::string problem = gzipFile(doc / "changelog"); !problem.empty()) return problem;
    // Every folder of the package as Debian wants it, whatever the umask.
    std::error_code ec;
    // The folders are set to 0755 here, after every file is in place, so those made through
    // create_directories are covered too.
    fs::permissions(root, fs::perms(0755), ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms(0755), ec);
    }
    // The sums and the size are taken before anything is written to DEBIAN, so they describe only
    // the data part.
    const std::string sums = md5sums(root);
    const std::uintmax_t size = installedSizeKiB(root);
    if (!writeFile(root / "DEBIAN/control", control(app, size), error)) return error;
    if (!writeFile(root / "DEBIAN/md5sums", sums, error)) return error;
    fs::permissions(root / "DEBIAN", fs::perms(0755), ec);
    return {};
}

}  // namespace

int run(const std::vector<std::string>& args) {
    // Without --out, the package is written to the current folder.
    std::string appArg, outArg = ".";
    bool deb = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("Usage: %s\n(see hybridshell --help)\n", kUsage);
            return 0;
        } else if (arg == "--deb") {
            deb = true;
        } else if (arg == "--out") {
            if (i + 1 >= args.size()) return usageError("option --out needs a value");
            outArg = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (!appArg.empty()) {
            return usageError("only one app folder may be given");
        } else {
            appArg = arg;
        }
    }
    if (appArg.empty()) return usageError("the app folder to package is missing");
    // Without --deb, this is a usage error.
    if (!deb) return usageError("name the kind of package: --deb (the only one there is)");

    std::error_code ec;
    const fs::path appDir = fs::absolute(appArg, ec).lexically_normal();
    if (!fs::is_directory(appDir, ec)) return inputError("no app folder at " + appArg);
    AppInfo app;
    if (const std::string problem = readAppInfo(appDir, app); !problem.empty()) {
        return inputError(problem);
    }
    // dpkg-deb is looked up before staging, so a missing tool fails before anything is written,
    // and its full path is kept for runProgram.
    gchar* dpkgDeb = g_find_program_in_path("dpkg-deb");
    if (!dpkgDeb) return inputError("dpkg-deb is not installed (it comes with Debian's dpkg)");
    const std::string dpkgDebPath = dpkgDeb;
    g_free(dpkgDeb);
    const fs::path outDir = fs::absolute(outArg, ec).lexically_normal();
    if (!fs::is_directory(outDir, ec)) return inputError("no output folder at " + outArg);

    // A fresh folder is made in the system's temporary directory; the tree goes into its root
    // subfolder, and the whole folder is removed at the end.
    gchar* staging = g_dir_make_tmp("hybridshell-package-XXXXXX", nullptr);
    if (!staging) {
        std::fprintf(stderr, "hybridshell package: cannot make a staging folder\n");
        return 1;
    }
    const fs::path root = fs::path(staging) / "root";
    g_free(staging);
    int status = 0;
    if (const std::string problem = stage(appDir, app, root); !problem.empty()) {
        std::fprintf(stderr, "hybridshell package: %s\n", problem.c_str());
        status = 1;
    } else {
        // The name takes the form package_version_all.deb, for example
        // org.example.notes_1.0_all.deb.
        const fs::path deb = outDir / (app.package + "_" + app.version + "_all.deb");
        const std::string failure = runProgram(
            {dpkgDebPath, "--root-owner-group", "-Zxz", "--build", root.string(), deb.string()});
        if (!failure.empty()) {
            std::fprintf(stderr, "hybridshell package: %s\n", failure.c_str());
            status = 1;
        } else {
            // On success, only the .deb's path goes to stdout.
            std::printf("%s\n", deb.c_str());
        }
    }
    // The temporary folder is removed after both success and failure.
    fs::remove_all(root.parent_path(), ec);
    return status;
}

}  // namespace package_command
