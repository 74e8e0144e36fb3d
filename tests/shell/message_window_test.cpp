// The page logic of the message window: the speaker line, the page counters and the auto
// page time, the backlog colours, the face's shorter lines, a text texture that cannot be
// made, and the fade of the window planes.
#include <cstring>

#include "adv_fixture.h"

namespace {

class MessageWindowTest : public AdvTest {};

TEST_F(MessageWindowTest, TheAutoPageTimeCountsTheSpeakerAndEveryLine) {
    std::snprintf(Adv().speakerName, sizeof Adv().speakerName, "%s", Gb("苏小月").c_str());
    for (int i = 0; i < 3; ++i) RenderText(Gb("一二三四五六七八九十").c_str());
    EXPECT_EQ(Adv().pageLineCounter, 4);
    EXPECT_EQ(Adv().autoPageTime, 500 + 1000 + 50 * (6 + 22 + 22 + 22));
    EXPECT_EQ(canvas_.clears, 1);
    ASSERT_EQ(canvas_.draws.size(), 4u);
    EXPECT_EQ(canvas_.draws[0].colour, kSpeakerColour);
    EXPECT_EQ(canvas_.draws[3].y, 13 + 3 * 39);
}

TEST_F(MessageWindowTest, ASpeakerSetOnAPageWithLinesIsNotDrawnThere) {
    RenderText("a");
    std::snprintf(Adv().speakerName, sizeof Adv().speakerName, "B");
    RenderText("c");
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"　a", "　c"}));
    // The speaker command starts a new page, where the name is drawn.
    SetSpeakerName("B");
    RenderText("d");
    EXPECT_EQ(canvas_.PageTexts(), (std::vector<std::string>{"B", "　d"}));
    // "#0" names the speaker by word 9; "*" clears the name.
    ScriptVariables().Store(9, 12);
    SetSpeakerName("#0");
    EXPECT_STREQ(Adv().speakerName, "12");
    SetSpeakerName("*x");
    EXPECT_STREQ(Adv().speakerName, "");
    SetSpeakerName("#3");
    EXPECT_STREQ(Adv().speakerName, "");
    EXPECT_TRUE(LogHas("GetGlobalWord: error. no(3)"));
    // A name longer than the buffer is cut, not overrun.
    SetSpeakerName(std::string(200, 'n').c_str());
    EXPECT_EQ(std::strlen(Adv().speakerName), sizeof Adv().speakerName - 1);
    std::string wide = "nn";
    for (int i = 0; i < 40; ++i) wide += "\xD2\xBB";
    SetSpeakerName(wide.c_str());
    EXPECT_EQ(std::strlen(Adv().speakerName), 62u);  // never half a character
}

TEST_F(MessageWindowTest, BacklogColoursAndTheFace) {
    Links().backlogViewing = [] { return true; };
    scene_.face = true;
    SetSpeakerName("N");  // releases the face
    scene_.face = true;
    RenderText("t");
    ASSERT_EQ(canvas_.draws.size(), 2u);
    EXPECT_EQ(canvas_.draws[0].colour, kSpeakerBacklogColour);
    EXPECT_EQ(canvas_.draws[1].colour, kTextBacklogColour);
    EXPECT_EQ(canvas_.draws[1].x, 9 * 26);
}

TEST_F(MessageWindowTest, WithoutATextTextureTheTextIsCut) {
    canvas_.texture_fails = true;
    EXPECT_TRUE(RenderText(std::string(500, 'x').c_str()));
    EXPECT_TRUE(canvas_.all_draws.empty());
    EXPECT_EQ(Adv().pageLineCounter, -1);
    SetMessageCanvas(nullptr);
    EXPECT_TRUE(RenderText("y"));
    EXPECT_TRUE(ShowText("z"));
}

TEST_F(MessageWindowTest, ThePlanesFadeWithTheWindow) {
    EXPECT_EQ(MessagePlaneGrey(0), 0xFFFFFFFFu);
    EXPECT_EQ(MessagePlaneGrey(1), 0xFF000000u);
    EXPECT_EQ(MessagePlaneGrey(0.5), 0xFF808080u);
    EXPECT_FLOAT_EQ(MessagePlaneOffset(0, 1), -4);
    EXPECT_FLOAT_EQ(MessagePlaneOffset(2, 0.5), 2);
    EXPECT_EQ(MessageBackColour(0x80112233, 0), 0x80112233u);
    EXPECT_EQ(MessageBackColour(0x80112233, 1), 0x00112233u);
    EXPECT_EQ(MessageBackColour(0xFF112233, 0.5), 0x80112233u);
}

}  // namespace
