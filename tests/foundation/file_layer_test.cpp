/*
 * Checks how whole files are found, read, saved and refused, using real files and archives written
 * into the game tree. The fixture empties that tree and releases the archive set before a test, so
 * archives must be written before the first lookup that should find them. Paths reach the layer as
 * full names from GamePath, and a lookup tries the disk first and then the archives. Failures show
 * in two ways that the tests compare together: a null block or 0 as the result, and a log line
 * with the code in hexadecimal and decimal.
 */
#include "foundation/file_layer.h"

#include <filesystem>
#include <string>

#include "foundation/resource_paths.h"
#include "foundation_fixture.h"

namespace {

using FileLayerTest = FoundationTest;
using vorn_test::GamePath;

// An empty file is a success: the block is not null and holds just the closing 0 byte, so callers
// tell it from a failure by the pointer and not by the size. The 99 shows that the size is
// written.
TEST_F(FileLayerTest, EmptyFileLoadsAsATerminatedBlock) {
    vorn_test::WriteGameFile("data/empty.txt", "");
    uint32_t size = 99;
    uint8_t* block = LoadWholeFile(GamePath("data\\empty.txt").c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(block[0], 0);
    FreeFileBlock(block);
}

TEST_F(FileLayerTest, LimitReadsTheHeadOfTheFile) {
    std::string content;
    for (int i = 0; i < 10000; ++i) content += static_cast<char>('a' + i % 26);
    vorn_test::WriteGameFile("data/big.bin", content);
    uint32_t size = 0;
    // The limit caps both the bytes read and the reported size, and the closing 0 byte follows the
    // last byte read, at index 2048. The Load below passes a limit of 0, which reads all 10000
    // bytes.
    uint8_t* block = LoadWholeFile(GamePath("data\\big.bin").c_str(), &size, 2048);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 2048), content.substr(0, 2048));
    EXPECT_EQ(block[2048], 0);
    FreeFileBlock(block);
    EXPECT_EQ(Load(GamePath("data\\big.bin")), content);
}

TEST_F(FileLayerTest, DiskWinsOverArchivesAndLookupsIgnoreCaseAndSeparators) {
    WriteArchive("game00.dat", {{"data/both.txt", "archive"}, {"data/only.txt", "packed"}});
    vorn_test::WriteGameFile("data/both.txt", "disk");
    EXPECT_EQ(Load(GamePath("data\\both.txt")), "disk");
    EXPECT_EQ(Load(GamePath("data\\only.txt")), "packed");
    EXPECT_EQ(Load(GamePath("DATA/Only.TXT")), "packed");

    vorn_test::WriteGameFile("Script/Start.SCR", "on disk");
    // The script path is built from the bare name "start" and still finds Start.SCR, so the case
    // of folder, name and extension may differ on disk too.
    EXPECT_EQ(Load(GetFileName(PathKind::Script, "start")), "on disk");
}

