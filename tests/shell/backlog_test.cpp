// The backlog in the adventure scene: every text shown becomes an entry with its speaker,
// face and voice; the reader pages back with the wheel or the keys, sees each entry in the
// backlog colours with its speaker and face, hears its voice again on the advance input,
// and comes back to the page on screen in the normal colours.
#include "shell/backlog/backlog.h"

#include <functional>

#include "adv_fixture.h"
#include "foundation/direct_sound.h"
#include "platform/audio/audio.h"
#include "shell/adventure/message_layout.h"
#include "shell/sound/voices.h"
#include "tools/sound/wave_writer.h"

namespace {

// Two pages: Su Yue's (face and voice, two texts) and one without a speaker or face.
constexpr char kTwoPages[] = R"(
.label "top"
    push "苏月"
    cmd 1, 1
    pop
    push "sy_smile"
    cmd 5, 1
    pop
    push "Sy0001"
    cmd 18, 1
    pop
    text "first one"
    text "first two"
    cmd 2, 0
    pop
    push "*"
    cmd 1, 1
    pop
    text "second"
    cmd 2, 0
    pop
    end
)";

class BacklogTest : public AdvTest {
  protected:
    void SetUp() override {
        AdvTest::SetUp();
        platform::SetAudioPulledOutput(true);
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
        const std::vector<int16_t> samples(4410, 8000);
        vorn_test::WriteGameFile(
            "voice/Sy0001.mp3",
            BuildWave(platform::MakePcmFormat(1, 44100, 16), SampleBytes(samples)));
        LoadVoiceSettings();
        SetVoiceSceneHooks({[] { return Adv().skipping; }, [] {}});
        SetVoiceStartedHook([this](const char* name) { voices_.push_back(name); });
        GetBacklog().Clear();
        InstallBacklog();
    }
    void TearDown() override {
        StopVoice();
        SetVoiceSceneHooks({});
        SetVoiceStartedHook({});
        GetBacklog().Clear();
        DirectSound_Destroy();
        AdvTest::TearDown();
    }
    // Runs both pages: the second is on screen, the reader waits.
    void RunBothPages() {
        ASSERT_TRUE(Start("chapter", kTwoPages, "top"));
        Frame();
        Frame(0.016, Advance());
        ASSERT_EQ(canvas_.PageTexts(), std::vector<std::string>{"\xE3\x80\x80second"});
        voices_.clear();
    }
    static AdvInputFrame Wheel(int32_t steps) {
        AdvInputFrame f;
        f.wheel = steps;
        return f;
    }
    // What the window shows: the texts of the page and whether all of it is drawn in the
    // backlog colours (or all in the normal ones).
    struct Shown {
        std::vector<std::string> texts;
        bool backlog_colours = false;
        bool normal_colours = false;
    };
    Shown Window() const {
        Shown s{canvas_.PageTexts(), true, true};
        for (const MessageDraw& d : canvas_.draws) {
            s.backlog_colours &=
                d.colour == kSpeakerBacklogColour || d.colour == kTextBacklogColour;
            s.normal_colours &= d.colour == kSpeakerColour || d.colour == kTextColour;
        }
        return s;
    }
    std::vector<std::string> voices_;
};

TEST_F(BacklogTest, EveryTextShownIsAnEntryWithItsSpeakerFaceAndVoice) {
    RunBothPages();
    const std::list<BacklogEntry>& e = GetBacklog().Entries();
    ASSERT_EQ(e.size(), 3u);
    auto it = e.begin();
    EXPECT_EQ(it->text, "second");
    EXPECT_EQ(it->face, "*");
    EXPECT_EQ(it->speaker, "");
    EXPECT_EQ(it->voice, "");  // the voice was forgotten at the reader wait
    ++it;
    EXPECT_EQ(it->text, "first two");
    EXPECT_EQ(it->face, "sy_smile");
    EXPECT_EQ(it->speaker, Gb("苏月"));
    EXPECT_EQ(it->voice, "Sy0001");
    EXPECT_EQ((++it)->text, "first one");
}

