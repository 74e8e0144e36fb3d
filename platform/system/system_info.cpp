/*
 * Gathers machine facts from the CPUID instruction, system calls, environment variables and
 * /etc/os-release. The public functions do not depend on each other, and nothing is cached, so a
 * call sees the current state. What cannot be read comes back as an empty value, a zero or a
 * fallback name without an error code.
 */
#include "platform/system/system_info.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <fstream>

#include "platform/text/text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VORN_HAVE_CPUID 1
#endif

namespace platform {

std::optional<CpuidLeaf> Cpuid(uint32_t leaf) {
#ifdef VORN_HAVE_CPUID
    CpuidLeaf r;
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
#else
    (void)leaf;
    return std::nullopt;
#endif
}

uint64_t ReadTimeStampCounter() {
#ifdef VORN_HAVE_CPUID
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);  // serialise before reading the counter
    return __rdtsc();
#else
    return 0;
#endif
}

OsDescription DescribeOs() {
    OsDescription os;
    utsname names;
    if (::uname(&names) == 0) {
        os.kernel_name = names.sysname;
        os.kernel_release = names.release;
        os.machine = names.machine;
    }
    std::ifstream release("/etc/os-release");
    std::string line;
    // If the file cannot be opened, the first getline fails and the distribution stays empty.
    while (std::getline(release, line)) {
        // Searching backwards from position 0 can match only at the start of the line.
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        os.distribution = value;
        break;
    }
    return os;
}

namespace {

// The user's locale as its variables name it ("en_US.UTF-8"), or "C".
std::string UserLocaleName() {
    // The first variable that is set and not empty wins, so LC_ALL overrides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && value[0]) return value;
    }
    return "C";
}

}  // namespace

std::string UserLanguage() {
    const std::string name = UserLocaleName();
    // The locale's identification names its language and territory (in UTF-8); it is
    // looked up without touching the program's own locale.
    locale_t locale = ::newlocale(LC_IDENTIFICATION_MASK, name.c_str(), locale_t{});
    if (!locale) return name;
    // Copied into strings because the returned pointers belong to the locale, which is freed
    // below.
    std::string language = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, locale);
    const std::string territory = ::nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, locale);
    ::freelocale(locale);
    if (language.empty()) return name;
    if (!territory.empty()) language += " (" + territory + ")";
    // The conversion is strict: a name with a character CP936 lacks falls back to the locale's
    // name.
    std::optional<std::string> text = ConvertText(language, CodePage::Utf8, CodePage::Cp936);
    return text ? *text : name;
}

uint64_t PhysicalMemory() {
    struct sysinfo info;
    if (::sysinfo(&info) != 0) return 0;
    // The kernel counts memory in units of mem_unit bytes; widening first keeps the product in 64
    // bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

VolumeInfo DescribeVolume(const std::string& native_path) {
    VolumeInfo v;
    v.path = native_path;
    // The mount point: the highest parent on the same device.
    struct stat here;
    if (::stat(native_path.c_str(), &here) == 0) {
        std::string path = native_path;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // With /home on its own device, /home/u/x climbs to /home/u and /home, then stops because
        // / has another device number. A path with no slash left also ends the climb.
        for (;;) {
            size_t slash = path.rfind('/');
            if (slash == std::string::npos) break;
            std::string parent = slash == 0 ? "/" : path.substr(0, slash);
            struct stat up;
            if (::stat(parent.c_str(), &up) != 0 || up.st_dev != here.st_dev) break;
            path = parent;
            if (path == "/") break;
        }
        v.path = path;
    }
    struct statvfs st;
    if (::statvfs(native_path.c_str(), &st) != 0) return v;
    v.present = true;
    v.total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    // f_bavail leaves out the blocks reserved for the superuser, while the total includes them.
    v.free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return v;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

}  // namespace platform
