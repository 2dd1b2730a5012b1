// Reading whole files that come from outside the program (an app folder's Info.json and
// config.xml, a record given to a tool): only regular files are read, never more than a
// size limit, and opening never blocks, so a link to a device, a FIFO or a folder
// becomes an error instead of a hang, a crash or unbounded memory.
//
// Free functions without shared state, callable from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The file's bytes, or nothing with the reason in `error` ("Permission denied", "not a
// regular file", "larger than 4194304 bytes", ...).
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string& error);

}  // namespace platform
