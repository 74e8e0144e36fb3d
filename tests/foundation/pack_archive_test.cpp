/*
 * Builds pack archives with the writer, puts them into the game tree as gameNN.dat and checks what
 * the reader finds, loads, refuses and logs. Tests of the set write their archives first and only
 * then load a path or ask for the pack set, so that the mounted set contains them. Header tests
 * bypass the set and open one file directly to read its result code. Damage is made by patching
 * words of a well-formed archive, so the offsets depend on the layout: a 16-byte header, 8-byte
 * directory entries, then 16-byte file entries.
 */
#include "foundation/pack_archive.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/resource_paths.h"
#include "foundation_fixture.h"

namespace {

using vorn_test::GamePath;

class PackArchiveTest : public FoundationTest {
  protected:
    // Builds an archive in memory without mounting it, so that a test can patch bytes before
    // writing them out. A writer failure is reported with EXPECT because ASSERT cannot be used in
    // a function that returns a value; the test then goes on with whatever bytes the writer left.
    static std::string Bytes(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<PackInputFile> input;
        for (auto& [path, data] : files) input.push_back({path, {data.begin(), data.end()}});
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(BuildPackArchive(input, &bytes, &error)) << error;
        return std::string(bytes.begin(), bytes.end());
    }
    // Overwrites four bytes with v, lowest byte first on any host: 16 is stored as 10 00 00 00.
    // The string is not grown, so at + 3 must lie inside it.
    static void Put32(std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    }
    // Opens an archive file of the game tree directly; returns the code.
    static uint32_t OpenCode(const std::string& bytes) {
        vorn_test::WriteGameFile("probe.dat", bytes);
        PackArchive archive;
        // Seeded with something other than 0, so the intact archive's expected 0 proves that Open
        // stores a code on success as well.
        uint32_t code = 0xDEAD;
        archive.Open(GamePath("probe.dat").c_str(), 0, &code);
        return code;
    }
};

// With number 01 absent, the scan stops after game00.dat. game02.dat is well formed and still not
// mounted, so its file reads as "<null>", the text Load gives for a path it cannot load.
TEST_F(PackArchiveTest, AGapEndsTheSet) {
    WriteArchive("game00.dat", {{"a.txt", "zero"}});
    WriteArchive("game02.dat", {{"b.txt", "two"}});
    EXPECT_EQ(Load(GamePath("a.txt")), "zero");
    EXPECT_EQ(Load(GamePath("b.txt")), "<null>");
}

TEST_F(PackArchiveTest, PlaceholderIsSkippedSilentlyAndDamagedArchivesAreLogged) {
    WriteArchive("game00.dat", {{"a.txt", "zero"}});
    // Four zero bytes keep number 01 occupied, so the numbering has no gap and the scan goes on to
    // 02.
    vorn_test::WriteGameFile("game01.dat", std::string(4, '\0'));
    WriteArchive("game02.dat", {{"b.txt", "two"}});
    vorn_test::WriteGameFile("game03.dat", "PAKX and more bytes");
    WriteArchive("game04.dat", {{"c.txt", "four"}});
    // The capture starts before the first Load because the refusal is reported while the set is
    // mounted. One line for two loads also shows that the damaged archive is not reported again by
    // the second.
    vorn_test::DebugCapture capture;
    EXPECT_EQ(Load(GamePath("b.txt")), "two");
    EXPECT_EQ(Load(GamePath("c.txt")), "four");
    EXPECT_EQ(capture.text(),
              "pack initialize error. code:20000003(536870915) " + GamePath("game03.dat") + "\r\n");
}

TEST_F(PackArchiveTest, TheLowestArchiveThatHoldsAPathWins) {
    WriteArchive("game00.dat", {{"data/x.txt", "from 0"}});
    WriteArchive("game01.dat", {{"data/y.txt", "y"}});
    WriteArchive("game02.dat", {{"data/y2.txt", "y2"}});
    // All four archives have a "data" folder, but z.txt is only in the last. A search must
    // therefore go on past archives that know the folder and lack the file, yet stop at archive 0
    // for x.txt.
    WriteArchive("game03.dat", {{"data/x.txt", "from 3"}, {"data/z.txt", "z"}});
    EXPECT_EQ(Load(GamePath("data\\x.txt")), "from 0");
    EXPECT_EQ(Load(GamePath("data\\z.txt")), "z");
}

TEST_F(PackArchiveTest, LookupsMatchWholeComponentsWithoutCase) {
    WriteArchive("game00.dat", {{"data/Table.DAT", "t"}, {"Data2/x", "x"}, {"top", "top"}});
    struct Case {
        const char* path;
        bool found;
    };
    // The misses sit right beside the hits: "dat" is a prefix of a folder name, "data\table" lacks
    // the extension, and "data" names a folder, which is no file. Either slash separates
    // components.
    const Case cases[] = {
        {"data\\table.dat", true},
        {"DATA/TABLE.dat", true},
        {"dat\\table.dat", false},
        {"data\\table", false},
        {"data2\\X", true},
        {"data\\", false},
        {"", false},
        {"TOP", true},
        {"data", false},
    };
    Ref<PackSet> set = FileSystem::Instance().GetPackSet();
    ASSERT_TRUE(set);
    for (const Case& c : cases) {
        // A fresh request for each case keeps the result of one lookup from reaching the next.
        FileRequest request;
        EXPECT_EQ(set->Find(request, c.path), c.found) << c.path;
    }
}

// Folder names shorter than, as long as and longer than the eight bytes a folder's search
// key holds, with double-byte characters inside the key and across its end, and lone bytes
// above ASCII: each path finds its own file or nothing.
TEST_F(PackArchiveTest, FolderNamesOfEveryLengthAndEncodingFindTheirOwnFiles) {
    // Some names are chosen to be confused: "abcdefgh" and "abcdefghi" share their first eight
    // bytes, the \xb5\xc6 pair after "abcdefg" has its halves at bytes eight and nine, and "Set1"
    // occurs both at the root and under "deep".
    const char* folders[] = {
        "abcdefg",    "abcdefgh", "abcdefghi", "abcdefgi", "abcdefg\xb5\xc6", "ab\xb5\xc6",
        "ab\xc6\xb5", "x\xff",    "Set1",      "set12",    "deep/Set1",       "deep/abcdefghij",
    };
    std::vector<std::pair<std::string, std::string>> files;
    // Each file holds its own folder's name, so a lookup that lands in the wrong folder shows
    // which one it reached.
    for (const char* folder : folders) files.push_back({std::string(folder) + "/f.txt", folder});
    WriteArchive("game00.dat", files);
    struct Case {
        const char* path;
        const char* content;  // null: not found
    };
    // The misses are near neighbours of real names. "abcdefg\xb5\xc7" equals a stored name through
    // byte eight and differs only in the ninth, so a match on eight bytes alone would wrongly
    // accept it. "deep" holds folders only, so deep\f.txt must not fall through to a child.
    const Case cases[] = {
        {"abcdefg\\f.txt", "abcdefg"},
        {"ABCDEFGH\\F.TXT", "abcdefgh"},
        {"abcdefghi\\f.txt", "abcdefghi"},
        {"AbcdefgI/f.txt", "abcdefgi"},
        {"abcdefg\xb5\xc6\\f.txt", "abcdefg\xb5\xc6"},
        {"AB\xb5\xc6\\f.txt", "ab\xb5\xc6"},
        {"ab\xc6\xb5\\f.txt", "ab\xc6\xb5"},
        {"X\xff\\f.txt", "x\xff"},
        {"set1\\f.txt", "Set1"},
        {"SET12\\f.txt", "set12"},
        {"deep\\set1\\f.txt", "deep/Set1"},
        {"deep\\ABCDEFGHIJ\\f.txt", "deep/abcdefghij"},
        {"abcdef\\f.txt", nullptr},
        {"abcdefgj\\f.txt", nullptr},
        {"abcdefghij\\f.txt", nullptr},
        {"abcdefg\xb5\xc7\\f.txt", nullptr},
        {"ab\xb5\\f.txt", nullptr},
        {"x\\f.txt", nullptr},
        {"set123\\f.txt", nullptr},
        {"set\\f.txt", nullptr},
        {"deep\\f.txt", nullptr},
        {"deep\\abcdefghi\\f.txt", nullptr},
        {"set12\\g.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Load(GamePath(c.path)), c.content ? c.content : "<null>");
    }
}

// Lookups on several threads while another mounts the archives again and again: the set
// and its archives change under the one lock, so every lookup sees a whole set.
TEST_F(PackArchiveTest, LookupsStayWholeWhileTheSetIsMountedAgain) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 64; ++i)
        files.push_back({"data/set" + std::to_string(i % 4) + "/file" + std::to_string(i), "x"});
    WriteArchive("game00.dat", files);
    WriteArchive("game01.dat", {{"other/only.txt", "y"}});
    Ref<PackSet> set = FileSystem::Instance().GetPackSet();
    ASSERT_TRUE(set);
    constexpr int kLookupThreads = 3, kRounds = 2000, kMounts = 40;
    // Threads only count failures here; the totals are compared after all have joined.
    std::atomic<int> missed{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kLookupThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are already
        // running. The rest is captured by reference and must outlive the threads.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // 7 and 64 share no factor, so any 64 rounds in a row visit all 64 files; t shifts
                // the start. For t = 1 the first indices are 1, 8, 15.
                const int i = (round * 7 + t) % 64;
                const std::string path =
                    "DATA\\Set" + std::to_string(i % 4) + "\\FILE" + std::to_string(i);
                FileRequest found;
                // The archive index is checked along with the result: a set seen halfway through a
                // mount could find the path under another number or miss it.
                if (!set->Find(found, path.c_str()) || found.archive_index != 0) ++missed;
                FileRequest other;
                if (!set->Find(other, "other\\only.txt") || other.archive_index != 1) ++missed;
                FileRequest absent;
                if (set->Find(absent, "data\\set9\\file1")) ++wrong;
            }
        });
    }
    // The mounting thread works on the same set object the lookups use. A scan that fails or ends
    // with other than two archives counts as wrong.
    threads.emplace_back([&] {
        for (int m = 0; m < kMounts; ++m)
            if (!set->Scan() || set->archive_count() != 2) ++wrong;
    });
    // Joining comes before the counters are read and before the locals that the threads refer to
    // go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(missed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PackArchiveTest, ArchiveWithoutDirectoriesOpensButFindsNothing) {
    // The smallest header that opens: magic, a header size of 16 that covers just the fixed
    // fields, and zero for both table counts. With no root directory there is nowhere to search,
    // but the archive still counts as mounted.
    std::string bytes(16, '\0');
    std::memcpy(bytes.data(), "PAK0", 4);
    Put32(bytes, 4, 16);
    vorn_test::WriteGameFile("game00.dat", bytes);
    Ref<PackSet> set = FileSystem::Instance().GetPackSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->archive_count(), 1u);
    FileRequest request;
    EXPECT_FALSE(set->Find(request, "a"));
}

