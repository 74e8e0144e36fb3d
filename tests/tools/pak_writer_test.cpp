/*
 * Packs a small tree of files and checks the report: which files went in, with their sizes, and
 * which of them drew a warning. Warnings do not make the packing fail, and the files they name are
 * listed like the others.
 */
#include "tools/pak/pak_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(PakWriterTest, APackingListsItsFilesAndWarnsAboutProgramsAndMusic) {
    const std::string tree = vorn_test::ScratchDir() + "tree/";
    // The literal is split because E and F are hexadecimal digits and would otherwise be read as
    // part of \x7F.
    const std::string elf = std::string(
                                "\x7F"
                                "ELF",
                                4) +
                            "rest";
    vorn_test::WriteFile(tree + "script/start.scr", "SCR ...");
    vorn_test::WriteFile(tree + "bmp/bg.png", "png");
    vorn_test::WriteFile(tree + "Music/bgm01a.wav", "RIFF");
    // Has neither an extension nor the execute permission, so only its first bytes mark it as a
    // program.
    vorn_test::WriteFile(tree + "vorn", elf);
    vorn_test::WriteFile(tree + "tools/run.sh", "#!/bin/sh\n");
    fs::permissions(tree + "tools/run.sh", fs::perms::owner_all);
    vorn_test::WriteFile(tree + "data/notes.sh", "#!/bin/sh\n");  // not executable: data
    vorn_test::WriteFile(tree + "setup.EXE", "MZ");
    std::vector<uint8_t> archive;
    std::string error;
    PackReport report;
    ASSERT_TRUE(PackDirectoryTree(tree, &archive, &error, &report)) << error;
    // Sorted by byte value, so the capital M comes before the small letters.
    const std::vector<std::pair<std::string, uint64_t>> files = {
        {"Music\\bgm01a.wav", 4}, {"bmp\\bg.png", 3}, {"data\\notes.sh", 10},
        {"script\\start.scr", 7}, {"setup.EXE", 2},   {"tools\\run.sh", 10},
        {"vorn", elf.size()},
    };
    EXPECT_EQ(report.files, files);
    const std::vector<std::string> warnings = {
        "Music\\bgm01a.wav: music is streamed from the loose files of music\\, never from an "
        "archive; keep it out of the archive and beside the game",
        "setup.EXE: a program; the game never runs anything out of an archive",
        "tools\\run.sh: a program; the game never runs anything out of an archive",
        "vorn: a program; the game never runs anything out of an archive",
    };
    EXPECT_EQ(report.warnings, warnings);
}

}  // namespace
