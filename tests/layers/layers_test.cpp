// Holds every #include of the tree to the table in layers.txt: dependencies point down
// the layers only, GTK and WebKit stay in their corners, and nothing in src/ reaches
// into tests/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Declared ahead because wordFor uses it; the definition below scans the tools/ folder of the
// source tree.
bool isToolHeader(const std::string& name);

// The parsed layers.txt: read builds it once, and check answers each include by finding the file's
// folder line with rulesFor and the include's word with wordFor, then testing whether the line
// lists that word.
struct Rules {
    std::set<std::string> guarded;                         // "<gtk>", ...
    std::map<std::string, std::set<std::string>> folders;  // "src/bridge" -> words
    // Excludes "." and the "<family>" words, so it holds only the words that quoted include paths
    // can start with.
    std::set<std::string> names;                           // every word naming a folder

    // Each non-comment line is "folder: word word ...", and a line with no colon is skipped. A
    // later line for the same folder replaces the earlier one. If the file cannot be opened, no
    // line is read, and every file later fails as uncovered.
    static Rules read(const fs::path& file) {
        Rules rules;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string folder = line.substr(0, colon);
            std::istringstream words(line.substr(colon + 1));
            std::set<std::string> allowed;
            for (std::string word; words >> word;) {
                allowed.insert(word);
                // Extraction with >> never yields an empty word, so word[0] is always readable.
                if (word != "." && word[0] != '<') rules.names.insert(word);
            }
            // The folder "guarded" is not a folder: its words list the angle-bracket families
            // whose use is restricted.
            if (folder == "guarded") {
                rules.guarded = allowed;
            } else {
                rules.folders[folder] = allowed;
            }
        }
        return rules;
    }

    // The line of the deepest folder holding the file (a path relative to the root).
    const std::set<std::string>* rulesFor(const std::string& file) const {
        // For "src/platform/webkitgtk/GtkWebView.cpp", both a "src/platform" line and a
        // "src/platform/webkitgtk" line would match; the longer one wins. The appended "/" keeps
        // "src/bridge" from matching "src/bridgework/...".
        const std::set<std::string>* best = nullptr;
        std::size_t depth = 0;
        for (const auto& [folder, allowed] : folders) {
            if (file.rfind(folder + "/", 0) == 0 && folder.size() >= depth) {
                best = &allowed;
                depth = folder.size();
            }
        }
        return best;
    }

    // The word an include falls under: the longest folder name it starts with, "."
    // for a header beside the file, a guarded family, or nothing (free or unknown).
    std::optional<std::string> wordFor(const std::string& include, bool quoted,
                                       const fs::path& besideFile) const {
        // The family is the text before the first '/': "gtk/gtk.h" gives "<gtk>", while "glib.h"
        // has no '/' and gives "<glib.h>". Angle includes of unguarded families yield no word, so
        // they are free.
        if (!quoted) {
            const std::string family = "<" + include.substr(0, include.find('/')) + ">";
            if (guarded.contains(family)) return family;
            return std::nullopt;
        }
        std::string best;
        // The longest matching word wins, so a deeper folder word beats its parent for the same
        // path.
        for (const auto& name : names) {
            if (include.rfind(name + "/", 0) == 0 && name.size() > best.size()) best = name;
        }
        if (!best.empty()) return best;
        // Checked only after folder words, so a path that starts with a folder word is always
        // judged by that word, even when a file of that name sits beside the includer.
        if (fs::exists(besideFile / include)) return ".";
        // Only bare names are looked up among the tool folders.
        if (include.find('/') == std::string::npos && isToolHeader(include)) return "tools";
        return "?";
    }

    // Empty when allowed; otherwise why not.
    std::string check(const std::string& file, const std::string& include, bool quoted,
                      const fs::path& besideFile) const {
        // The folder check comes first, so a file outside every listed folder is reported even for
        // a free include, as with "cmake/Stray.cpp".
        const auto* allowed = rulesFor(file);
        if (!allowed) return "no line of layers.txt covers this folder";
        const auto word = wordFor(include, quoted, besideFile);
        // No word means a free angle include, which is allowed wherever the file's folder is
        // covered.
        if (!word) return "";
        if (*word == "?") return "includes a header of no known folder";
        if (allowed->contains(*word)) return "";
        return "may not include " + *word;
    }
};

