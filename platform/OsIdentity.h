#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ondalink::platform {

// Which operating system the programs run on, in the terms of the version
// record the suite's decisions are written against. Linux is reported as the
// NT family with the kernel's version numbers and the distribution's name;
// Windows identities are only built by tests, to drive the decision tables.
struct OsIdentity {
    enum Platform : uint32_t { kWin32s = 0, kWin9x = 1, kWinNT = 2 };

    uint32_t platformId = kWinNT;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    std::string csdVersion;    // service-pack text, may be empty
    std::string distribution;  // Linux only: the distribution's name; empty for Windows

    bool IsLinux() const { return !distribution.empty(); }
};

// This machine's identity, read once: uname() and the os-release file.
const OsIdentity& CurrentOsIdentity();

// The identity of a Linux system from its os-release text and kernel release
// ("6.1.0-18-amd64" -> 6, 1, 0; missing numbers count 0).
OsIdentity LinuxIdentity(std::string_view osReleaseText, std::string_view kernelRelease);

// PRETTY_NAME of an os-release text (quotes and backslash escapes removed),
// else NAME, else "Linux".
std::string OsReleaseName(std::string_view osReleaseText);

// Total physical memory in bytes (sysinfo); 0 when it cannot be read.
uint64_t PhysicalMemoryBytes();

}  // namespace ondalink::platform
