/*
 * Checks how resource names become full paths with backslashes under the program directory.
 * GetFileName picks the folder, name pattern and extension from the kind and returns text from a
 * shared ring of buffers, while the CreateFileName calls fill a buffer of the caller. Some kinds
 * give the empty text when the file is missing, and pictures choose their extension by which file
 * exists, loose or in an archive. The remaining tests cover dot steps, names that would lead out
 * of the program directory, bad arguments and results too long for the buffer.
 */
#include "foundation/resource_paths.h"

#include <cstring>
#include <string>

#include "foundation_fixture.h"

namespace {

class ResourcePathsTest : public FoundationTest {
  protected:
    // Ends with a backslash, so expected paths can be appended directly.
    std::string Dir() const { return GetProgramDirectory(); }
};

TEST_F(ResourcePathsTest, ProgramDirectoryIsTheGameTreeWithTrailingBackslash) {
    EXPECT_EQ(Dir(), vorn_test::GamePath(""));
    EXPECT_EQ(Dir().back(), '\\');
    // An empty raw name gives the directory itself.
    EXPECT_EQ(GetFileName(PathKind::Raw, ""), Dir());
}

TEST_F(ResourcePathsTest, KindsBuildTheirFolderPatternAndExtension) {
    struct Case {
        PathKind kind;
        const char* name;
        const char* expected;  // relative to the program directory
    };
    // An extension in the name wins over the default of the kind, as with v001.wav, and Data adds
    // none of its own. The way and plane suffixes go between name and extension. An empty name
    // gives just the folder. Dot steps are resolved after the folder is added, so a\..\b ends as
    // script\b.scr. No case creates its file, so these kinds do not need one.
    const Case cases[] = {
        {PathKind::Script, "start", "script\\start.scr"},
        {PathKind::Data, "tiName.dat", "data\\tiName.dat"},
        {PathKind::Data, "table", "data\\table"},
        {PathKind::Sprite, "mascot", "sprite\\mascot.qma"},
        {PathKind::Sprite, "", "sprite\\"},
        {PathKind::Sound, "se001", "sound\\se001.wav"},
        {PathKind::Voice, "v001", "voice\\v001.mp3"},
        {PathKind::Voice, "v001.wav", "voice\\v001.wav"},
        {PathKind::FieldMesh, "f1", "mesh\\map\\f1.x"},
        {PathKind::FieldWayMesh, "f1", "mesh\\map\\f1way.x"},
        {PathKind::FieldPlaneMesh, "f1", "mesh\\map\\f1plane.x"},
        {PathKind::ObjectMesh, "o", "mesh\\obj\\o.x"},
        {PathKind::EnemyMesh, "e", "mesh\\enemy\\e.x"},
        {PathKind::EffectImage, "fx", "bmp\\effect\\fx.png"},
        {PathKind::ImageJpeg, "bg", "bmp\\bg.jpg"},
        {PathKind::BmdMesh, "m", "mesh\\bmd\\m.bmd"},
        {PathKind::Script, "chapter/one", "script\\chapter\\one.scr"},
        {PathKind::Script, "a\\..\\b", "script\\b.scr"},
        {PathKind::Script, ".\\c", "script\\c.scr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileName(c.kind, c.name), Dir() + c.expected) << c.expected;
    }
}

TEST_F(ResourcePathsTest, MustExistKindsGiveTheEmptyTextForMissingFiles) {
    {
        vorn_test::DebugCapture capture;
        // The number is written with two digits, so 5 becomes bgm05a.wav. The failure is the empty
        // text and not null.
        EXPECT_STREQ(GetFileName(PathKind::Music, 5), "");
        EXPECT_EQ(capture.text(),
                  "CreateFileName: This pass does not exist. " + Dir() + "music\\bgm05a.wav\r\n");
    }
    vorn_test::WriteGameFile("music/bgm05a.wav", "RIFF");
    EXPECT_EQ(GetFileName(PathKind::Music, 5), Dir() + "music\\bgm05a.wav");

    {
        vorn_test::DebugCapture capture;
        EXPECT_STREQ(GetFileName(PathKind::Archive, 7), "");
        EXPECT_EQ(capture.text(), "");  // a missing archive number is normal
    }
    // An empty file is enough, since only its existence counts.
    vorn_test::WriteGameFile("game07.dat", "");
    EXPECT_EQ(GetFileName(PathKind::Archive, 7), Dir() + "game07.dat");
}

TEST_F(ResourcePathsTest, WritersGetTheSlotPathBeforeTheSlotExists) {
    // Slot 3 has no file yet, so the reading call gives nothing; a writer needs the name all the
    // same and asks through the call below.
    EXPECT_STREQ(GetFileName(PathKind::Save, 3), "");
    char buffer[kPathMax];
    CreateFileNameForWrite(buffer, kPathMax, PathKind::Save, 3);
    EXPECT_EQ(std::string(buffer), Dir() + "save\\save03.dat");
}

TEST_F(ResourcePathsTest, PicturesFallBackFromPngToJpeg) {
    EXPECT_EQ(GetFileName(PathKind::Image, "bg"), Dir() + "bmp\\bg.jpg");  // neither exists
    vorn_test::WriteGameFile("bmp/bg.png", "png");
    EXPECT_EQ(GetFileName(PathKind::Image, "bg"), Dir() + "bmp\\bg.png");
    // bg.png exists by now, but a name with its own extension is taken as it stands.
    EXPECT_EQ(GetFileName(PathKind::Image, "bg.bmp"), Dir() + "bmp\\bg.bmp");

    // No loose file is written here, so finding the png shows that archive entries count as
    // existing.
    WriteArchive("game00.dat", {{"bmp/packed.png", "png"}});
    EXPECT_EQ(GetFileName(PathKind::Image, "packed"), Dir() + "bmp\\packed.png");
}

TEST_F(ResourcePathsTest, SlashesBecomeBackslashesAndAbsoluteNamesStayAbsolute) {
    EXPECT_EQ(NormalizePathSlashes("a/b\\c/d"), "a\\b\\c\\d");
    // A name with a scheme keeps its slashes, and a null name gives the empty text.
    EXPECT_EQ(NormalizePathSlashes("http://host/x"), "http://host/x");
    EXPECT_EQ(NormalizePathSlashes(nullptr), "");
    vorn_test::WriteFile(vorn_test::ScratchDir() + "abs.txt", "x");
    const std::string absolute = vorn_test::ScratchDir() + "abs.txt";
    std::string expected = absolute;
    for (char& c : expected)
        if (c == '/') c = '\\';
    // The program directory is not put in front; only the slashes change.
    EXPECT_EQ(GetFileName(PathKind::Raw, absolute.c_str()), expected);
}

TEST_F(ResourcePathsTest, DataNamesCannotLeaveTheProgramDirectory) {
    vorn_test::DebugCapture capture;
    // The first step up cancels the script folder and the second would leave the program
    // directory, so the result is the empty text.
    EXPECT_STREQ(GetFileName(PathKind::Script, "..\\..\\secret"), "");
    EXPECT_STREQ(GetFileName(PathKind::Sound, "../../../etc/passwd"), "");
    EXPECT_NE(capture.text().find("refused a path that leaves the program directory"),
              std::string::npos);
}

TEST_F(ResourcePathsTest, UnknownKindsAndBadBuffersFail) {
    // GetFileName answers a value that is no kind with the empty text, while the calls below
    // answer a missing or zero-sized buffer with null.
    EXPECT_STREQ(GetFileName(static_cast<PathKind>(19), "x"), "");
    EXPECT_STREQ(GetFileName(static_cast<PathKind>(-1), "x"), "");
    char buffer[8];
    EXPECT_EQ(CreateFileNameF(nullptr, 10, PathKind::Data, "x"), nullptr);
    EXPECT_EQ(CreateFileNameF(buffer, 0, PathKind::Data, "x"), nullptr);
    EXPECT_EQ(MakeAbsolutePath("x", buffer, 0), nullptr);
    EXPECT_EQ(BuildResourcePath(0, "x", buffer, ".x"), nullptr);
}

TEST_F(ResourcePathsTest, OverlongResultsAreCutInsideTheBuffer) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    char guard[8];
    std::memset(guard, '#', sizeof guard);
    // The call is told 12 of the 16 bytes, so it may write 11 characters and the terminator at
    // index 11. Index 12 must still hold the fill character.
    CreateFileNameF(buffer, 12, PathKind::Script, "start");
    EXPECT_EQ(std::strlen(buffer), 11u);
    EXPECT_EQ(buffer[12], '#');
    const std::string long_name(1000, 'n');
    EXPECT_EQ(std::strlen(GetFileName(PathKind::Script, long_name.c_str())),
              static_cast<size_t>(kPathMax - 1));
}

TEST_F(ResourcePathsTest, TheRingHoldsThirtyTwoPaths) {
    const char* first = GetFileName(PathKind::Data, "a");
    // With the first call this makes 32 paths, and the first one must still be intact.
    for (int i = 0; i < 31; ++i) GetFileName(PathKind::Data, "b");
    EXPECT_STREQ(first, (Dir() + "data\\a").c_str());
    // Compares addresses, not texts: the 33rd path lands in the buffer of the first. A caller that
    // keeps a path across many calls has to copy it.
    EXPECT_EQ(GetFileName(PathKind::Data, "c"), first);
}

TEST_F(ResourcePathsTest, CombinePathsResolvesDotSteps) {
    char out[kPathMax];
    struct Case {
        const char* first;
        const char* second;
        const char* expected;
    };
    // A step up removes the last folder, so \a\b with ..\c gives \a\c, and surplus steps stop at
    // the root. A second part that begins with a backslash replaces the first part. A closing
    // slash is kept.
    const Case cases[] = {
        {"\\a\\b\\", "c", "\\a\\b\\c"},      {"\\a\\b", "..\\c", "\\a\\c"},
        {"\\a", "..\\..\\..\\c", "\\c"},     {"\\a\\b", "\\x\\y", "\\x\\y"},
        {"\\a/b", "c/d/", "\\a\\b\\c\\d\\"}, {"", "rel\\.\\x", "rel\\x"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CombinePaths(out, c.first, c.second), c.expected);
}

}  // namespace
