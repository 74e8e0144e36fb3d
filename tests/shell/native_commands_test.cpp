// The native commands and system functions, run from assembled scripts against the
// recording scene: results in the words, yields, what the scene is asked to do, the checks
// of script values used as indices and amplitudes, and the script formatter.
#include "shell/adventure/native_commands_format.h"

#include "adv_fixture.h"
#include "foundation/registry_settings.h"
#include "shell/adventure/native_commands_format_internal.h"
#include "shell/sound/music_player.h"

namespace {

// Scripts in these tests push their values and call `cmd number, count`, where count is the number
// of values pushed. The call leaves one value on the stack, which the following pop removes.
class NativeCommandsTest : public AdvTest {
  protected:
    // Runs one frame of a script made of the body, and returns whether it ran to its end.
    bool Run(const std::string& body) {
        // One frame is enough for a script that never waits. A result of false means that a
        // command yielded and the script is still loaded, so callers clear it before the next Run.
        EXPECT_TRUE(Start("cmd", ".label \"top\"\n" + body + "\n    end\n", "top"));
        Frame();
        return !ScriptRunning();
    }
};

TEST_F(NativeCommandsTest, ScreenAndViewSizesGoToTheirOutputWords) {
    EXPECT_FALSE(Run("push 0\n cmd 0, 1\n pop"));  // yields
    EXPECT_EQ(GetVar(9), 800);
    EXPECT_EQ(GetVar(10), 600);
    // Word 20 starts at 0 and ends at 800: the size is stored in the referenced word itself, not
    // in the word whose number it holds.
    ScriptVariables().Store(20, 0);
    CScript::Instance().ClearScript();
    // A reference names the word written.
    Run("push 0\n push g[20]\n cmd 0, 2\n pop");
    EXPECT_EQ(GetVar(20), 800);
    CScript::Instance().ClearScript();
    Settings().ScreenWidth = 1280;
    Settings().ScreenHeight = 720;
    // The view is computed from the settings, so it must be updated after they change. At 1280 by
    // 720 the 4:3 view is 720 * 4 / 3 = 960 wide, and (1280 - 960) / 2 = 160 is left at either
    // side.
    UpdateViewFromSettings();
    // Here plain numbers name the two output words, 21 for the width and 22 for the height.
    Run("push 1\n push 21\n push 22\n cmd 0, 3\n pop");
    EXPECT_EQ(GetVar(21), 960);
    EXPECT_EQ(GetVar(22), 720);
    EXPECT_EQ(Adv().ViewRect.left, 160);
}

TEST_F(NativeCommandsTest, RandomNumbersGoToTheWordAReferenceHolds) {
    ScriptVariables().Store(5, 25);  // word 5 names word 25
    // The limit of 1 leaves 0 as the one possible result, which makes a random command testable.
    // Word 5 keeps its 25 because it only says where the result goes.
    EXPECT_TRUE(Run("push 1\n push g[5]\n cmd 17, 2\n pop"));
    EXPECT_EQ(GetVar(25), 0);  // RandomBelow(1)
    EXPECT_EQ(GetVar(5), 25);
    // A value other than 0 is stored first, so the 0 found later shows that the command wrote word
    // 9. A limit of 0 gives 0 as well.
    ScriptVariables().Store(9, 77);
    EXPECT_TRUE(Run("push 0\n cmd 17, 1\n pop"));
    EXPECT_EQ(GetVar(9), 0);
}

TEST_F(NativeCommandsTest, BranchesAndTheirErrors) {
    // The block after the first jump is reached only through label "one", and it sets word 9 to 1.
    // Word 9 therefore tells whether a branch was taken; falling through goes straight to `done`.
    const std::string labels = R"(
    jump done
.label "one"
    push 1
    push g[9]
    set
    pop
    end
done:
)";
    ScriptVariables().Store(9, 0);
    // Index 0 with an empty first label goes on without a jump or a message.
    EXPECT_TRUE(Run("push 0\n push \"\"\n push \"one\"\n cmd 23, 3\n pop\n" + labels));
    EXPECT_EQ(GetVar(9), 0);
    EXPECT_FALSE(LogHas("Branch("));
    // Index 1 picks the second label, because labels are counted from 0 after the index value.
    EXPECT_TRUE(Run("push 1\n push \"\"\n push \"one\"\n cmd 23, 3\n pop\n" + labels));
    EXPECT_EQ(GetVar(9), 1);
    // Index 3 with two labels, and a negative index.
    EXPECT_TRUE(Run("push 3\n push \"a\"\n push \"b\"\n cmd 23, 3\n pop"));
    // The number in brackets is how many labels were given, the one at the end is the index. With
    // two labels the valid indices are 0 and 1.
    EXPECT_TRUE(LogHas("Branch(2): error no. (3)\r\n"));
    EXPECT_TRUE(Run("push -1\n push \"a\"\n cmd 23, 2\n pop"));
    EXPECT_TRUE(LogHas("Branch(1): error no. (-1)\r\n"));
    // The largest index guards the range check itself: adding 1 to it before comparing would
    // overflow, and a negative sum could pass as valid.
    EXPECT_TRUE(Run("push 2147483647\n push \"a\"\n cmd 23, 2\n pop"));
    EXPECT_TRUE(LogHas("Branch(1): error no. (2147483647)\r\n"));
}