TEST_F(PackArchiveTest, EntryBeyondTheEndFailsToLoadWithShortRead) {
    std::string bytes = Bytes({{"a.txt", "abc"}});
    // The one file entry follows the root's directory entry.
    Put32(bytes, 16 + 8 + 4, 1000);
    vorn_test::WriteGameFile("game00.dat", bytes);
    // Opening does not check entries against the file's length, so the damage shows only when the
    // file is loaded: the logged path is the requested file, not the archive.
    vorn_test::DebugCapture capture;
    EXPECT_EQ(Load(GamePath("a.txt")), "<null>");
    EXPECT_EQ(capture.text(), "load error. code:20000002(536870914) " + GamePath("a.txt") + "\r\n");
}

TEST_F(PackArchiveTest, DamagedHeadersAreRefusedWithTheirCodes) {
    const std::string good = Bytes({{"d/a.txt", "abc"}, {"b.txt", "b"}});
    // good: root (dir 0) and "d" (dir 1); files: the root's "b.txt" then "a.txt".
    auto with = [&](auto change) {
        // Each case damages its own copy, so exactly one thing differs from the intact bytes.
        std::string s = good;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t code;
    };
    // The counts are picked to overflow: 0x10000000 file entries of 16 bytes come to 2^32, which
    // is 0 in 32 bits and would seem to fit. Directory 1 starts at 16 + 8 = 24, with its parent
    // there and a word of its file range at 28. A parent of 0xFFFFFFFF marks a root, while
    // 0xFFFFFFF0 is merely negative and out of range.
    const Case cases[] = {
        {"intact", good, 0},
        {"three bytes", "PAK", kPackErrShort},
        {"placeholder", std::string(4, '\0'), kPackErrPlaceholder},
        {"magic", with([](std::string& s) { s[3] = '1'; }), kPackErrMagic},
        {"header size below the fixed fields", with([](std::string& s) { Put32(s, 4, 12); }),
         kPackErrHeaderSize},
        {"header beyond the file", with([](std::string& s) { Put32(s, 4, 0x00100000); }),
         kPackErrShort},
        {"tables beyond the header", with([](std::string& s) { Put32(s, 12, 0x10000000); }),
         kPackErrHeaderSize},
        {"huge directory count", with([](std::string& s) { Put32(s, 8, 0xFFFFFFFF); }),
         kPackErrHeaderSize},
        {"first is no root", with([](std::string& s) { Put32(s, 16, 1); }), kPackErrFirstNotRoot},
        {"second root", with([](std::string& s) { Put32(s, 24, 0xFFFFFFFF); }), kPackErrSecondRoot},
        {"parent out of range", with([](std::string& s) { Put32(s, 24, 9); }), kPackErrParent},
        {"negative parent", with([](std::string& s) { Put32(s, 24, 0xFFFFFFF0); }), kPackErrParent},
        {"file range beyond the table", with([](std::string& s) { Put32(s, 28, 50); }),
         kPackErrFileRange},
        {"file name missing", with([](std::string& s) {
             // Cuts the file data and the end of the name area. The header size is then set to the
             // new length, or the archive would be refused as too short before its names are
             // looked at.
             s.resize(s.size() - 3 - 1 - 1 - 6);
             Put32(s, 4, static_cast<uint32_t>(s.size()));
         }),
         kPackErrFileName},
        {"directory name missing", with([](std::string& s) {
             // The names begin at 16 + 2 * 8 + 2 * 16 = 64, so the header ends exactly where the
             // first name would start.
             uint32_t names = 16 + 8 * 2 + 16 * 2;
             s.resize(names);
             Put32(s, 4, names);
         }),
         kPackErrDirectoryName},
        {"name runs past the header", with([](std::string& s) { s[16 + 8 * 2 + 16 * 2] = '\xFF'; }),
         kPackErrDirectoryName},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenCode(c.bytes), c.code) << c.what;
}

