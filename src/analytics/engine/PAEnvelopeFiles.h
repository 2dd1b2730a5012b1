// The envelope files waiting to be uploaded: one file per packed report in the folder
// ".pulse" of the app's caches folder, named by its packing time in milliseconds since
// 1970 followed by "_envelope.log". Files survive restarts until the collection service
// has answered for them, or until they are too old, too large or too small to send.
//
// Class operations; any thread. An envelope file is written once and never changed, so
// its modification time is the time it was made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class PAEnvelopeFiles {
  public:
    static constexpr std::uintmax_t kMaxBytes = 262144;  // this size or more is dropped
    static constexpr std::uintmax_t kMinBytes = 11;      // fewer bytes are dropped
    static constexpr double kMaxAgeSeconds = 1209600;    // 14 days
    static constexpr std::size_t kMaxFiles = 10;         // the newest ten are kept

    // The folder ".pulse" in the caches folder (envelope files and the exchange identity).
    static std::filesystem::path folderPath();
    // "<ms since 1970>_envelope.log".
    static std::string fileNameForMilliseconds(std::int64_t ms);
    // Where an envelope is written before it takes its name: a hidden file beside it, so
    // that the upload never sees it.
    static std::string temporaryNameFor(const std::string& envelopeName);
    // The folder, created when missing.
    static std::filesystem::path folder();
    // The file for a report packed at that time.
    static std::filesystem::path fileForTime(std::int64_t milliseconds);
    // Every non-hidden entry of the folder whose name ends with "_envelope.log".
    static std::vector<std::filesystem::path> list();
    // The files worth sending, oldest first: those too large, too old or too small are
    // deleted and left out.
    static std::vector<std::filesystem::path> validatedList();
    // Deletes the oldest files until at most kMaxFiles remain in the list.
    static void keepNewest(std::vector<std::filesystem::path>& files);
    static bool exists();

    // Gives an envelope that a killed process left under its temporary name (after its
    // records were handed to it) its own name, or the next free one; false when it
    // could not be renamed (it stays, for the next start).
    static bool finishPacking(const std::string& envelopeName);
    // Removes what writes cut short by a killed process left in the folder: envelopes
    // still under their temporary name (their records were never handed over) and the
    // temporary files of atomic writes. Call after finishPacking().
    static void removeLeftovers();
    // True for a name an envelope file may have: "<digits>_envelope.log".
    static bool isEnvelopeName(const std::string& name);
};