// Looks for the name inside each entry directly under tools/. The error_code form makes a missing
// tools/ end the loop at once with false instead of throwing.
bool isToolHeader(const std::string& name) {
    const fs::path tools = fs::path(HS_SOURCE_DIR) / "tools";
    std::error_code ec;
    for (const auto& tool : fs::directory_iterator(tools, ec)) {
        if (fs::exists(tool.path() / name)) return true;
    }
    return false;
}

// Read on first use and kept for the life of the process; C++ initializes the local static only
// once.
const Rules& rules() {
    static const Rules r = Rules::read(HS_LAYERS_FILE);
    return r;
}

bool isSource(const fs::path& p) {
    static const std::set<std::string> kinds = {".h", ".hpp", ".c", ".cc", ".cpp"};
    return kinds.contains(p.extension().string());
}

// Runs against the real table. The beside-folder "/nonexistent" means "." is never returned, so
// bare quoted names such as "PulseInspect.h" resolve only through the tools/ lookup or else end as
// "?".
TEST(Layers, TheCheckerCatchesWhatTheTableForbids) {
    const fs::path nowhere = "/nonexistent";
    struct Case {
        const char* file;
        const char* include;
        bool quoted;
        bool allowed;
    } cases[] = {
        {"src/bridge/HSBridge.cpp", "platform/Log.h", true, true},
        {"src/bridge/HSBridge.cpp", "host/HSViewController.h", true, false},
        {"src/platform/Log.cpp", "platform/webkitgtk/GtkWebView.h", true, false},
        {"src/platform/webkitgtk/GtkWebView.cpp", "webkit2/webkit2.h", false, true},
        {"src/host/HSViewController.cpp", "gtk/gtk.h", false, false},
        {"src/host/HSViewController.cpp", "glib.h", false, true},
        {"src/analytics/engine/X.cpp", "bridge/HSPlugin.h", true, false},
        {"src/plugins/echo/EchoPlugin.cpp", "support/CaptureLog.h", true, false},
        {"tools/bridge-demo/main.cpp", "support/bridge/TestHost.h", true, false},
        {"tools/bridge-demo/main.cpp", "Missing.h", true, false},
        {"tests/bridge/X_test.cpp", "support/CaptureLog.h", true, true},
        {"tests/bridge/X_test.cpp", "webkit2/webkit2.h", false, false},
        {"tests/analytics/X_test.cpp", "PulseInspect.h", true, true},
        {"src/analytics/X.cpp", "PulseInspect.h", true, false},
        {"cmake/Stray.cpp", "platform/Log.h", true, false},
    };
    for (const auto& c : cases) {
        // check returns an empty reason exactly when the include is allowed.
        EXPECT_EQ(rules().check(c.file, c.include, c.quoted, nowhere).empty(), c.allowed)
            << c.file << " -> " << c.include;
    }
}

TEST(Layers, EveryIncludeOfTheTreeKeepsToTheTable) {
    const fs::path root = HS_SOURCE_DIR;
    const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> violations;
    std::size_t files = 0;
    // Top folders absent from this tree are skipped rather than treated as an error.
    for (const char* top : {"src", "app", "tools", "bench", "fuzz", "tests"}) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file() || !isSource(entry.path())) continue;
            ++files;
            // A root-relative path with '/' separators, so it can be compared with the table's
            // folder prefixes.
            const std::string file = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch m;
                if (!std::regex_search(line, m, includeLine)) continue;
                const std::string why =
                    rules().check(file, m[2], m[1] == "\"", entry.path().parent_path());
                if (!why.empty()) {
                    violations.push_back(file + ":" + std::to_string(number) + ": " + m[2].str() +
                                         ": " + why);
                }
            }
        }
    }
    // Guards against a wrong HS_SOURCE_DIR, which would find no files and pass with no violations.
    EXPECT_GT(files, 100u);
    std::string report;
    for (const auto& v : violations) report += v + "\n";
    // Every violation is collected first, so one run reports all of them, one "file:line: include:
    // reason" per line.
    EXPECT_TRUE(violations.empty()) << report;
}

}  // namespace
