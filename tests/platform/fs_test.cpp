/*
 * Checks the translation between native paths, which are UTF-8 with slashes, and the game's
 * internal paths, which use backslashes and CP936 data names, along with the search for the
 * program folder and atomic file replacement. Files are prepared in a scratch directory by native
 * name, used through the platform calls by internal name, and then read back natively, so an error
 * in either direction shows. The program folder is state shared by the whole process, so a test
 * that moves it has to put it back.
 */
#include "platform/system/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using platform::ProgramDirectoryOrigin;

// Puts the program directory somewhere else for one test and back afterwards.
class ProgramDirectoryScope {
  public:
    explicit ProgramDirectoryScope(const std::string& native) {
        platform::OverrideProgramDirectory(native);
    }
    // Goes back to the common game folder, not to whatever was set before, so scopes must not be
    // nested.
    ~ProgramDirectoryScope() { platform::OverrideProgramDirectory(vorn_test::GameDir()); }
};

TEST(FsTest, AProgramFolderOfAnyCharactersRoundTripsAndOnlyDataNamesAreConverted) {
    // "中" ends in 0xAD, a CP936 lead byte: read as CP936, it would swallow the "\" after it.
    const char* folders[] = {"plain", "söder", "\xED\x95\x9C\xEA\xB5\xAD", "\xE4\xB8\xAD",
                             "game \xF0\x9F\x8E\xAE"};
    // The same name exists in two encodings: CP936 in internal paths and UTF-8 on disk.
    const std::string data_name = platform::Utf8ToCp936("星灯.txt");
    for (const char* folder : folders) {
        const std::string native = vorn_test::ScratchDir() + folder + "/vorn/";
        fs::create_directories(native + "script");
        vorn_test::WriteFile(native + "script/" + "星灯.txt", "lantern");
        // Must come before ProgramDirectory is asked, and ends with each round so that the next
        // folder starts from the usual one.
        ProgramDirectoryScope scope(native);

        const std::string dir = platform::ProgramDirectory();
        EXPECT_EQ(platform::ToNative(dir), native) << folder;
        EXPECT_EQ(platform::NativeProgramDirectory(), native) << folder;
        EXPECT_EQ(platform::ToInternal(native), dir) << folder;
        // The folder on disk is "script", so the upper case here makes the lookups below prove
        // that case is ignored. Translating a native path, by contrast, keeps the case it finds.
        const std::string internal = dir + "SCRIPT\\" + data_name;
        EXPECT_EQ(platform::ToInternal(native + "script/星灯.txt"), dir + "script\\" + data_name)
            << folder;
        EXPECT_EQ(platform::QueryPath(internal), platform::PathType::File) << folder;
        EXPECT_EQ(platform::QueryPath(dir), platform::PathType::Directory) << folder;
        platform::ReadOnlyFile file;
        ASSERT_EQ(file.Open(internal), platform::kErrorSuccess) << folder;
        // One byte more than is read, so the last zero ends the string.
        char bytes[8] = {};
        EXPECT_EQ(file.Read(bytes, 7, nullptr), 7) << folder;
        EXPECT_EQ(std::string(bytes), "lantern") << folder;
        ASSERT_TRUE(platform::CreateDirectories(dir + "save")) << folder;
        EXPECT_EQ(platform::WriteWholeFileAtomic(dir + "save\\" + data_name, "y", 1),
                  platform::kErrorSuccess)
            << folder;
        // Reading by the UTF-8 name proves that the save converted the data name and did not write
        // the CP936 bytes to disk.
        EXPECT_EQ(vorn_test::ReadFile(native + "save/星灯.txt"), "y") << folder;
    }
}