TEST_F(BacklogTest, PagingBackShowsOneEntryAtATimeAndForwardEndsTheView) {
    RunBothPages();
    struct Step {
        int32_t wheel;
        const char* shown;  // the text line, without its indent
        bool viewing;
        bool face;
    } steps[] = {
        {1, "first two", true, true},  // the newest entry is the page on screen
        {1, "first one", true, true},
        {1, "first one", true, true},  // the oldest: nothing more
        {-1, "first two", true, true},
        {-1, "second", false, false},  // back at the page: the view ends
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.wheel) + " " + s.shown);
        Frame(0.016, Wheel(s.wheel));
        const Shown w = Window();
        ASSERT_FALSE(w.texts.empty());
        EXPECT_EQ(w.texts.back(), std::string("\xE3\x80\x80") + s.shown);
        EXPECT_EQ(GetBacklog().Viewing(), s.viewing);
        EXPECT_EQ(s.viewing ? w.backlog_colours : w.normal_colours, true);
        EXPECT_EQ(scene_.HasFace(), s.face);
        if (s.viewing) {
            EXPECT_EQ(w.texts.front(), "苏月");  // the speaker line
        }
    }
    Frame(0.016, Wheel(-1));  // not viewing: forward does nothing
    EXPECT_FALSE(GetBacklog().Viewing());
    EXPECT_TRUE(Adv().readerWait);
}

TEST_F(BacklogTest, TheAdvanceInputReplaysTheViewedVoiceAndHideReturnsToThePage) {
    RunBothPages();
    Frame(0.016, Wheel(1));
    ASSERT_TRUE(GetBacklog().Viewing());
    Frame(0.016, Advance());
    EXPECT_EQ(voices_, std::vector<std::string>{"Sy0001"});
    EXPECT_TRUE(Adv().readerWait);  // the advance did not end the page
    Frame(0.016, Hide());
    EXPECT_FALSE(GetBacklog().Viewing());
    EXPECT_EQ(Window().texts.back(), "\xE3\x80\x80second");
    EXPECT_TRUE(Adv().windowVisible);
    // Not viewing, the replay takes the newest entry, which has no voice.
    GetBacklog().ReplayVoice();
    EXPECT_EQ(voices_.size(), 1u);
}

TEST_F(BacklogTest, AFrozenBacklogTakesNoEntriesAndDoesNotScroll) {
    RunBothPages();
    Adv().backlogFrozen = true;
    GetBacklog().Add("kept out");
    EXPECT_EQ(GetBacklog().Size(), 3u);
    Frame(0.016, Wheel(1));
    EXPECT_FALSE(GetBacklog().Viewing());
    Adv().backlogFrozen = false;
    // Nor does it scroll without a reader wait, with the window hidden or in auto mode.
    struct Case {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"window hidden", [] { Adv().windowVisible = false; }},
        {"no reader wait", [] { Adv().readerWait = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdventureState before = Adv();
        c.set();
        GetBacklog().ScrollBack();
        EXPECT_FALSE(GetBacklog().Viewing());
        Adv().windowVisible = before.windowVisible;
        Adv().readerWait = before.readerWait;
    }
    Adv().autoMode = true;
    GetBacklog().ScrollBack();
    EXPECT_FALSE(GetBacklog().Viewing());
}

TEST_F(BacklogTest, WithOneEntryThereIsNothingToPageBackTo) {
    ASSERT_TRUE(Start("one", ".label \"top\"\n text \"only\"\n cmd 2, 0\n pop\n end\n", "top"));
    Frame();
    Frame(0.016, Wheel(1));
    EXPECT_FALSE(GetBacklog().Viewing());
    GetBacklog().Clear();
    EXPECT_TRUE(GetBacklog().Empty());
}

TEST_F(BacklogTest, AnEntryWithRubyIsShownAgainWithItsReadings) {
    constexpr char kRubyPage[] = R"(
.label "top"
    text "{明日/あす}も"
    cmd 2, 0
    pop
    text "next"
    cmd 2, 0
    pop
    end
)";
    ASSERT_TRUE(Start("ruby", kRubyPage, "top"));
    Frame();
    Frame(0.016, Advance());
    Frame(0.016, Wheel(1));
    ASSERT_TRUE(GetBacklog().Viewing());
    EXPECT_EQ(Window().texts.back(), "\xE3\x80\x80明日も");
    std::vector<std::string> readings;
    for (const MessageDraw& d : canvas_.draws) {
        if (d.font != MessageFont::Ruby) continue;
        readings.push_back(platform::Cp936ToUtf8(d.text));
        EXPECT_EQ(d.colour, kTextBacklogColour);
    }
    EXPECT_EQ(readings, (std::vector<std::string>{"あ", "す"}));
}

}  // namespace
