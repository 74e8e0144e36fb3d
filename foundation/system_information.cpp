/*
 * Gathers facts about the processor, operating system, memory and volumes into one program-wide
 * record and logs them along the way. LogSystemInformation drives it: ReadCpuid copies raw CPUID
 * registers into a snapshot, DescribeProcessor turns that into text by bit tests and the tables
 * below, and two counter readings yield the clock rate. The getter hands out that same record.
 * Each run of LogSystemInformation clears the record first, graphics driver text included, so
 * SetGraphicsDriverInfo has to come after it.
 */
#include "foundation/system_information.h"

#include <cstdio>
#include <cstring>

#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/time_random.h"
#include "platform/system/fs.h"
#include "platform/system/system.h"
#include "platform/system/system_info.h"

namespace {

SystemInformation g_info;

struct VendorRow {
    const char* id;
    const char* display;
};
// A row's position is the vendor number that kModels uses in its first column, so rows cannot be
// reordered on their own. The last row, number 7, serves vendors not found; its null id must stay
// out of strcmp, so the search stops before it.
constexpr VendorRow kVendors[] = {
    {"GenuineIntel", "Intel "},     {"AuthenticAMD", "AMD "},   {"CylixInstead", "Cylix "},
    {"CentaurHauls", "IDT "},       {"RiseRiseRises", "Rise "}, {"NexGenDriven", "NexGen "},
    {"GenuineTMx86", "Transmeta "}, {nullptr, "Unknown "},
};

constexpr const char* kTypeSuffix[] = {"", " OverDrive", " Dual", " ???"};

// GB2312 "Ⅲ" is A2 F3.
#define ROMAN_III "\xA2\xF3"
// Macros, because the compiler joins neighbouring string literals; ending the literal here also
// keeps a following letter from A to F from being read as part of the hex escape.
#define ROMAN_II "\xA2\xF2"

// Indexed by the CPUID brand index. DescribeProcessor lets an entry from 1 to 15 replace the
// kModels name, a null one too: index 5 without a brand string ends in the "Unknown Processor"
// text.
constexpr const char* kBrandNames[16] = {
    nullptr,
    "Celeron",
    "Pentium" ROMAN_III,
    "Pentium" ROMAN_III " Xeon or Celeron",
    "Pentium" ROMAN_III,
    nullptr,
    "Pentium" ROMAN_III " mobile",
    "Celeron mobile",
    "Pentium4",
    "Pentium4",
    "Pentium4",
    "Pentium4 Xeon",
    nullptr,
    nullptr,
    "Pentium4 Xeon",
    nullptr,
};

struct ModelRow {
    int vendor, family, model;
    const char* name;
};
// Within a vendor and family the models must ascend, since the search takes the first row whose
// model is not below the processor's. Intel family 6 model 9 has no row and gets the one for 10;
// model 12 lies past the last row and gets no name.
constexpr ModelRow kModels[] = {
    {0, 4, 1, "Intel486(tm) DX"},
    {0, 4, 2, "Intel486 SX"},
    {0, 4, 3, "IntelDX2"},
    {0, 4, 4, "Intel486SL"},
    {0, 4, 5, "IntelSX2"},
    {0, 4, 7, "Write-Back Enhanced IntelDX2"},
    {0, 4, 8, "IntelDX4"},
    {0, 5, 3, "Pentium"},
    {0, 5, 4, "Pentium with MMX technology"},
    {0, 6, 1, "Pentium Pro"},
    {0, 6, 3, "Pentium" ROMAN_II},
    {0, 6, 5, "Pentium" ROMAN_II " or Celeron or Xeon"},
    {0, 6, 6, "Celeron w/128KB L2"},
    {0, 6, 7, "Pentium" ROMAN_III " or Xeon"},
    {0, 6, 8, "Pentium" ROMAN_III " or Xeon or Celeron"},
    {0, 6, 10, "Pentium" ROMAN_III " Xeon"},
    {0, 6, 11, "Pentium" ROMAN_III},
    {0, 15, 2, "Pentium4"},
    {1, 4, 0, "Am486 or Am5x86"},
    {1, 5, 3, "K5"},
    {1, 5, 7, "K6"},
    {1, 5, 8, "K6-2"},
    {1, 5, 9, "K6-III"},
    {1, 6, 0, "K7 ES"},
    {1, 6, 2, "Athlon"},
    {1, 6, 3, "Dulon"},
    {1, 6, 6, "Athlon"},
    {1, 6, 7, "Dulon"},
    {2, 4, 4, "MediaGX"},
    {2, 5, 2, "6x86"},
    {2, 5, 4, "GXm"},
    {2, 6, 0, "6x86MX or MII"},
    {2, 6, 6, "\x87\x56"},  // the Roman numeral three as Shift-JIS bytes
    {3, 5, 4, "WinChip C6"},
    {3, 5, 8, "WinChip 2"},
    {3, 5, 9, "WinChip 3"},
    {4, 5, 2, "mP6"},
    {4, 5, 9, "mP6-II"},
    {5, 5, 0, "Nx586"},
    {6, 5, 4, "Crusoe"},
    {7, 0, 0, "Unknown"},
};
static_assert(sizeof kModels / sizeof kModels[0] == 41);

// Cuts the text to size - 1 bytes and ends it with a zero. Passing it through "%s" keeps percent
// signs in the text from acting as format directives.
void CopyText(char* destination, size_t size, const std::string& text) {
    std::snprintf(destination, size, "%s", text.c_str());
}

// Both counters read together: read again while something (a preemption) came between the
// two reads of the time-stamp counter, which would make the pair's cycles late.
struct CounterReading {
    int64_t counts = 0;
    uint64_t cycles = 0;
};
// Brackets the performance counter between two time-stamp reads and pairs it with their midpoint:
// 1000 and 1400 give 1200. The ninth try is accepted however wide its gap, so a busy machine
// cannot hold the loop forever.
CounterReading ReadCounters() {
    constexpr uint64_t kTight = 20000;  // cycles: about 10 us at 2 GHz
    for (int tries = 0;; ++tries) {
        const uint64_t before = platform::ReadTimeStampCounter();
        const int64_t counts = platform::PerformanceCounter();
        const uint64_t after = platform::ReadTimeStampCounter();
        if (after - before < kTight || tries == 8) return {counts, before + (after - before) / 2};
    }
}

// The time-stamp counter against the performance counter from `start` for at least 2 ms: the
// report's first lines run meanwhile, and with tight readings at both ends 2 ms give the
// logged 10 MHz steps many times over.
uint32_t MeasureFrequency(const CounterReading& start) {
    const uint64_t counts_per_second = static_cast<uint64_t>(platform::PerformanceFrequency());
    // A five-hundredth of a second: 20,000 counts at 10 MHz. When the caller's work has already
    // used up that time, the loop ends after one reading.
    const uint64_t wanted = counts_per_second / 500;
    CounterReading end;
    do {
        end = ReadCounters();
    } while (static_cast<uint64_t>(end.counts - start.counts) < wanted);
    return FrequencyFromCounts(end.cycles - start.cycles,
                               static_cast<uint64_t>(end.counts - start.counts), counts_per_second);
}

}  // namespace

