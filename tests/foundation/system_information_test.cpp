/*
 * Checks the processor report, built from hand-made CPUID snapshots, and the system block written
 * to the log. The processor tests are pure: Cpu packs a snapshot, and DescribeProcessor turns it
 * into a name, a feature line and an ID line. The report tests run LogSystemInformation on the
 * real machine, so they compare line prefixes and lower bounds, except for the language, which
 * they control through environment variables.
 */
#include "foundation/system_information.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation_fixture.h"
#include "platform/system/system_info.h"
#include "platform/text/text.h"

namespace {

// Packs the signature as CPUID does: type from bit 12, family from bit 8, model from bit 4, and a
// stepping fixed at 3. Type 1, family 15, model 10 becomes 0x1FA3. Family and model must fit in
// four bits each, or they would spill into the next field.
CpuidSnapshot Cpu(const char* vendor, int type, int family, int model, uint32_t brand_index = 0,
                  const char* brand = "") {
    CpuidSnapshot cpu;
    cpu.available = true;
    std::snprintf(cpu.vendor, sizeof cpu.vendor, "%s", vendor);
    cpu.signature = static_cast<uint32_t>(type << 12 | family << 8 | model << 4 | 3);
    cpu.brandIndex = brand_index;
    std::snprintf(cpu.brand, sizeof cpu.brand, "%s", brand);
    return cpu;
}

TEST(ProcessorReportTest, NamesComeFromTheBrandStringOrTheTables) {
    struct Case {
        CpuidSnapshot cpu;
        const char* name;
    };
    // A brand string wins and loses its leading spaces. Without one, Intel family 6 model 8 is
    // told apart by the brand index: 8 finds a name, 5 does not. An unknown combination prints its
    // family and model in decimal, as in "Model:12", while the ID line uses hexadecimal.
    const Case cases[] = {
        {Cpu("GenuineIntel", 0, 6, 9, 0, "   Intel(R) Core(TM) i7 CPU"),
         "Intel(R) Core(TM) i7 CPU"},
        {Cpu("GenuineIntel", 0, 6, 9), "Intel Pentium\xA2\xF3 Xeon Processor"},
        {Cpu("GenuineIntel", 1, 5, 4), "Intel Pentium with MMX technology OverDrive Processor"},
        {Cpu("GenuineIntel", 0, 6, 8, 8), "Intel Pentium4 Processor"},
        {Cpu("GenuineIntel", 0, 6, 8, 5), "Intel  Unknown Processor (Type:00 Family:6, Model:8)"},
        {Cpu("AuthenticAMD", 2, 6, 4), "AMD Athlon Dual Processor"},
        {Cpu("CylixInstead", 0, 6, 6), "Cylix \x87\x56 Processor"},
        {Cpu("SomeVendorXY", 0, 0, 0), "Unknown Unknown Processor"},
        {Cpu("SomeVendorXY", 3, 9, 12), "Unknown  Unknown Processor (Type:03 Family:9, Model:12)"},
        {Cpu("AuthenticAMD", 0, 6, 8), "AMD  Unknown Processor (Type:00 Family:6, Model:8)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeProcessor(c.cpu).name, c.name) << c.cpu.vendor;
}

TEST(ProcessorReportTest, FeatureLineInItsOrder) {
    CpuidSnapshot cpu = Cpu("GenuineIntel", 0, 6, 9);
    // Bit 25 is SSE and bit 26 SSE2, yet only SSE2 is printed: the line names just the highest SSE
    // level found. The words also follow an order of their own, with bit 28 (Hyper-Threading)
    // ahead of bit 23 (MMX).
    cpu.featureEdx = 1u << 0 | 1u << 4 | 1u << 28 | 1u << 23 | 1u << 26 | 1u << 25;
    cpu.featureEcx = 0;
    cpu.extendedFeatureEdx = 1u << 29 | 1u << 31;
    EXPECT_EQ(DescribeProcessor(cpu).featureLine,
              "CPU Feature: FPU TimeStamp Hyper-Threading MMX SSE2 3DNow! EM64T(AMD64) ");
    // The SSE bits in featureEdx are still set, but SSE3 now replaces SSE2. Likewise the extended
    // bits 22 and 30 turn MMX and 3DNow! into their AMD forms, and EM64T goes away with bit 29.
    cpu.featureEcx = 1;
    cpu.extendedFeatureEdx = 1u << 22 | 1u << 30 | 1u << 31;
    EXPECT_EQ(DescribeProcessor(cpu).featureLine,
              "CPU Feature: FPU TimeStamp Hyper-Threading MMX(AMD) SSE3 3DNow!(Ex) ");
    EXPECT_EQ(DescribeProcessor(Cpu("AuthenticAMD", 1, 15, 10)).idLine,
              "CPU ID: Type:01 Family:0f Model:0a Stepping:03");
}

TEST(ProcessorReportTest, FrequencyLinesAndArithmetic) {
    // Frequencies are counted in units of 10 kHz: 266000 is 2.66 GHz, and 99999 is the last value
    // still shown in MHz.
    EXPECT_EQ(FormatFrequencyLine(266000), "CPU Frequency: 2.66GHz");
    EXPECT_EQ(FormatFrequencyLine(86650), "CPU Frequency: 866.50MHz");
    EXPECT_EQ(FormatFrequencyLine(99999), "CPU Frequency: 999.99MHz");
    // 3 GHz over 10 ms of a 1 GHz counter: 300000 units; no 32-bit overflow.
    EXPECT_EQ(FrequencyFromCounts(30000000, 10000000, 1000000000), 300000u);
    EXPECT_EQ(FrequencyFromCounts(5000000000ull, 1000000000, 1000000000), 500000u);
    // No elapsed ticks, or a counter without a frequency, gives 0 instead of a division by zero.
    EXPECT_EQ(FrequencyFromCounts(123, 0, 1000), 0u);
    EXPECT_EQ(FrequencyFromCounts(123, 10, 0), 0u);
}

using SystemReportTest = FoundationTest;

TEST_F(SystemReportTest, TheBlockOpensTheLogAndFillsTheRecord) {
    const SystemInformation* info = LogSystemInformation();
    // The call returns the same shared record that GetSystemInformation gives, so
    // SetGraphicsDriverInfo further down shows up in it as well.
    ASSERT_EQ(info, GetSystemInformation());
    EXPECT_EQ(info->size, 840u);
    const std::string log = vorn_test::ReadLog();
    // rfind with position 0 matches only at the very start, so nothing may be logged ahead of the
    // block.
    EXPECT_EQ(log.rfind("\r\n[Information]\r\n", 0), 0u) << log;
    for (const char* line :
         {"\r\nOS: Linux ", "\r\nLanguage: ", "\r\nMemory: ", "\r\nDrive List:\r\n  /"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_GT(info->physicalMemory, 0u);
    EXPECT_STRNE(info->osText, "");
    EXPECT_GT(info->systemVolumeTotal, 0u);
#if defined(__x86_64__)
    EXPECT_NE(log.find("\r\nCPU Vendor: "), std::string::npos);
    EXPECT_NE(log.find("\r\nCPU Detected: "), std::string::npos);
    EXPECT_GT(info->frequency, 10000u);  // above 100 MHz
#endif
    SetGraphicsDriverInfo("llvmpipe 4.5");
    EXPECT_STREQ(GetSystemInformation()->graphicsDriver, "llvmpipe 4.5");
}

// The language line names the language of the user's locale, found with the test locale
// tt_TT.UTF-8 (language "Testish", territory "中国") under LOCPATH.
TEST_F(SystemReportTest, TheLanguageLineNamesTheLocalesLanguage) {
    struct Case {
        const char* lc_all;
        const char* lang;
        std::string expected;
    };
    const std::string testish = "Testish (" + platform::Utf8ToCp936("中国") + ")";
    const Case cases[] = {
        {"", "tt_TT.UTF-8", testish},
        {"tt_TT.UTF-8", "C.UTF-8", testish},  // LC_ALL goes first
        {"", "C.UTF-8", "C.UTF-8"},           // a locale without a language name
        {"", "xx_YY.UTF-8", "xx_YY.UTF-8"},   // not installed
        {"", "", "C"},                        // no variable
    };
    ASSERT_EQ(setenv("LOCPATH", VORN_LOCALE_FIXTURES, 1), 0);
    // LC_MESSAGES ranks between LC_ALL and LANG; a value inherited from the shell would hide the
    // LANG cases.
    unsetenv("LC_MESSAGES");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all) + "|" + c.lang);
        // An empty LC_ALL counts as not set, which lets LANG decide.
        setenv("LC_ALL", c.lc_all, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(platform::UserLanguage(), c.expected);
        // The block is logged once per case, so the log state starts over before each.
        ResetLogState();
        const SystemInformation* info = LogSystemInformation();
        EXPECT_EQ(info->language, c.expected);
        EXPECT_NE(vorn_test::ReadLog().find("\r\nLanguage: " + c.expected + "\r\n"),
                  std::string::npos);
    }
    // The environment belongs to the whole process, so the variables are removed before other
    // tests run.
    unsetenv("LOCPATH");
    unsetenv("LC_ALL");
    unsetenv("LANG");
}

}  // namespace
