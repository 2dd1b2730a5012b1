/*
 * Gathers facts about the running machine from uname() and from DMI files and os-release text
 * found beneath a root folder. read() fills each field from its first source and falls back along
 * fixed chains when a source is missing or says nothing useful. DMI values pass through trim and a
 * placeholder list, so firmware filler becomes empty text. parseOsRelease turns os-release text
 * into a key-to-value map that read() queries. current() reads the real root once and returns that
 * same object afterwards.
 */
#include "platform/DeviceInfo.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A small sysfs or /etc file, trimmed; empty when missing or unreadable.
std::string readSmallFile(const std::filesystem::path& file, std::size_t limit = 64 * 1024) {
    // Sizes the text to limit, then cuts it to what was actually read (gcount); the text comes
    // back as read, so callers trim where they need it.
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Firmware often fills the DMI fields with placeholders; those say nothing.
bool isPlaceholder(const std::string& value) {
    // Only exact, case-sensitive whole values match: "Not Specified" is dropped, but "not
    // specified" or "None Inc" is kept.
    static const char* const kPlaceholders[] = {"To Be Filled By O.E.M.",
                                                "To be filled by O.E.M.",
                                                "Default string",
                                                "System Product Name",
                                                "System manufacturer",
                                                "Not Specified",
                                                "None",
                                                "O.E.M.",
                                                "OEM"};
    for (const char* p : kPlaceholders)
        if (value == p) return true;
    return false;
}

std::string dmiValue(const std::filesystem::path& root, const char* name) {
    // Trimming before the comparison removes a trailing newline, so a placeholder followed by one
    // still matches.
    std::string value = trim(readSmallFile(root / "sys/class/dmi/id" / name, 256));
    return isPlaceholder(value) ? std::string() : value;
}

}  // namespace

std::map<std::string, std::string> parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> values;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::string entry = trim(line);
        // Blank lines and lines starting with # after trimming are skipped.
        if (entry.empty() || entry.front() == '#') continue;
        const auto eq = entry.find('=');
        // A line without '=', or with nothing before it, is skipped.
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = entry.substr(0, eq);
        std::string_view raw = std::string_view(entry).substr(eq + 1);
        std::string value;
        // Quoted values end at the matching quote and ignore anything after it: A="x\"y" gives
        // x"y, while B='a\b' keeps the backslash.
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            bool closed = false;
            for (std::size_t i = 1; i < raw.size(); ++i) {
                char c = raw[i];
                if (c == quote) {
                    closed = true;
                    break;
                }
                if (quote == '"' && c == '\\' && i + 1 < raw.size()) c = raw[++i];
                value += c;
            }
            // An unclosed quote drops the whole line rather than keeping a partial value.
            if (!closed) continue;
        } else {
            value = std::string(raw);
        }
        // A key that appears twice keeps its last value.
        values[key] = value;
    }
    return values;
}

DeviceInfo DeviceInfo::read(const std::filesystem::path& root) {
    DeviceInfo info;
    struct utsname names {};
    // If uname fails, machine, kernelVersion and hostName stay empty, and the fallbacks below
    // carry that emptiness along.
    if (uname(&names) == 0) {
        info.machine = names.machine;
        info.kernelVersion = names.release;
        info.hostName = names.nodename;
    }

    info.vendor = dmiValue(root, "sys_vendor");
    if (info.vendor.empty()) info.vendor = dmiValue(root, "board_vendor");
    info.model = dmiValue(root, "product_name");
    if (info.model.empty()) info.model = info.machine;

    std::string release = readSmallFile(root / "etc/os-release");
    // usr/lib/os-release is read only when etc/os-release is missing or empty.
    if (release.empty()) release = readSmallFile(root / "usr/lib/os-release");
    const auto os = parseOsRelease(release);
    const auto get = [&os](const char* key) {
        const auto it = os.find(key);
        return it == os.end() ? std::string() : it->second;
    };
    info.osName = get("NAME");
    if (info.osName.empty()) info.osName = "Linux";
    info.osVersion = get("VERSION_ID");
    // Without any os-release, osName is "Linux", osVersion is the kernel release and the pretty
    // name is "Linux <release>"; if uname also failed, the pretty name is just "Linux".
    if (info.osVersion.empty()) info.osVersion = info.kernelVersion;
    info.osPrettyName = get("PRETTY_NAME");
    if (info.osPrettyName.empty())
        info.osPrettyName =
            info.osVersion.empty() ? info.osName : info.osName + " " + info.osVersion;
    return info;
}

const DeviceInfo& DeviceInfo::current() {
    // Read on the first call only; concurrent first callers wait for that one read.
    static const DeviceInfo info = read("/");
    return info;
}

}  // namespace platform
