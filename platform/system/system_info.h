// Facts about the machine for the start-up report: raw CPUID leaves, the time-stamp counter,
// the operating system, the user's language, memory and file systems.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct CpuidLeaf {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// CPUID of a leaf; std::nullopt where the instruction does not exist (not x86).
std::optional<CpuidLeaf> Cpuid(uint32_t leaf);

// The time-stamp counter, or 0 where there is none.
uint64_t ReadTimeStampCounter();

struct OsDescription {
    std::string kernel_name;     // "Linux"
    std::string kernel_release;  // "6.1.0-18-amd64"
    std::string machine;         // "x86_64"
    std::string distribution;    // PRETTY_NAME of /etc/os-release, or ""
};
OsDescription DescribeOs();

// The user's language by name, as the C library's identification of the user's locale
// (LC_ALL, LC_MESSAGES, LANG) gives it: "American English (United States)", "Chinese
// (China)", in CP936. The locale's name when it is not installed or names no language
// ("C.UTF-8"); "C" without one.
std::string UserLanguage();

// Total physical memory in bytes, or 0.
uint64_t PhysicalMemory();

struct VolumeInfo {
    std::string path;  // the mount point of the folder asked about (native)
    bool present = false;
    uint64_t total = 0;
    uint64_t free = 0;  // available to the user
};
VolumeInfo DescribeVolume(const std::string& native_path);

// The user's home folder (native), or "".
std::string HomeDirectory();

}  // namespace platform