uint32_t FrequencyFromCounts(uint64_t cycles, uint64_t counts, uint64_t counts_per_second) {
    // In floating point: the 32-bit product of the old formula overflows above ~1 GHz and a
    // zero interval would divide by zero.
    if (counts == 0 || counts_per_second == 0) return 0;
    // 5,320,000 cycles over 20,000 counts at 10,000,000 counts per second are 0.002 s, so 2.66
    // GHz, or 266,000 units.
    long double seconds = static_cast<long double>(counts) / counts_per_second;
    long double units = cycles / seconds / 10000.0L;
    // Clamped before the cast, as converting a value too large for uint32_t is undefined.
    return units >= 4294967295.0L ? 0xFFFFFFFFu : static_cast<uint32_t>(units);
}

std::string FormatFrequencyLine(uint32_t frequency) {
    char line[64];
    // 100,000 units are 1 GHz. Both forms cut rather than round: 86,650 prints 866.50MHz, and
    // 266,999 prints 2.66GHz.
    if (frequency < 100000)
        std::snprintf(line, sizeof line, "CPU Frequency: %d.%02dMHz",
                      static_cast<int>(frequency / 100), static_cast<int>(frequency % 100));
    else
        std::snprintf(line, sizeof line, "CPU Frequency: %d.%02dGHz",
                      static_cast<int>(frequency / 100000),
                      static_cast<int>(frequency / 1000 % 100));
    return line;
}

