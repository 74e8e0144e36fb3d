// The system-information block written to the log at start-up, and the record the options
// dialog's information page shows. Linux has no drive letters and no DirectX: the volumes of
// the game folder and the home folder stand in for the drive list, and the graphics driver
// (the OpenGL renderer and version) is filled in once the device exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SystemDriveRecord {
    uint32_t present;
    uint32_t type;
    uint64_t freeBytes;
    uint64_t totalBytes;
};

struct SystemInformation {
    uint32_t size;  // 840: the record's own part, up to the drive records
    uint32_t featureEdx;
    uint32_t featureEcx;
    uint32_t extendedFeatureEdx;
    uint32_t reserved[3];
    uint32_t frequency;  // 10 kHz units (MHz x 100)
    char vendor[16];
    char processorName[64];
    char osText[64];
    char language[32];
    uint64_t physicalMemory;       // bytes
    SystemDriveRecord drives[26];  // by letter; unused on Linux
    // Linux: the volume that holds the game, in place of the Windows folder's drive.
    char systemVolume[64];
    uint64_t systemVolumeTotal;
    uint64_t systemVolumeFree;
    // The graphics driver, filled by SetGraphicsDriverInfo once the device exists.
    char graphicsDriver[128];
};
static_assert(offsetof(SystemInformation, drives) + sizeof(SystemDriveRecord) * 26 == 840);

// Writes the block to the log and returns the filled program-wide record.
const SystemInformation* LogSystemInformation();
const SystemInformation* GetSystemInformation();
void SetGraphicsDriverInfo(const char* text);

// The raw CPUID facts the processor lines are made of.
struct CpuidSnapshot {
    bool available = false;
    char vendor[13] = {};
    uint32_t signature = 0;   // leaf 1 EAX
    uint32_t brandIndex = 0;  // leaf 1 EBX bits 0-7
    uint32_t featureEcx = 0, featureEdx = 0;
    uint32_t extendedFeatureEdx = 0;  // leaf 0x80000001 EDX
    char brand[49] = {};              // leaves 0x80000002..4
};
CpuidSnapshot ReadCpuid();

struct ProcessorReport {
    std::string featureLine;  // "CPU Feature: FPU TimeStamp ..."
    std::string idLine;       // "CPU ID: Type:.. Family:.. Model:.. Stepping:.."
    std::string name;         // the brand string, else a name from the tables
};
ProcessorReport DescribeProcessor(const CpuidSnapshot& cpu);

// "CPU Frequency: 2.66GHz" or "CPU Frequency: 866.50MHz" from 10 kHz units.
std::string FormatFrequencyLine(uint32_t frequency);
// Time-stamp cycles over a counter interval in 10 kHz units; 0 when nothing was measured.
uint32_t FrequencyFromCounts(uint64_t cycles, uint64_t counts, uint64_t counts_per_second);