TEST_F(NativeCommandsTest, FormattedTextShowsOnlyMatchingConversions) {
    // Command 35 formats and shows the text, and its count includes the format itself: one format
    // and two arguments make 3.
    Run("push \"%d %s\"\n push 5\n push \"abc\"\n cmd 35, 3\n pop\n cmd 2, 0\n pop");
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　5 abc"}));
    CScript::Instance().ClearScript();
    // The first script stopped waiting for the reader. Clearing the wait and setting the line
    // counter to -1 makes the next text open a new page, so PageTexts holds that text alone.
    Adv().readerWait = false;
    Adv().pageLineCounter = -1;
    // Without arguments the format is shown unchanged.
    Run("push \"100%s\"\n cmd 35, 1\n pop\n cmd 2, 0\n pop");
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　100%s"}));
}

TEST_F(NativeCommandsTest, TheFormatterChecksEveryConversion) {
    // Builds a value from raw parts. The payload is an unsigned 32-bit word whatever the kind, so
    // an integer is passed as its bits.
    auto value = [](uint32_t kind, uint32_t payload, const char* text = nullptr) {
        ScrValue v;
        v.Set(kind, payload, kind == kScrFloat ? kClassFloat : kClassInt);
        if (text) v.text = text;
        return v;
    };
    // As bits, -3 is 4294967293. The table expects that number from %u and -3 from %ld, so the
    // conversion decides how the payload is read.
    ScrValue five = value(kScrInt, 5), minus = value(kScrInt, static_cast<uint32_t>(-3));
    ScrValue text = value(kScrString, kNonePayload, "abc");
    ScrValue half;
    // 0.5 is exact in binary, so the expected digits do not depend on rounding.
    half.SetFloat(0.5f);
    // A conversion that cannot be carried out stays in the text as written, and the rest of the
    // format is still processed: "%d %d" with the single argument 5 gives "5 %d".
    struct Case {
        const char* format;
        std::vector<ScrValue*> args;
        std::string expected;
    } cases[] = {
        {"%d %s", {&five, &text}, "5 abc"},
        {"%s", {&five}, "%s"},  // a number where a text is wanted
        {"%d", {&text}, "%d"},  // a text where a number is wanted
        {"%x", {&half}, "%x"},  // a float where an integer is wanted
        {"%.2f|%5.1e", {&half, &half}, "0.50|5.0e-01"},
        {"%d", {&half}, "%d"},
        {"%f", {&five}, "%f"},
        {"%u %x %o %c", {&minus, &five, &five, &five}, "4294967293 5 5 \x05"},
        {"%ld %lld %hd", {&minus, &minus, &five}, "-3 -3 5"},  // lengths are ignored
        {"%n%d", {&five, &five}, "%n5"},                       // never written through
        {"%*d|%d", {&five, &five}, "%*d|5"},
        {"%p", {&five}, "%p"},
        {"%d %d", {&five}, "5 %d"},  // no argument left
        {"100%%", {}, "100%"},
        {"%-4d|", {&five}, "5   |"},
        // Flags that do not apply to the conversion, and a precision for %c, are dropped.
        {"%#s|%0s|%+s|% 3s", {&text, &text, &text, &text}, "abc|abc|abc|abc"},
        {"%+c|%0c|%#c|%-2c|%.3c", {&five, &five, &five, &five, &five}, "\x05|\x05|\x05|\x05 |\x05"},
        {"%#d|%+d|% d|%05d|%#i", {&five, &five, &five, &five, &five}, "5|+5| 5|00005|5"},
        {"%+u|% u|%#u|%+x|%#x|%#o|%08X",
         {&five, &five, &five, &five, &five, &five, &five},
         "5|5|5|5|0x5|05|00000005"},
        {"%#.0f|%+g|%--5.1f|", {&half, &half, &half}, "0.|+0.5|0.5  |"},
        {"%q", {}, "%q"},
        {"tail %", {}, "tail %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatScriptText(c.format, ScrArgs(c.args.data(), c.args.size())), c.expected);
    }
    // Sizes: the result stays within the limit, a huge width is refused.
    std::vector<ScrValue*> args{&text};
    // Single-byte text fills the limit up to its last place but one, hence the -1. The double-byte
    // case below ends one byte earlier.
    std::string long_format(10000, 'x');
    EXPECT_EQ(FormatScriptText(long_format.c_str(), ScrArgs(args.data(), 1)).size(),
              kScriptFormatMax - 1);
    EXPECT_EQ(FormatScriptText("%999999999d", ScrArgs(args.data(), 0)), "%999999999d");
    std::vector<ScrValue*> one{&five};
    // This time an argument is present, so the width alone is the reason for the refusal. 5000 is
    // refused and 4000 accepted, so the largest width lies between them.
    EXPECT_EQ(FormatScriptText("%5000d", ScrArgs(one.data(), 1)), "%5000d");
    EXPECT_EQ(FormatScriptText("%4000d", ScrArgs(one.data(), 1)).size(), 4000u);
    // A double-byte character is never cut in half.
    std::string wide;
    // 3000 characters make 6000 bytes, more than the limit. The odd byte that would still fit is
    // left unused, because it would be the first half of a character.
    for (int i = 0; i < 3000; ++i) wide += "\xD2\xBB";
    EXPECT_EQ(FormatScriptText(wide.c_str(), {}).size(), kScriptFormatMax - 2);
}

// Plain TEST, since building a conversion needs neither a script nor the scene.
TEST(ScriptConversionSpecTest, TheCLibraryGetsOnlyTheFlagsItDefines) {
    // glibc ignores most undefined flags, so the texts above cannot tell: the conversions can.
    struct Case {
        const char *flags, *width, *precision;
        char conversion;
        const char* spec;
    } cases[] = {
        {"#0+ -", "3", ".2", 's', "%-3.2s"},
        {"#0+ ", "", ".3", 'c', "%c"},
        {"-", "2", "", 'c', "%-2c"},
        {"#+ 0-", "5", ".2", 'd', "%+ 0-5.2d"},
        {"#+ 0", "", "", 'i', "%+ 0i"},
        {"#+ 0", "4", "", 'u', "%04u"},
        {"+ #0", "", "", 'x', "%#0x"},
        {"+#", "", "", 'o', "%#o"},
        {"+ #0-", "6", ".1", 'g', "%+ #0-6.1g"},
        {"--00##", "", "", 'f', "%-0#f"},  // each flag once
    };
    // The result is a percent sign, the flags that remain in the order given, then width,
    // precision and conversion. For "+ #0" with x, the plus and the space are dropped and "%#0x"
    // is left. For %c the precision goes too.
    for (const Case& c : cases)
        EXPECT_EQ(ScriptConversionSpec(c.flags, c.width, c.precision, c.conversion), c.spec)
            << c.flags << c.width << c.precision << c.conversion;
}

TEST_F(NativeCommandsTest, StandPicturesAndTheirCrossFade) {
    // A new stand cross-fades and yields.
    EXPECT_FALSE(Run("push \"girl\"\n push -1\n cmd 4, 2\n pop"));
    EXPECT_TRUE(scene_.Called("compose 0"));
    EXPECT_TRUE(scene_.Called("stand -1 girl"));
    EXPECT_TRUE(scene_.Called("fade 300"));
    CScript::Instance().ClearScript();
    // The test runs no further frames to finish the fade, so it is ended by hand before the next
    // request.
    Adv().fadesRunning = 0;
    // Called searches everything recorded so far. Without clearing the list, the first fade would
    // be found again.
    scene_.calls.clear();
    // Already shown: nothing else, and the script goes on.
    EXPECT_TRUE(Run("push \"girl\"\n cmd 4, 1\n pop"));
    EXPECT_FALSE(scene_.Called("fade 300"));
    EXPECT_FALSE(scene_.Called("stand 0 girl"));
    // In skip mode no fade; without effects a fade of 0 that still yields.
    scene_.calls.clear();
    Adv().skipMode = true;
    EXPECT_TRUE(Run("push \"boy\"\n cmd 4, 1\n pop"));
    EXPECT_FALSE(scene_.Called("fade 300"));
    // Skip mode is turned off again so that the disabled effects are the only reason for the
    // changed fade.
    Adv().skipMode = false;
    Settings().AdvEffectEnable = 0;
    EXPECT_FALSE(Run("push \"man\"\n cmd 4, 1\n pop"));
    EXPECT_TRUE(scene_.Called("fade 0"));
    CScript::Instance().ClearScript();
    // A picture that cannot be loaded goes on; command 31 never fades.
    scene_.stand_loads = false;
    scene_.calls.clear();
    EXPECT_TRUE(Run("push \"ghost\"\n cmd 4, 1\n pop"));
    EXPECT_FALSE(scene_.Called("fade 0"));
    scene_.stand_loads = true;
    scene_.calls.clear();
    EXPECT_TRUE(Run("push \"cat\"\n push -2\n cmd 31, 2\n pop"));
    EXPECT_TRUE(scene_.Called("stand -2 cat"));
    EXPECT_FALSE(scene_.Called("compose 0"));
}

TEST_F(NativeCommandsTest, BackgroundCommands) {
    EXPECT_TRUE(Run("push \"room\"\n cmd 3, 1\n pop"));
    // The whole list is compared, so the order counts: the cross-fade picture is composed while
    // the old stands and face are still shown, and the new background comes last.
    EXPECT_EQ(scene_.calls,
              (std::vector<std::string>{"compose 0", "clear stands", "face -", "background room"}));
    // Into the picture at a position; yields without a background.
    scene_.calls.clear();
    // With a position the picture goes into the existing background, so the third test of this
    // command needs one and yields when it is missing.
    EXPECT_TRUE(Run("push \"sun\"\n push 10\n push -20\n cmd 3, 3\n pop"));
    EXPECT_TRUE(scene_.Called("load sun 10,-20"));
    scene_.background = false;
    EXPECT_FALSE(Run("push \"sun\"\n push 10\n push 20\n cmd 3, 3\n pop"));
    CScript::Instance().ClearScript();
    // A colour fill (yields when no background can be made), a tint.
    scene_.calls.clear();
    // The script gives red, green, blue and alpha, while the colour word has alpha on top: 0x11,
    // 0x22, 0x33, 0x44 become 44112233.
    EXPECT_TRUE(Run("push 0x11\n push 0x22\n push 0x33\n push 0x44\n cmd 13, 4\n pop"));
    EXPECT_TRUE(scene_.Called("fill 44112233"));
    // The tint takes three values and sets alpha to FF itself.
    EXPECT_TRUE(Run("push 1\n push 2\n push 3\n cmd 36, 3\n pop"));
    EXPECT_TRUE(scene_.Called("colour FF010203"));
    scene_.background_loads = false;
    EXPECT_FALSE(Run("push 1\n push 2\n push 3\n push 4\n cmd 13, 4\n pop"));
    CScript::Instance().ClearScript();
    scene_.calls.clear();
    // Unlike the fill, a tint with no background to work on does nothing and lets the script go
    // on.
    EXPECT_TRUE(Run("push 1\n push 2\n push 3\n cmd 36, 3\n pop"));
    EXPECT_TRUE(scene_.calls.empty());
}

TEST_F(NativeCommandsTest, ShakesAreLimitedToSaneAmplitudes) {
    // The third value counts tenths: 5 gives a duration of 0.5.
    EXPECT_FALSE(Run("push 8\n push 4\n push 5\n cmd 25, 3\n pop"));
    EXPECT_EQ(Adv().shakeX, 8);
    EXPECT_EQ(Adv().shakeY, 4);
    EXPECT_DOUBLE_EQ(Adv().shakeDuration, 0.5);
    CScript::Instance().ClearScript();
    // Each axis is limited by itself, to 0 at the bottom and kMaxShakeAmplitude at the top. The
    // shake still runs with the corrected values, and each correction is logged.
    Run("push 2147483647\n push -5\n push 1\n cmd 25, 3\n pop");
    EXPECT_EQ(Adv().shakeX, kMaxShakeAmplitude);
    EXPECT_EQ(Adv().shakeY, 0);
    EXPECT_TRUE(LogHas("Shake: amplitude x 2147483647 out of range, 800 used."));
    EXPECT_TRUE(LogHas("Shake: amplitude y -5 out of range, 0 used."));
}

TEST_F(NativeCommandsTest, MarginFadesOnlyWithMargins) {
    EXPECT_FALSE(Run("push 1\n cmd 26, 1\n pop"));
    // At the default size the view fills the screen, so no timer is started, though the command
    // still yields.
    EXPECT_EQ(Adv().marginTimer, 0);
    CScript::Instance().ClearScript();
    // A 1280 by 720 screen leaves 160 beside the view at either side, which gives the command
    // something to fade.
    Settings().ScreenWidth = 1280;
    Settings().ScreenHeight = 720;
    UpdateViewFromSettings();
    Run("push 1\n cmd 26, 1\n pop");
    EXPECT_EQ(Adv().marginTimer, 1.0);
    EXPECT_EQ(Adv().marginDirection, 1);
}

TEST_F(NativeCommandsTest, BackgroundMotionSetsTheTransition) {
    scene_.background = true;
    // The placement gets values that differ from the defaults, so the checks of the from fields
    // below show that they were taken from the picture.
    scene_.placement.x = 5;
    scene_.placement.rotation = 0.25f;
    scene_.placement.alpha = 128;
    // The first value of each group selects what is set, and the groups build up one transition in
    // Adv(). Sub 0 comes last because it starts what the others have prepared.
    EXPECT_TRUE(Run(R"(
    push 2
    push 10
    push 20
    cmd 27, 3
    pop
    push 3
    push 90
    cmd 27, 2
    pop
    push 4
    push 1.5
    cmd 27, 2
    pop
    push 5
    push 999
    cmd 27, 2
    pop
    push 6
    push 3
    cmd 27, 2
    pop
    push 7
    push 2
    cmd 27, 2
    pop
    push 8
    push 1
    cmd 27, 2
    pop
    push 0
    push 0
    cmd 27, 2
    pop)"));
    const BaseTransition& t = Adv().transition;
    EXPECT_EQ(t.fromX, 5);
    // The move of 10, 20 is stored with its signs turned, as -10 and -20.
    EXPECT_EQ(t.toX, -10);
    EXPECT_EQ(t.toY, -20);
    EXPECT_FLOAT_EQ(t.fromRotation, 0.25f);
    // The script gives degrees and the transition holds radians: 90 becomes about 1.5708.
    EXPECT_FLOAT_EQ(t.toRotation, static_cast<float>(90 * 0.017453292));
    // A single scale value is used for both axes.
    EXPECT_EQ(t.toScaleX, 1.5f);
    EXPECT_EQ(t.toScaleY, 1.5f);
    EXPECT_EQ(t.fromAlpha, 128);
    // 999 is limited to 255, the largest alpha.
    EXPECT_EQ(t.toAlpha, 255);
    EXPECT_EQ(t.easing, 3);
    EXPECT_EQ(Adv().baseBlendMode, 2);
    EXPECT_TRUE(Adv().flattenAtEnd);
    EXPECT_TRUE(scene_.Called("whiten"));
    EXPECT_TRUE(scene_.Called("apply"));  // sub 0 with no duration applies at once
    CScript::Instance().ClearScript();
    // The pivot: the picture stays where it is.
    Run("push 1\n push 100\n push 50\n cmd 27, 3\n pop");
    // The pivot is added to the picture's position, 5 + 100. That toY is 50, and not -20 + 50 =
    // 30, shows that the target of the earlier move is not carried along.
    EXPECT_EQ(t.fromX, 105);
    EXPECT_EQ(t.toY, 50);
    // Without a background that can be made the command yields.
    CScript::Instance().ClearScript();
    scene_.background = false;
    scene_.background_loads = false;
    EXPECT_FALSE(Run("push 6\n push 1\n cmd 27, 2\n pop"));
}

TEST_F(NativeCommandsTest, SceneBackupAndRestore) {
    EXPECT_FALSE(Run("cmd 32, 0\n pop"));  // no background
    CScript::Instance().ClearScript();
    scene_.background = true;
    // Backup and restore run in one script without yielding. The restore uses the backup up, so a
    // second one has nothing to work with and yields.
    EXPECT_TRUE(Run("cmd 32, 0\n pop\n cmd 33, 0\n pop"));
    EXPECT_TRUE(scene_.Called("restore"));
    EXPECT_FALSE(Run("cmd 33, 0\n pop"));  // the backup is gone
}

TEST_F(NativeCommandsTest, MusicTrackWord) {
    EXPECT_TRUE(Run("push 3\n cmd 8, 1\n pop"));
    // Word 11 records the current track. A new request is compared with it, and stopping with
    // command 9 sets it back to 0.
    EXPECT_EQ(GetVar(11), 3);
    EXPECT_TRUE(Run("push 3\n push 1\n push 50\n cmd 8, 3\n pop"));  // the same track: nothing
    EXPECT_EQ(GetVar(11), 3);
    EXPECT_TRUE(Run("cmd 9, 0\n pop"));
    EXPECT_EQ(GetVar(11), 0);
}

TEST_F(NativeCommandsTest, RegistryValuesUnderMain) {
    EXPECT_TRUE(Run("push \"Seen\"\n push 42\n cmd 16, 2\n pop\n push \"Seen\"\n cmd 15, 1\n pop"));
    EXPECT_EQ(GetVar(9), 42);
    // Reading the value directly shows that it was stored under "Main", not just remembered by the
    // script side.
    EXPECT_EQ(RegReadDword("Main", "Seen"), 42u);
    EXPECT_TRUE(Run("push \"Missing\"\n cmd 15, 1\n pop"));
    // Word 9 still held 42, so the 0 shows that a missing value overwrites the old result.
    EXPECT_EQ(GetVar(9), 0);
}

TEST_F(NativeCommandsTest, SwitchesOfFunction8) {
    // Each group pushes the function number 8, a switch number and a value. The flags are read
    // after the last group, so a switch that disturbed another one would show. The 7 checks that a
    // value need not be 0 or 1.
    Run(R"(
    push 8
    push 0
    push 1
    cmd 0, 3
    pop
    push 8
    push 3
    push 1
    cmd 0, 3
    pop
    push 8
    push 4
    push 7
    cmd 0, 3
    pop
    push 8
    push 5
    push 1
    cmd 0, 3
    pop
    push 8
    push 99
    push 1
    cmd 0, 3
    pop)");
    EXPECT_TRUE(Adv().loadAllowed);
    EXPECT_FALSE(Adv().saveAllowed);
    EXPECT_TRUE(Adv().autoMode);
    EXPECT_TRUE(Adv().skipDisabled);
    EXPECT_TRUE(Adv().backlogFrozen);
}

TEST_F(NativeCommandsTest, CommandsOfPartsThatAreMissingFailHonestly) {
    // The 5 tells two kinds of failure apart: function 920 leaves word 9 alone, while a battle
    // that cannot start reports -1 in it.
    ScriptVariables().Store(9, 5);
    EXPECT_TRUE(Run("push 920\n cmd 0, 1\n pop"));  // no player data: word 9 stays
    EXPECT_EQ(GetVar(9), 5);
    EXPECT_TRUE(LogHas("Adventure: the player data is not available."));
    EXPECT_TRUE(Run("push 900\n push 2\n cmd 0, 2\n pop"));  // the battle cannot start
    EXPECT_EQ(GetVar(9), -1);
    EXPECT_TRUE(LogHas("Adventure: the battle is not available."));
    // Index 0 is the function number, so index 1 is the first parameter of the battle, which this
    // call leaves out.
    EXPECT_TRUE(Run("push 900\n cmd 0, 1\n pop"));
    EXPECT_TRUE(LogHas("Error: Script parameters are insufficient. (SP_BattleBegin index:1)"));
    // The calls for the backdrop, saving and the movie log a message and let the script run to its
    // end. The unknown command 40 further down is different: the script does not finish.
    EXPECT_TRUE(Run("push 11\n push \"field\"\n cmd 0, 2\n pop"));
    EXPECT_TRUE(LogHas("Adventure: the field backdrop is not available."));
    EXPECT_TRUE(Run("push \"save\"\n cmd 24, 1\n pop"));
    EXPECT_TRUE(LogHas("Adventure: saving is not available."));
    EXPECT_TRUE(Run("push \"m\"\n cmd 29, 1\n pop"));
    EXPECT_TRUE(LogHas("Adventure: movie playback is not available."));
    EXPECT_FALSE(Run("cmd 40, 0\n pop"));
    EXPECT_TRUE(LogHas("function: error. no(40)"));
}

TEST_F(NativeCommandsTest, SpecialParametersAreReadByKind) {
    int32_t stage = 0, mode = 0;
    bool test = false;
    // The link takes the place of the battle and records what it is given. Returning true reports
    // a started battle, so the script yields.
    Links().beginBattle = [&](int32_t s, int32_t m, bool t) {
        stage = s, mode = m, test = t;
        return true;
    };
    Adv().skipMode = true;
    EXPECT_FALSE(Run("push 900\n push 7.9\n push \"12\"\n push 1\n cmd 0, 4\n pop"));
    // Read as an integer, the bits of 7.9f would be 1090309325.
    EXPECT_EQ(stage, 7);  // truncated, not reinterpreted
    EXPECT_EQ(mode, 12);
    EXPECT_TRUE(test);
    EXPECT_FALSE(Adv().skipMode);
}

TEST_F(NativeCommandsTest, SaveTitles) {
    // The prefix is CP936 text, so it is converted before it is compared with the UTF-8 literals
    // of this source.
    EXPECT_EQ(platform::Cp936ToUtf8(SaveTitlePrefix(1, 1)), "苏月 NRML：");
    EXPECT_EQ(platform::Cp936ToUtf8(SaveTitlePrefix(4, 2)), "秦墨 HARD：");
    // The pairs lie just outside the tables, which cover kinds 1 to 4 and difficulties 0 to 2, and
    // far outside them. Both values must be checked before they index anything.
    for (auto [kind, difficulty] : {std::pair{0, 0}, {5, 0}, {1, 3}, {1, -1}, {-100000, 7}})
        EXPECT_STREQ(SaveTitlePrefix(kind, difficulty), "");
    std::string title;
    // The label may be null when the script gives none; the link records that as "-".
    Links().getScriptData = [&](const char* t, const char* label, int32_t) {
        title = platform::Cp936ToUtf8(t) + "|" + (label ? label : "-");
        return true;
    };
    // Words 12 and 13 supply kind and difficulty for the title, here 2 and 0. With 1000000 in word
    // 12 the prefix is empty, and the script's own title stands alone.
    ScriptVariables().Store(12, 2);
    ScriptVariables().Store(13, 0);
    EXPECT_TRUE(Run("push \"第一章\"\n push \"here\"\n cmd 24, 2\n pop"));
    EXPECT_EQ(title, "林风 EASY：第一章|here");
    ScriptVariables().Store(12, 1000000);
    EXPECT_TRUE(Run("push \"x\"\n cmd 24, 1\n pop"));
    EXPECT_EQ(title, "x|-");
}

TEST_F(NativeCommandsTest, SystemMessageBoxAndRestartRequest) {
    // "#0" in the text stands for word 9, so the 3 stored here appears in the box.
    ScriptVariables().Store(9, 3);
    EXPECT_FALSE(Run("push 54\n push \"第#0题\"\n push 0\n cmd 0, 3\n pop"));
    MenuWindow* box = GetFocusedMenu();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->flags & kMenuPassive);
    EXPECT_EQ(box->items[0]->text, Gb("第3题"));
    EXPECT_EQ(box->y, 300);
    CScript::Instance().ClearScript();
    // The script that opened the box was cleared, so the test removes the box itself before the
    // next function runs.
    DeleteMenuWindow(box);
    Run("push 53\n cmd 0, 1\n pop");
    EXPECT_TRUE(LogHas("Adventure: restarting is not available."));
}

}  // namespace
