/*
 * Keeps the envelope files of the hidden ".pulse" folder in the caches folder. list() finds the
 * named envelopes, and validatedList() deletes those too large, too old or too small and returns
 * the rest oldest first. keepNewest() relies on that order when it trims the list from the front.
 * After a killed process, finishPacking() gives a hidden temporary envelope its final name, or the
 * next free millisecond name. removeLeftovers() then deletes whatever hidden or temporary files
 * remain, so it must run after finishPacking() or a handed-over envelope would be lost.
 */
#include "analytics/engine/PAEnvelopeFiles.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "analytics/core/PulseApp.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {

// The shared suffix: list() and isEnvelopeName() match on it, and removeLeftovers() builds its
// "_envelope.log.tmp-" pattern from it.
constexpr std::string_view kSuffix = "_envelope.log";

// Whole seconds since 1970 of the file's last write, or nothing when it is gone.
std::optional<std::int64_t> madeAt(const fs::path& file) {
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    // file_clock has its own epoch; to_sys moves it to seconds since 1970, so validatedList() can
    // subtract it from Clock::now().
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The packing time the name carries, to order files made within one second.
std::int64_t nameTime(const fs::path& file) {
    try {
        // stoll reads the leading digits and stops at the underscore, so "1234_envelope.log" gives
        // 1234; a name that starts with no number throws and counts as 0.
        return std::stoll(file.filename().string());
    } catch (const std::exception&) {
        return 0;
    }
}

// Deletion errors go into ec so the caller's loop keeps going; the debug line names the reason.
void remove(const fs::path& file, const char* why) {
    std::error_code ec;
    fs::remove(file, ec);
    PulseApp::debugf("envelope %@ deleted: %@", file.filename().string(), why);
}

}  // namespace

// Only builds the path; folder() is the variant that also creates it.
fs::path PAEnvelopeFiles::folderPath() {
    return platform::AppFolders::cachesPath() / ".pulse";
}

std::string PAEnvelopeFiles::fileNameForMilliseconds(std::int64_t ms) {
    return platform::format("%lld_envelope.log", static_cast<long long>(ms));
}

std::string PAEnvelopeFiles::temporaryNameFor(const std::string& envelopeName) {
    return "." + envelopeName + ".packing";
}

fs::path PAEnvelopeFiles::folder() {
    const fs::path dir = PAEnvelopeFiles::folderPath();
    std::error_code ec;
    // Creation errors are ignored; if the folder is missing, the directory_iterator calls that
    // follow set their error code and list nothing.
    fs::create_directories(dir, ec);
    return dir;
}

fs::path PAEnvelopeFiles::fileForTime(std::int64_t milliseconds) {
    return folder() / PAEnvelopeFiles::fileNameForMilliseconds(milliseconds);
}

std::vector<fs::path> PAEnvelopeFiles::list() {
    std::vector<fs::path> files;
    std::error_code ec;
    // On an iteration error the loop ends at once and the list stays empty.
    for (const auto& entry : fs::directory_iterator(folder(), ec)) {
        const std::string name = entry.path().filename().string();
        // Hidden names are skipped: this is how the ".<name>.packing" temporaries stay invisible
        // to uploads.
        if (name.empty() || name[0] == '.') continue;
        // Only the suffix is checked, so any prefix passes here; isEnvelopeName() is the stricter
        // test.
        if (name.size() < kSuffix.size() ||
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        files.push_back(entry.path());
    }
    return files;
}

bool PAEnvelopeFiles::exists() {
    return !list().empty();
}

std::vector<fs::path> PAEnvelopeFiles::validatedList() {
    struct Entry {
        fs::path path;
        std::int64_t made;
    };
    std::vector<Entry> kept;
    const double now = platform::Clock::now();
    for (const fs::path& file : list()) {
        std::error_code ec;
        const auto made = madeAt(file);
        // file_size fails for directories and vanished entries; such entries are skipped, not
        // deleted.
        const std::uintmax_t size = fs::file_size(file, ec);
        if (!made || ec) continue;  // gone meanwhile, or not a file
        // The order of checks decides the logged reason: a 5-byte file 20 days old is reported
        // "too old", and a file of exactly 262144 bytes is "too large".
        if (size >= kMaxBytes) {
            remove(file, "too large");
        } else if (now - static_cast<double>(*made) > kMaxAgeSeconds) {
            remove(file, "too old");
        } else if (size < kMinBytes) {
            remove(file, "too small");
        } else {
            kept.push_back({file, *made});
        }
    }
    // Ties within one second fall back to the number in the name: "999_…" and "1000_…" made in the
    // same second sort 999 first.
    std::sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (a.made != b.made) return a.made < b.made;
        return nameTime(a.path) < nameTime(b.path);
    });
    std::vector<fs::path> out;
    for (auto& e : kept) out.push_back(std::move(e.path));
    return out;
}

void PAEnvelopeFiles::keepNewest(std::vector<fs::path>& files) {
    // Expects the oldest-first order of validatedList(): with 13 files, the first 3 are deleted.
    while (files.size() > kMaxFiles) {
        remove(files.front(), "more than ten waiting");
        files.erase(files.begin());
    }
}

bool PAEnvelopeFiles::isEnvelopeName(const std::string& name) {
    // The name must be longer than the suffix, so at least one digit is needed, and the prefix may
    // hold digits only.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return false;
    const std::string digits = name.substr(0, name.size() - kSuffix.size());
    return digits.size() <= 19 && digits.find_first_not_of("0123456789") == std::string::npos;
}

bool PAEnvelopeFiles::finishPacking(const std::string& envelopeName) {
    if (!isEnvelopeName(envelopeName)) return true;  // not a mark of ours: nothing to finish
    const fs::path dir = PAEnvelopeFiles::folderPath();
    const fs::path temporary = dir / PAEnvelopeFiles::temporaryNameFor(envelopeName);
    std::error_code ec;
    // With no temporary file left, the rename already happened, and the caller may drop its mark.
    if (!fs::is_regular_file(temporary, ec)) return true;  // it has its name already
    auto ms = nameTime(envelopeName);
    fs::path file = dir / envelopeName;
    while (fs::exists(file, ec)) file = dir / PAEnvelopeFiles::fileNameForMilliseconds(++ms);
    // On failure the temporary file stays, so a later start can retry.
    fs::rename(temporary, file, ec);
    if (!ec) return true;
    platform::logf("PLOG: the envelope %@ could not take its name: %@", envelopeName, ec.message());
    return false;
}

void PAEnvelopeFiles::removeLeftovers() {
    std::error_code ec;
    // folderPath() does not create the folder; a missing folder simply yields no entries.
    for (const auto& entry : fs::directory_iterator(PAEnvelopeFiles::folderPath(), ec)) {
        const std::string name = entry.path().filename().string();
        const bool temporaryEnvelope =
            name.starts_with(".") && name.find(".packing") != std::string::npos;
        const bool temporaryWrite =
            name.find(std::string(kSuffix) + ".tmp-") != std::string::npos ||
            name.starts_with("exchangeIdentity.json.tmp-");
        std::error_code removeError;
        // Only regular files are removed; a directory with a matching name stays.
        if ((temporaryEnvelope || temporaryWrite) && entry.is_regular_file(removeError)) {
            fs::remove(entry.path(), removeError);
            PulseApp::debugf("left-over file %@ removed", name);
        }
    }
}