TEST(FsTest, TheProgramFolderFallsBackToArgumentZeroThenTheWorkingFolder) {
    const std::string root = vorn_test::ScratchDir() + "locate/";
    fs::create_directories(root + "bin");
    fs::create_directories(root + "games/vorn");
    vorn_test::WriteFile(root + "games/vorn/vorn", "#!/bin/sh\n");
    // The search through PATH accepts only executable files. "plain" is left without this
    // permission and so must not be found.
    fs::permissions(root + "games/vorn/vorn", fs::perms::owner_all);
    fs::create_symlink(root + "games/vorn/vorn", root + "bin/vorn");
    vorn_test::WriteFile(root + "bin/plain", "not a program");
    // The first entry doesn't exist, so the search has to go on to the second.
    const std::string path = "/nowhere:" + root + "bin";
    struct Case {
        const char* what;
        platform::ProgramLocation where;
        std::string expected;
        ProgramDirectoryOrigin origin;
    };
    // Each location gives the executable, argv[0], PATH and the working folder, in order of
    // preference. A link counts as the file it points to, so bin/vorn leads to games/vorn/ and not
    // to bin/. The result ends in a slash even where the working folder was given without one, and
    // with nothing known it is "./".
    const Case cases[] = {
        {"the executable",
         {"/opt/vorn/vorn", "x/y", path, root},
         "/opt/vorn/",
         ProgramDirectoryOrigin::Executable},
        {"an absolute argv[0]",
         {"", root + "games/vorn/vorn", path, "/"},
         root + "games/vorn/",
         ProgramDirectoryOrigin::Argument0},
        {"a relative argv[0]",
         {"", "games/vorn/vorn", path, root},
         root + "games/vorn/",
         ProgramDirectoryOrigin::Argument0},
        {"a link to the program",
         {"", root + "bin/vorn", "", "/"},
         root + "games/vorn/",
         ProgramDirectoryOrigin::Argument0},
        {"found through PATH",
         {"", "vorn", path, "/"},
         root + "games/vorn/",
         ProgramDirectoryOrigin::Argument0},
        {"PATH holds no such program",
         {"", "plain", path, root + "bin"},
         root + "bin/",
         ProgramDirectoryOrigin::WorkingFolder},
        {"no argv[0]", {"", "", path, root}, root, ProgramDirectoryOrigin::WorkingFolder},
        {"nothing at all", {"", "", "", ""}, "./", ProgramDirectoryOrigin::WorkingFolder},
    };
    for (const Case& c : cases) {
        // No case expects Override, so an origin that was never filled in fails the comparison.
        ProgramDirectoryOrigin origin = ProgramDirectoryOrigin::Override;
        EXPECT_EQ(platform::LocateProgramDirectory(c.where, &origin), c.expected) << c.what;
        EXPECT_EQ(origin, c.origin) << c.what;
    }
}

TEST(FsTest, ConcurrentSavesOfOneFileNeverShareATemporaryFile) {
    const std::string native = vorn_test::ScratchDir() + "shared.dat";
    const std::string internal = platform::ToInternal(native);
    constexpr int kThreads = 4, kSaves = 25;
    std::vector<std::string> contents;
    // Each thread has its own letter and its own length, from 4096 to 4099 bytes, so a mix of two
    // saves or a shortened one equals none of the four.
    for (int t = 0; t < kThreads; ++t) contents.push_back(std::string(4096 + t, char('a' + t)));
    // Each thread counts in its own element, so no lock is needed, and the counts are read only
    // after the join.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is copied because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSaves; ++i) {
                const std::string& text = contents[static_cast<size_t>(t)];
                if (platform::WriteWholeFileAtomic(internal, text.data(), text.size()) !=
                    platform::kErrorSuccess)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << t;
    const std::string last = vorn_test::ReadFile(native);
    // Which thread saves last is left open: any one of the four texts will do, as long as it is
    // whole.
    EXPECT_NE(std::find(contents.begin(), contents.end(), last), contents.end())
        << "a torn file of " << last.size() << " bytes";
    // After 100 saves no temporary file may be left beside the target.
    for (const auto& entry : fs::directory_iterator(vorn_test::ScratchDir()))
        EXPECT_EQ(entry.path().filename().string().find("shared.dat.tmp"), std::string::npos)
            << entry.path();
}

TEST(FsTest, AReplacedFileKeepsItsPermissions) {
    const std::string native = vorn_test::ScratchDir() + "mode.dat";
    const std::string internal = platform::ToInternal(native);
    // With 0444 the old file isn't writable even for its owner, yet replacing it must succeed and
    // the new file must be read-only again.
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
        vorn_test::WriteFile(native, "old");
        ASSERT_EQ(::chmod(native.c_str(), mode), 0);
        ASSERT_EQ(platform::WriteWholeFileAtomic(internal, "new", 3), platform::kErrorSuccess);
        struct stat st;
        ASSERT_EQ(::stat(native.c_str(), &st), 0);
        // The mask drops the file type bits, leaving the permissions and the set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(vorn_test::ReadFile(native), "new");
        ::chmod(native.c_str(), 0644);
        vorn_test::RemoveFile(native);
    }
    // A new file gets what the umask leaves of 0666.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The last round removed the file, so this save creates it and has no old mode to copy. The
    // mask can only be read by setting it, hence the two calls above. With a mask of 022, 0666
    // becomes 0644.
    ASSERT_EQ(platform::WriteWholeFileAtomic(internal, "new", 3), platform::kErrorSuccess);
    struct stat st;
    ASSERT_EQ(::stat(native.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

}  // namespace