CpuidSnapshot ReadCpuid() {
    CpuidSnapshot cpu;
    auto leaf0 = platform::Cpuid(0);
    if (!leaf0) return cpu;
    cpu.available = true;
    // CPUID spreads the vendor text over EBX, EDX and ECX in that order ("Genu", "ineI", "ntel").
    // The thirteenth byte stays zero and ends the string.
    std::memcpy(cpu.vendor, &leaf0->ebx, 4);
    std::memcpy(cpu.vendor + 4, &leaf0->edx, 4);
    std::memcpy(cpu.vendor + 8, &leaf0->ecx, 4);
    auto leaf1 = platform::Cpuid(1);
    cpu.signature = leaf1->eax;
    cpu.brandIndex = leaf1->ebx & 0xFF;
    cpu.featureEcx = leaf1->ecx;
    cpu.featureEdx = leaf1->edx;
    // Leaf 0x80000000 reports the highest extended leaf, which decides what may be asked below.
    // The brand text needs 0x80000004, hence the test for more than 0x80000003.
    const uint32_t max_extended = platform::Cpuid(0x80000000)->eax;
    if (max_extended > 0x80000000) cpu.extendedFeatureEdx = platform::Cpuid(0x80000001)->edx;
    if (max_extended > 0x80000003) {
        for (uint32_t i = 0; i < 3; ++i) {
            auto leaf = platform::Cpuid(0x80000002 + i);
            std::memcpy(cpu.brand + 16 * i, &leaf->eax, 4);
            std::memcpy(cpu.brand + 16 * i + 4, &leaf->ebx, 4);
            std::memcpy(cpu.brand + 16 * i + 8, &leaf->ecx, 4);
            std::memcpy(cpu.brand + 16 * i + 12, &leaf->edx, 4);
        }
    }
    return cpu;
}

ProcessorReport DescribeProcessor(const CpuidSnapshot& cpu) {
    ProcessorReport report;
    const uint32_t edx = cpu.featureEdx, ecx = cpu.featureEcx, ext = cpu.extendedFeatureEdx;
    std::string features = "CPU Feature: ";
    // Shifts bind tighter than &, so this reads edx & (1u << 0); the tests below work the same
    // way.
    if (edx & 1u << 0) features += "FPU ";
    if (edx & 1u << 4) features += "TimeStamp ";
    if (edx & 1u << 28) features += "Hyper-Threading ";
    if (ext & 1u << 22)
        features += "MMX(AMD) ";
    else if (edx & 1u << 23)
        features += "MMX ";
    // Names just the highest SSE level found: SSE3 hides SSE2, which hides SSE.
    if (ecx & 1u << 0)
        features += "SSE3 ";
    else if (edx & 1u << 26)
        features += "SSE2 ";
    else if (edx & 1u << 25)
        features += "SSE ";
    if (ext & 1u << 30)
        features += "3DNow!(Ex) ";
    else if (ext & 1u << 31)
        features += "3DNow! ";
    if (ext & 1u << 29) features += "EM64T(AMD64) ";
    report.featureLine = features;

    int vendor = 7;
    for (int i = 0; i < 7; ++i) {
        if (std::strcmp(cpu.vendor, kVendors[i].id) == 0) {
            vendor = i;
            break;
        }
    }
    // Signature 0x673 splits into type 0, family 6, model 7, stepping 3.
    const int type = static_cast<int>(cpu.signature >> 12 & 3);
    const int family = static_cast<int>(cpu.signature >> 8 & 15);
    const int model = static_cast<int>(cpu.signature >> 4 & 15);
    const int stepping = static_cast<int>(cpu.signature & 15);
    char line[128];
    std::snprintf(line, sizeof line, "CPU ID: Type:%02x Family:%02x Model:%02x Stepping:%02x", type,
                  family, model, stepping);
    report.idLine = line;

    const char* model_name = nullptr;
    for (const ModelRow& row : kModels) {
        if (row.vendor == vendor && row.family == family && row.model >= model) {
            model_name = row.name;
            break;
        }
    }
    // A brand index in range beats the model table; 0 leaves the table's name in place.
    if (cpu.brandIndex >= 1 && cpu.brandIndex <= 15) model_name = kBrandNames[cpu.brandIndex];

    // Brand strings may be padded with leading blanks; one of blanks alone counts as absent and
    // falls back to the tables.
    const char* brand = cpu.brand;
    while (*brand == ' ' || *brand == '\t') ++brand;
    if (*brand) {
        report.name = brand;
    } else if (model_name) {
        report.name =
            std::string(kVendors[vendor].display) + model_name + kTypeSuffix[type] + " Processor";
    } else {
        std::snprintf(line, sizeof line, "%s Unknown Processor (Type:%02d Family:%d, Model:%d)",
                      kVendors[vendor].display, type, family, model);
        report.name = line;
    }
    return report;
}