TEST_F(PackArchiveTest, HeaderSizesNear4GiBAreRefusedBeforeAnythingIsRead) {
    // The file really is that long (sparse, so it costs no disk): only the header size
    // itself can refuse it. 0xFFFFFFFF once became a block of 0xFFFFFFFF + 1 = 0 bytes.
    const uint64_t sizes[] = {0xFFFFFFFFu, kPackMaxHeaderSize + 1};
    for (uint64_t header_size : sizes) {
        std::string bytes = Bytes({{"a.txt", "abc"}});
        Put32(bytes, 4, static_cast<uint32_t>(header_size));
        vorn_test::WriteGameFile("huge.dat", bytes);
        // 64-bit arithmetic matters here: 0xFFFFFFFF + 16 does not fit in 32 bits.
        std::filesystem::resize_file(vorn_test::GameDir() + "huge.dat", header_size + 16);
        PackArchive archive;
        uint32_t code = 0;
        EXPECT_FALSE(archive.Open(GamePath("huge.dat").c_str(), 0, &code)) << header_size;
        EXPECT_EQ(code, kPackErrHeaderSize) << header_size;
        // Removed in each round so that the very long file does not outlive its check.
        vorn_test::RemoveFile(vorn_test::GameDir() + "huge.dat");
    }
}

