/*
 * Implements the create subcommand. run parses the arguments and settles the id and display name,
 * deriving both from the target folder's name when not given. It then requires the folder to be
 * new or empty. Next it copies the chosen template tree file by file; substitute fills @APP_ID@
 * and @APP_NAME@, escaping the name for each file's language. Last, it copies the page library's
 * declarations beside the app. Argument and input problems return 2 before anything is written;
 * read or write failures after the folder is made return 1.
 */
#include "CreateCommand.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Text.h"

namespace fs = std::filesystem;

namespace create_command {
namespace {

// These are the only template names run accepts; each must also exist as a folder under
// templatesDir.
const char* const kTemplates[] = {"minimal", "notes"};
const char* const kUsage =
    "hybridshell create DIR [--id ID] [--name NAME] [--template minimal|notes]";

// These are the characters allowed inside an id label, and the ones defaultAppId keeps from a
// folder name.
bool isLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Only the quote and the backslash are escaped; run has already rejected control characters in the
// name before any template is filled.
std::string escapeJSON(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// JavaScript string literals in the templates are single-quoted.
std::string escapeScript(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'' || c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '<') {
            // Writing '<' as \x3c keeps a name such as "</script>" from ending an inline script
            // element.
            out += "\\x3c";
        } else {
            out += c;
        }
    }
    return out;
}

void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    // The search resumes after the inserted value, so a value containing the token is not expanded
    // again: token @A@ with value x@A@ turns "@A@" into "x@A@" and stops.
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// The template file's text with @APP_ID@ and @APP_NAME@ filled in, each written as the
// file's language needs it.
std::string substitute(std::string text, const fs::path& file, const std::string& id,
                       const std::string& name) {
    const std::string ext = file.extension().string();
    // Extensions other than .json, .html, .xml and .js get the name as given.
    std::string shownName = name;
    if (ext == ".json")
        shownName = escapeJSON(name);
    else if (ext == ".html" || ext == ".xml")
        shownName = platform::htmlEscaped(name, true);
    else if (ext == ".js")
        shownName = escapeScript(name);
    replaceAll(text, "@APP_ID@", id);  // an identifier needs no escaping
    replaceAll(text, "@APP_NAME@", shownName);
    return text;
}

bool readFile(const fs::path& path, std::string& out) {
    // Binary mode keeps the template's bytes unchanged. The result is false only when the file
    // cannot be opened or the stream reports a hard error.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return !in.bad();
}

bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing before the check makes a failure while flushing buffered data count as a write
    // error.
    out.close();
    return static_cast<bool>(out);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "hybridshell create: %s\n\nUsage: %s\n", message.c_str(), kUsage);
    // Status 2 marks bad usage, apart from the 1 that run's fail lambda returns for I/O failures.
    return 2;
}

}  // namespace

bool isValidAppId(const std::string& id) {
    // The first character must be a letter, so "1app.x" and ".a.b" fail here.
    if (id.empty() || !((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= 'A' && id[0] <= 'Z'))) {
        return false;
    }
    // labels is the number of dots plus one, and labelLength restarts at each dot. So "a..b" fails
    // on its empty label, "a.b." fails on the final check, and a lone "org" fails with labels at
    // 1.
    std::size_t labels = 1, labelLength = 0;
    for (const char c : id) {
        if (c == '.') {
            if (labelLength == 0) return false;
            ++labels;
            labelLength = 0;
        } else if (isLabelChar(c)) {
            ++labelLength;
        } else {
            return false;
        }
    }
    return labelLength > 0 && labels >= 2;
}

std::string defaultAppId(const std::string& folderName) {
    // Runs of other characters collapse to one '-', none is added at the start, and trailing ones
    // are trimmed. "My Notes!" gives "My-Notes", hence org.example.My-Notes; a name with no label
    // characters gives org.example.app.
    std::string label;
    for (const char c : folderName) {
        if (isLabelChar(c))
            label += c;
        else if (!label.empty() && label.back() != '-')
            label += '-';
    }
    while (!label.empty() && label.back() == '-') label.pop_back();
    return "org.example." + (label.empty() ? std::string("app") : label);
}