const SystemInformation* GetSystemInformation() {
    return &g_info;
}

void SetGraphicsDriverInfo(const char* text) {
    CopyText(g_info.graphicsDriver, sizeof g_info.graphicsDriver, text ? text : "");
}

const SystemInformation* LogSystemInformation() {
    // Read before anything else, so that the work up to MeasureFrequency counts toward its 2 ms.
    const CounterReading frequency_start = ReadCounters();
    std::memset(&g_info, 0, sizeof g_info);
    g_info.size = 840;
    LogPrintf("\r\n[Information]");

    const CpuidSnapshot cpu = ReadCpuid();
    if (cpu.available) {
        g_info.featureEdx = cpu.featureEdx;
        g_info.featureEcx = cpu.featureEcx;
        g_info.extendedFeatureEdx = cpu.extendedFeatureEdx;
        CopyText(g_info.vendor, sizeof g_info.vendor, cpu.vendor);
        LogPrintf("CPU Vendor: %s", cpu.vendor);
        const ProcessorReport report = DescribeProcessor(cpu);
        LogLineSafe(report.featureLine.c_str());
        LogLineSafe(report.idLine.c_str());
        CopyText(g_info.processorName, sizeof g_info.processorName, report.name);
        LogPrintf("CPU Detected: %s", g_info.processorName);
        // Bit 4 announces the time-stamp counter. Without it the frequency stays 0 and its line is
        // left out.
        if (cpu.featureEdx & 1u << 4) {
            g_info.frequency = MeasureFrequency(frequency_start);
            if (g_info.frequency) LogLineSafe(FormatFrequencyLine(g_info.frequency).c_str());
        }
    }

    const platform::OsDescription os = platform::DescribeOs();
    std::string os_text = os.kernel_name + " " + os.kernel_release + " " + os.machine;
    if (!os.distribution.empty()) os_text += " (" + os.distribution + ")";
    CopyText(g_info.osText, sizeof g_info.osText, os_text);
    LogPrintf("OS: %s", g_info.osText);

    CopyText(g_info.language, sizeof g_info.language, platform::UserLanguage());
    LogPrintf("Language: %s", g_info.language);

    g_info.physicalMemory = platform::PhysicalMemory();
    LogPrintf("Memory: %s", FormatByteSize(g_info.physicalMemory));

    // The drive list: the volume of the game folder, and the home folder's when it differs.
    LogPrintf("Drive List:");
    const std::string game = platform::ToNative(GetProgramDirectory());
    const platform::VolumeInfo game_volume = platform::DescribeVolume(game);
    const platform::VolumeInfo home_volume = platform::DescribeVolume(platform::HomeDirectory());
    for (const platform::VolumeInfo* v : {&game_volume, &home_volume}) {
        if (!v->present) continue;
        if (v == &home_volume && game_volume.present && v->path == game_volume.path) continue;
        char total[36];
        // FormatByteSize reuses one static buffer and the line below needs two results, so the
        // first is copied out; otherwise total and free would print alike.
        std::snprintf(total, sizeof total, "%s", FormatByteSize(v->total));
        LogPrintf("  %s: HDD %s(free: %s)", v->path.c_str(), total, FormatByteSize(v->free));
    }
    if (game_volume.present) {
        CopyText(g_info.systemVolume, sizeof g_info.systemVolume, game_volume.path);
        g_info.systemVolumeTotal = game_volume.total;
        g_info.systemVolumeFree = game_volume.free;
    }
    // There is no DirectX version to report; the graphics driver is logged and recorded
    // when the device is created.
    return &g_info;
}