TEST_F(FileLayerTest, FailuresLogTheirCodeAndName) {
    struct Case {
        std::string name;
        std::string line;
    };
    const std::string outside = vorn_test::ScratchDir() + "missing.txt";
    const Case cases[] = {
        {outside, "load error. code:00000003(3) " + outside + "\r\n"},
        {"", "load error. code:000000a1(161) (with out filename)\r\n"},
        {GamePath("data\\none.txt"),
         "load error. code:00000003(3) " + GamePath("data\\none.txt") + "\r\n"},
    };
    for (const Case& c : cases) {
        vorn_test::DebugCapture capture;
        // Starts at 7 to show that a failed load resets the size to 0. The call after the loop
        // passes no size pointer at all, which is allowed.
        uint32_t size = 7;
        EXPECT_EQ(LoadWholeFile(c.name.c_str(), &size), nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(capture.text(), c.line);
    }
    vorn_test::DebugCapture capture;
    EXPECT_EQ(LoadWholeFile(nullptr, nullptr), nullptr);
    EXPECT_EQ(capture.text(), "load error. code:000000a1(161) (with out filename)\r\n");
}

// The code depends on whether an archive set is there: a missing file gives 2 with one and 3
// without, as the test above shows.
TEST_F(FileLayerTest, MissingFileWithArchivesPresentFailsWithCodeTwo) {
    WriteArchive("game00.dat", {{"data/a.txt", "a"}});
    vorn_test::DebugCapture capture;
    const std::string name = GamePath("data\\b.txt");
    EXPECT_EQ(Load(name), "<null>");
    EXPECT_EQ(capture.text(), "load error. code:00000002(2) " + name + "\r\n");
}

TEST_F(FileLayerTest, SaveReplacesTheWholeFileAndReportsFailures) {
    vorn_test::WriteGameFile("save/keep", "");
    const std::string name = GamePath("save\\save01.dat");
    vorn_test::WriteGameFile("save/save01.dat", "a much longer old content");
    // The old content is longer than the 3 new bytes, so a save that did not truncate would leave
    // its tail behind.
    EXPECT_EQ(SaveWholeFile(name.c_str(), "new", 3), 1);
    EXPECT_EQ(vorn_test::ReadFile(vorn_test::GameDir() + "save/save01.dat"), "new");

    vorn_test::DebugCapture capture;
    EXPECT_EQ(SaveWholeFile("", "x", 1), 0);
    // Saving does not create folders: a missing one fails with code 3.
    EXPECT_EQ(SaveWholeFile(GamePath("nofolder\\x.dat").c_str(), "x", 1), 0);
    EXPECT_EQ(capture.text(),
              "save error. code:000000a1(161) (no filename)\r\n"
              "save error. code:00000003(3) " +
                  GamePath("nofolder\\x.dat") + "\r\n");
}

TEST_F(FileLayerTest, ExistenceAndInfoTellDiskFromArchive) {
    WriteArchive("game00.dat",
                 {{"data/packed.bin", "12345"}, {"folder", "file named like a folder"}});
    vorn_test::WriteGameFile("data/disk.bin", "abc");
    std::filesystem::create_directories(vorn_test::GameDir() + "folder");
    std::filesystem::create_directories(vorn_test::GameDir() + "onlyfolder");

    FileInfo info;
    EXPECT_EQ(GetFileInfo(GamePath("data\\disk.bin").c_str(), &info), 1);
    EXPECT_EQ(info.exists, 1);
    EXPECT_EQ(info.in_archive, 0);
    // The size is filled in for archive entries only; a file on disk reports 0xFFFFFFFF, so
    // callers must not use it as a length.
    EXPECT_EQ(info.size, 0xFFFFFFFFu);
    EXPECT_EQ(GetFileInfo(GamePath("data\\packed.bin").c_str(), &info), 1);
    EXPECT_EQ(info.in_archive, 1);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(GetFileInfo(GamePath("data\\none").c_str(), &info), 0);
    // The same info still held the values of packed.bin, so a failed query has to clear all three
    // fields.
    EXPECT_EQ(info.exists + info.in_archive + info.size, 0u);

    // A folder on disk does not count as a file.
    EXPECT_EQ(FileExists(GamePath("onlyfolder").c_str()), 0);
    EXPECT_EQ(FileExists(GamePath("folder").c_str()), 1);  // the archive holds that name
    EXPECT_EQ(FileExists(""), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
}

TEST_F(FileLayerTest, DataPathsThatLeaveTheProgramDirectoryAreRefusedWhoeverJoinedThem) {
    // A secret beside the game tree, and names joined the way a sprite file's picture is
    // joined to the sprite's folder.
    vorn_test::WriteFile(vorn_test::ScratchDir() + "secret.txt", "secret");
    vorn_test::WriteGameFile("sprite/inside.png", "inside");
    const std::string sprites = GamePath("sprite\\");
    struct Case {
        std::string name;
        bool allowed;
    };
    const Case cases[] = {
        {sprites + "inside.png", true},
        {sprites + "sub\\..\\inside.png", true},
        {sprites + "..\\sprite\\inside.png", true},
        {sprites + "..\\..\\scratch\\secret.txt", false},
        {sprites + "../../scratch/secret.txt", false},
        {sprites + "..\\..\\..\\..\\..\\..\\..\\etc\\passwd", false},
        {GamePath("") + "..\\scratch\\secret.txt", false},
    };
    for (const Case& c : cases) {
        vorn_test::DebugCapture capture;
        FileInfo info;
        EXPECT_EQ(Load(c.name) != "<null>", c.allowed) << c.name;
        EXPECT_EQ(FileExists(c.name.c_str()), c.allowed ? 1 : 0) << c.name;
        EXPECT_EQ(GetFileInfo(c.name.c_str(), &info), c.allowed ? 1 : 0) << c.name;
        if (!c.allowed) {
            // Saving is tried on refused names only, since an accepted save would overwrite
            // inside.png.
            EXPECT_EQ(SaveWholeFile(c.name.c_str(), "x", 1), 0) << c.name;
            EXPECT_NE(
                capture.text().find(
                    "FileSystem: refused a path that leaves the program directory. " + c.name),
                std::string::npos)
                << capture.text();
            EXPECT_NE(capture.text().find("load error. code:00000005(5) " + c.name),
                      std::string::npos)
                << capture.text();
        }
    }
    // The refused saves must also have left the file outside untouched.
    EXPECT_EQ(vorn_test::ReadFile(vorn_test::ScratchDir() + "secret.txt"), "secret");
}

TEST_F(FileLayerTest, LoadingAFolderFails) {
    std::filesystem::create_directories(vorn_test::GameDir() + "adir");
    EXPECT_EQ(Load(GamePath("adir")), "<null>");
}

TEST_F(FileLayerTest, ALocalBufferFreesItsBlock) {
    vorn_test::WriteGameFile("data\\held.bin", "abc");
    LocalBuffer held;
    held.data = LoadWholeFile(GamePath("data\\held.bin").c_str(), &held.size);
    ASSERT_NE(held.data, nullptr);
    EXPECT_EQ(held.size, 3u);
    // Freeing also clears the pointer, which is why the second call below finds nothing to free.
    FreeLocalBuffer(held);
    EXPECT_EQ(held.data, nullptr);
    FreeLocalBuffer(held);  // an empty holder: nothing
    LocalBuffer scoped;
    scoped.data = LoadWholeFile(GamePath("data\\held.bin").c_str(), &scoped.size);
    EXPECT_NE(scoped.data, nullptr);  // freed by the destructor (the sanitizer build checks)
}

}  // namespace