int run(const std::vector<std::string>& args, const std::string& templatesDir,
        const std::string& pageLibraryTypes) {
    std::string dir, id, name, templateName = "minimal";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // target points at the string the next argument will fill, or is null when arg is not a
        // value-taking option.
        std::string* target = arg == "--id"         ? &id
                              : arg == "--name"     ? &name
                              : arg == "--template" ? &templateName
                                                    : nullptr;
        // Help returns 0 at once, whatever other arguments came before it.
        if (arg == "--help" || arg == "-h") {
            std::printf("Usage: %s\n(see hybridshell --help)\n", kUsage);
            return 0;
        }
        // Option values are taken verbatim, even when they start with '-'. A lone "-" counts as
        // the folder, because the unknown-option test needs at least two characters.
        if (target) {
            if (i + 1 >= args.size()) return usageError("option " + arg + " needs a value");
            *target = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (!dir.empty()) {
            return usageError("only one folder may be given");
        } else {
            dir = arg;
        }
    }
    if (dir.empty()) return usageError("the folder to create the app in is missing");
    bool known = false;
    for (const char* t : kTemplates) known = known || templateName == t;
    if (!known) {
        return usageError("unknown template \"" + templateName + "\" (minimal or notes)");
    }

    std::error_code ec;
    // A trailing separator leaves the normalized path with an empty filename, so the next line
    // falls back to the parent's: "notes/" and "./notes" both give the folder name notes.
    const fs::path target = fs::absolute(dir, ec).lexically_normal();
    const std::string folderName =
        (target.has_filename() ? target.filename() : target.parent_path().filename()).string();
    // A given --id goes through the same validation as a derived one.
    if (id.empty()) id = defaultAppId(folderName);
    if (!isValidAppId(id)) {
        return usageError("bad app id \"" + id +
                          "\": it needs two or more dot-separated labels of letters, digits, _ "
                          "and -, starting with a letter (such as org.example.notes)");
    }
    if (name.empty()) name = folderName;
    // The name is written into JSON, HTML, XML and script files, and none of their escapes here
    // covers control characters, so they are refused outright.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return usageError("the app name may not hold control characters");
        }
    }
    if (name.empty()) return usageError("the app name may not be empty");

    // A folder that does not exist yet is accepted; create_directories makes it below.
    if (fs::exists(target, ec)) {
        if (!fs::is_directory(target, ec)) {
            return usageError(dir + " exists and is not a folder");
        }
        // is_empty reports failure only through ec, so ec is checked before the result is trusted.
        const bool empty = fs::is_empty(target, ec);
        if (ec) return usageError("cannot examine " + dir + ": " + ec.message());
        if (!empty) {
            return usageError(dir + " is not empty; create writes only into a new or empty folder");
        }
    }

    const fs::path source = fs::path(templatesDir) / templateName;
    if (!fs::is_directory(source, ec)) {
        std::fprintf(stderr, "hybridshell create: no template at %s\n", source.c_str());
        return 1;
    }
    // Write and read failures exit with 1, which the caller can tell apart from usage errors.
    auto fail = [](const fs::path& path, const std::string& why) {
        std::fprintf(stderr, "hybridshell create: cannot write %s: %s\n", path.c_str(),
                     why.c_str());
        return 1;
    };
    fs::create_directories(target, ec);
    if (ec) return fail(target, ec.message());
    // The loop stops at the first iteration error; ec is checked again after the loop to tell that
    // apart from a complete walk.
    for (auto it = fs::recursive_directory_iterator(source, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(source);
        // The template's git ignore list is kept under another name, so that it does not
        // apply to the template itself.
        const fs::path out = target / (relative == "gitignore" ? fs::path(".gitignore") : relative);
        if (it->is_directory()) {
            fs::create_directories(out, ec);
            if (ec) return fail(out, ec.message());
            continue;
        }
        std::string text;
        if (!readFile(it->path(), text)) return fail(out, "cannot read " + it->path().string());
        // Every file passes through substitute, keyed on its relative path's extension; files of
        // other types only get @APP_ID@ and the raw name.
        if (!writeFile(out, substitute(std::move(text), relative, id, name))) {
            return fail(out, "write error");
        }
    }
    if (ec) return fail(target, ec.message());
    // The shell injects the page library into every page; editors get its declarations.
    fs::copy_file(pageLibraryTypes, target / "hybrid.d.ts", fs::copy_options::overwrite_existing,
                  ec);
    if (ec)
        return fail(target / "hybrid.d.ts", ec.message() + " (copying " + pageLibraryTypes + ")");
    // The folder as a shell word, for the line to paste.
    std::string word = dir;
    // The folder stays unquoted only when it holds characters a POSIX shell leaves alone.
    // Otherwise it is wrapped in single quotes, with each ' written as '\'', so that my app's
    // comes out as 'my app'\''s'.
    if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "_-./+,:@%") != std::string::npos) {
        word = "'";
        for (const char c : dir) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        word += "'";
    }
    std::printf("Created %s (%s) in %s from the %s template.\nRun it: hybridshell %s\n",
                name.c_str(), id.c_str(), dir.c_str(), templateName.c_str(), word.c_str());
    return 0;
}

}  // namespace create_command
