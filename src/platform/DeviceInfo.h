// Facts about the machine the shell runs on: hardware model and vendor, processor
// architecture, operating system name and version, kernel release and host name.
//
// Read once from DMI (/sys/class/dmi/id), uname() and /etc/os-release; current() caches
// the answer for the process and is safe from any thread. A value the machine does not
// offer is empty text (the model falls back to the architecture, the OS version to the
// kernel release), never a failure.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform {

struct DeviceInfo {
    std::string model;          // DMI product name, else the architecture ("x86_64")
    std::string vendor;         // DMI system vendor ("LENOVO", "QEMU"); empty when unknown
    std::string machine;        // processor architecture from uname ("x86_64", "aarch64")
    std::string osName;         // os-release NAME ("Debian GNU/Linux"), else "Linux"
    std::string osVersion;      // os-release VERSION_ID ("12"), else the kernel release
    std::string osPrettyName;   // os-release PRETTY_NAME, else osName and osVersion
    std::string kernelVersion;  // uname release ("6.1.0-18-amd64")
    std::string hostName;       // uname nodename

    // The running machine, read on first use.
    static const DeviceInfo& current();

    // Reads the machine below a root folder (tests pass a fixture tree holding
    // sys/class/dmi/id/... and etc/os-release); uname() gives the rest.
    static DeviceInfo read(const std::filesystem::path& root = "/");
};

// Parses os-release text: KEY=value lines, values optionally quoted ("..." or '...')
// with backslash escapes inside double quotes; comments and malformed lines are skipped.
std::map<std::string, std::string> parseOsRelease(std::string_view text);

}  // namespace platform