TEST_F(PackArchiveTest, WriterRoundTripsATreeOfManyFiles) {
    // A fixed seed makes a failing tree come up again on the next run.
    std::mt19937 rng(7);
    std::map<std::string, std::string> files;
    const char* folders[] = {"", "bmp/", "bmp/effect/", "script/", "data/", "Zed/", "_under/"};
    for (int i = 0; i < 300; ++i) {
        std::string name = folders[rng() % 7];
        name += "abcXYZ"[rng() % 6];
        int len = static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k) name += "abcXYZ_-.0129"[rng() % 13];
        if (rng() % 10 == 0) name += "\xB0\xA1\xC4\x5C";  // a CP936 pair whose trail byte is "\"
        std::string data(rng() % 300, static_cast<char>(rng()));
        bool clash = false;
        // The writer refuses names that differ only in case, so such a name is dropped here. The
        // tree may therefore hold fewer than 300 random files, and later checks use files.size().
        for (auto& [existing, _] : files)
            clash |= PackCompareNames(existing.c_str(), name.c_str()) == 0;
        if (!clash) files[name] = data;
    }
    files[std::string(300, 'L')] = "a name longer than 255 bytes";
    std::vector<std::pair<std::string, std::string>> list(files.begin(), files.end());
    WriteArchive("game00.dat", list);
    for (auto& [name, data] : files) EXPECT_EQ(Load(GamePath(name)), data) << name;

    // Opens the same archive a second time, without the set, to check the listing as well as the
    // lookups.
    PackArchive archive;
    uint32_t code = 0;
    ASSERT_TRUE(archive.Open(GamePath("game00.dat").c_str(), 0, &code));
    size_t seen = 0;
    archive.ForEachFile([&](const std::string& path, uint32_t, uint32_t size) {
        std::string slashed = path;
        for (size_t i = 0; i < slashed.size(); ++i) {
            // Listed paths use backslashes, the map's keys slashes. A byte from 0x81 up starts a
            // two-byte character, and skipping its second byte keeps the 0x5C in \xC4\x5C from
            // being turned into a slash.
            if (static_cast<unsigned char>(slashed[i]) >= 0x81)
                ++i;
            else if (slashed[i] == '\\')
                slashed[i] = '/';
        }
        // This has to come before files[slashed], which would insert a missing key and change
        // files.size(). On failure it leaves only the callback, and seen then ends up short.
        ASSERT_TRUE(files.count(slashed)) << slashed;
        EXPECT_EQ(size, files[slashed].size());
        ++seen;
    });
    EXPECT_EQ(seen, files.size());
}

TEST_F(PackArchiveTest, WriterRefusesNamesThatDifferOnlyInCase) {
    std::vector<PackInputFile> input = {{"data/A.txt", {}}, {"data/a.TXT", {}}};
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(BuildPackArchive(input, &bytes, &error));
    EXPECT_NE(error.find("differ only in case"), std::string::npos);
    // An empty component between two slashes is refused as well.
    input = {{"x//y", {}}};
    EXPECT_FALSE(BuildPackArchive(input, &bytes, &error));
}

TEST_F(PackArchiveTest, RootWithoutFilesAndEmptyFoldersStillResolve) {
    // Only nested files: the root holds none, which the directory ranges must express.
    WriteArchive("game00.dat", {{"a/b/c.txt", "deep"}, {"z/y.txt", "zy"}});
    EXPECT_EQ(Load(GamePath("a\\b\\c.txt")), "deep");
    EXPECT_EQ(Load(GamePath("z\\y.txt")), "zy");
    // Folder "a" holds only folder "b", so a file two levels down must not be found one level up.
    EXPECT_EQ(Load(GamePath("a\\c.txt")), "<null>");
}

}  // namespace
