// The message text layout: line capacity with and without a face, the characters that may
// not begin a line, indentation, ruby placement, "#n" words, and that the layout always
// moves on through malformed or oversized markup.
#include "shell/adventure/message_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "platform/text/text.h"
#include "shell/script/game_variables.h"
#include "tests/support/test_env.h"

namespace {

std::string Gb(const char* utf8) {
    return platform::Utf8ToCp936(utf8);
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const MessageMetrics k800 = MessageMetrics::For(20, 600, 600);

MessageLineSetup LineSetup(bool face = false, int line = 0) {
    MessageLineSetup s;
    s.metrics = k800;
    s.face_shown = face;
    s.line = line;
    return s;
}

// Lays out a whole text and returns the texts of its lines.
std::vector<std::string> Lines(const std::string& text, bool face = false, bool ruby = true) {
    std::vector<std::string> lines;
    MessageCursor cursor;
    MessageLineSetup s = LineSetup(face);
    s.use_ruby = ruby;
    int guard = 0;
    while (cursor.position < text.size() && ++guard < 100) {
        MessageLine line = LayoutMessageLine(s, text, &cursor, false);
        lines.push_back(line.text);
        ++s.line;
    }
    EXPECT_LT(guard, 100) << "the layout did not move on";
    return lines;
}

class MessageLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        ScriptVariables().words().assign(16, 0);
    }
};

TEST_F(MessageLayoutTest, MetricsFollowTheScaledTextHeight) {
    EXPECT_EQ(k800.H, 26);
    EXPECT_EQ(k800.L, 39);
    EXPECT_EQ(k800.R, 10);
    EXPECT_EQ(k800.G, 175);
    // 1024 x 768: F = 25; 1280 x 720 has a margin below the view.
    const MessageMetrics m = MessageMetrics::For(25, 768, 768);
    EXPECT_EQ(m.H, 32);
    EXPECT_EQ(m.L, 48);
    EXPECT_EQ(m.R, 12);
    EXPECT_EQ(m.G, 216);
    EXPECT_EQ(MessageMetrics::For(24, 720, 700).G, 4 * 46 + 23 + 20);
}

TEST_F(MessageLayoutTest, LineCapacityWithAndWithoutAFace) {
    const std::string ichi = Gb("一");
    const std::string indent = Gb("　");
    struct Case {
        bool face;
        int chars_first_line;
    } cases[] = {{false, 25}, {true, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face ? "face" : "no face");
        const auto lines = Lines(Repeat(ichi, 60), c.face);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], indent + Repeat(ichi, c.chars_first_line));
        EXPECT_EQ(lines[1], indent + Repeat(ichi, c.chars_first_line));
        int total = 0;
        for (const std::string& l : lines) total += static_cast<int>(l.size() - indent.size()) / 2;
        EXPECT_EQ(total, 60);
    }
}

TEST_F(MessageLayoutTest, ABarredCharacterHangsOnAFullLine) {
    const std::string ichi = Gb("一"), maru = Gb("。"), close = Gb("」"), indent = Gb("　");
    struct Case {
        bool face;
        int fill;
    } cases[] = {{false, 25}, {true, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face ? "face" : "no face");
        // "。" after a full line is still appended as the line's last character.
        auto lines = Lines(Repeat(ichi, c.fill) + maru + ichi, c.face);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], indent + Repeat(ichi, c.fill) + maru);
        EXPECT_EQ(lines[1], indent + ichi);
        // "。」": both are barred, so neither hangs; both begin the next line.
        lines = Lines(Repeat(ichi, c.fill) + maru + close, c.face);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], indent + Repeat(ichi, c.fill));
        EXPECT_EQ(lines[1], indent + maru + close);
        // An ordinary character never hangs.
        lines = Lines(Repeat(ichi, c.fill + 1), c.face);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], indent + ichi);
    }
}

TEST_F(MessageLayoutTest, OpeningCharactersAreNotIndentedOnEveryLine) {
    const std::string ichi = Gb("一"), open = Gb("「"), indent = Gb("　");
    // The second line starts with "「" again: it is tested by its own first character.
    const auto lines = Lines(open + Repeat(ichi, 25) + open + ichi);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], open + Repeat(ichi, 25));
    EXPECT_EQ(lines[1], open + ichi);
    EXPECT_EQ(Lines("abc")[0], indent + "abc");
}

TEST_F(MessageLayoutTest, TextLinePositionsAndColours) {
    MessageCursor cursor;
    MessageLineSetup s = LineSetup(false, 2);
    MessageLine line = LayoutMessageLine(s, Gb("你好"), &cursor, false);
    ASSERT_EQ(line.draws.size(), 1u);
    EXPECT_EQ(line.draws[0],
              (MessageDraw{kTextColour, Gb("　你好"), 26, 13 + 2 * 39, MessageFont::Text}));
    EXPECT_EQ(line.bytes, 6);
    EXPECT_EQ(cursor.position, Gb("你好").size() + 1);  // past the terminator

    cursor = {};
    s = LineSetup(true, 0);
    s.backlog_viewing = true;
    line = LayoutMessageLine(s, "x", &cursor, false);
    EXPECT_EQ(line.draws[0].x, 9 * 26);
    EXPECT_EQ(line.draws[0].colour, kTextBacklogColour);
}

TEST_F(MessageLayoutTest, SpeakerLineTakesTheNameAndNothingOfTheText) {
    MessageCursor cursor;
    cursor.position = 3;
    MessageLineSetup s = LineSetup();
    MessageLine line = LayoutMessageLine(s, Gb("苏月"), &cursor, true);
    ASSERT_EQ(line.draws.size(), 1u);
    EXPECT_EQ(line.draws[0],
              (MessageDraw{kSpeakerColour, Gb("苏月"), 26 + 13, 13, MessageFont::Text}));
    EXPECT_EQ(cursor.position, 3u);
    s.backlog_viewing = true;
    EXPECT_EQ(LayoutMessageLine(s, "a", &cursor, true).draws[0].colour, kSpeakerBacklogColour);
}

TEST_F(MessageLayoutTest, RubyIsPlacedOverItsBase) {
    // Base "明日" (4 bytes) after the indent (lb = 2): the reading goes on the ruby line
    // y - R - 1 = 2.
    struct Case {
        const char* text;
        std::vector<int> xs;  // one per reading character
    } cases[] = {
        // Reading of 2 characters (4 bytes) is narrower than the base: spread evenly,
        // x + lb H / 2 + (bb H / 2 (k + 1)) / rb - R / 2 with k = 0, 2.
        {"{明日/あす}", {26 + 26 + 52 * 1 / 4 - 5, 26 + 26 + 52 * 3 / 4 - 5}},
        // Reading of 6 characters (12 bytes, 60 px) is wider than the base (52 px):
        // centred, x + lb H / 2 + (bb H / 2) / 2 + k R / 2 - (rb R / 2) / 2.
        {"{明日/あしたのあさ}",
         {26 + 26 + 26 + 0 - 30, 26 + 26 + 26 + 10 - 30, 26 + 26 + 26 + 20 - 30,
          26 + 26 + 26 + 30 - 30, 26 + 26 + 26 + 40 - 30, 26 + 26 + 26 + 50 - 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MessageCursor cursor;
        const std::string text = Gb(c.text);
        MessageLine line = LayoutMessageLine(LineSetup(), text, &cursor, false);
        ASSERT_EQ(line.draws.size(), c.xs.size() + 1);
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_EQ(line.draws[i].x, c.xs[i]) << i;
            EXPECT_EQ(line.draws[i].y, 13 - 10 - 1);
            EXPECT_EQ(line.draws[i].font, MessageFont::Ruby);
            EXPECT_EQ(line.draws[i].text.size(), 2u);
        }
        EXPECT_EQ(line.text, Gb("　明日"));
        EXPECT_EQ(cursor.position, text.size() + 1);
    }
}

TEST_F(MessageLayoutTest, RubyCanBeSwitchedOffAndEmptyReadingsDrawNothing) {
    EXPECT_EQ(Lines(Gb("{明日/あす}です"), false, false),
              std::vector<std::string>{Gb("　明日です")});
    MessageCursor cursor;
    MessageLine line = LayoutMessageLine(LineSetup(), Gb("{明日/}"), &cursor, false);
    EXPECT_EQ(line.draws.size(), 1u);
    EXPECT_EQ(line.text, Gb("　明日"));
}

TEST_F(MessageLayoutTest, ARubyGroupThatDoesNotFitMovesWholeToTheNextLine) {
    const std::string ichi = Gb("一"), indent = Gb("　");
    // 24 characters leave 2 bytes before the last double-byte place: a 2-character base
    // needs 4.
    const auto lines = Lines(Repeat(ichi, 24) + Gb("{明日/あす}"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], indent + Repeat(ichi, 24));
    EXPECT_EQ(lines[1], indent + Gb("明日"));
}

TEST_F(MessageLayoutTest, ABaseLongerThanALineIsWrittenWithoutItsReading) {
    const std::string ichi = Gb("一"), indent = Gb("　");
    const std::string text = "{" + Repeat(ichi, 40) + "/" + Gb("よみ") + "}" + Gb("終");
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], indent + Repeat(ichi, 25));
    EXPECT_EQ(lines[1], indent + Repeat(ichi, 15) + Gb("終"));
    // Later in a text the group first moves to a line of its own, then is handled the same.
    const auto later = Lines(Repeat(ichi, 30) + text);
    ASSERT_EQ(later.size(), 4u);
    EXPECT_EQ(later[1], indent + Repeat(ichi, 5));
    EXPECT_EQ(later[2], indent + Repeat(ichi, 25));
    EXPECT_EQ(later[3], indent + Repeat(ichi, 15) + Gb("終"));
}

TEST_F(MessageLayoutTest, MalformedMarkupIsWrittenAsItStands) {
    const std::string indent = Gb("　");
    EXPECT_EQ(Lines("{abc")[0], indent + "{abc");
    EXPECT_EQ(Lines("a{b/c")[0], indent + "a{b/c");
    EXPECT_EQ(Lines("ab{")[0], indent + "ab{");
    // A trail byte that reads as "{" (0x7B) belongs to its double-byte character.
    EXPECT_EQ(Lines("\x81\x7B/x}")[0], indent + "\x81\x7B/x}");
}

TEST_F(MessageLayoutTest, WordsInALine) {
    ScriptVariables().Store(9, 42);
    EXPECT_EQ(Lines("a#0b")[0], Gb("　") + "a42b");
    // A "#" at the very end has no number to read: nothing is read past it.
    MessageCursor cursor;
    MessageLine line = LayoutMessageLine(LineSetup(), "ab#", &cursor, false);
    EXPECT_EQ(line.text, Gb("　") + "ab");
    EXPECT_EQ(cursor.position, 4u);
    // Another number logs and writes nothing.
    EXPECT_EQ(Lines("a#5b")[0], Gb("　") + "ab");
    EXPECT_NE(vorn_test::ReadLog().find("GetGlobalWord: error. no(5)"), std::string::npos);
}

TEST_F(MessageLayoutTest, AWordThatWouldFillTheLineMovesToTheNext) {
    ScriptVariables().Store(9, 1234);
    const std::string ichi = Gb("一"), indent = Gb("　");
    // 23 characters: 48 bytes, + 4 bytes = 52 reaches the limit.
    const auto lines = Lines(Repeat(ichi, 23) + "#0");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], indent + Repeat(ichi, 23));
    EXPECT_EQ(lines[1], indent + "1234");
}

TEST_F(MessageLayoutTest, GlobalWords) {
    ScriptVariables().Store(9, -7);
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"#0", "-7"},  {"a#b", "a-7b"},    {"x#00y", "x-7y"}, {"#", "-7"},
        {"#12z", "z"}, {"plain", "plain"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(GetGlobalWord(c.text), c.expected) << c.text;
    EXPECT_NE(vorn_test::ReadLog().find("GetGlobalWord: error. no(12)"), std::string::npos);
    EXPECT_STREQ(GetGlobalWord(nullptr), "");
    EXPECT_STREQ(FormatGlobalWord(0), "-7");
    EXPECT_STREQ(FormatGlobalWord(3), "");
    // Far beyond any fixed buffer, and with numbers too long for an int.
    const std::string long_text = std::string(1000, 'a') + "#0" + std::string(1000, 'b');
    EXPECT_EQ(std::string(GetGlobalWord(long_text.c_str())),
              std::string(1000, 'a') + "-7" + std::string(1000, 'b'));
    EXPECT_STREQ(GetGlobalWord("#99999999999999999999"), "");
}

TEST_F(MessageLayoutTest, FontMarkupIsEscaped) {
    EXPECT_EQ(EscapeFontMarkup("[ff0000]red"), "\\[ff0000]red");
    EXPECT_EQ(EscapeFontMarkup("a\\b"), "a\\\\b");
    // "\x95\x5C" and "\x81\x5B" are characters whose trail bytes read as "\" and "[".
    EXPECT_EQ(EscapeFontMarkup("\x95\x5C\x81\x5B"), "\x95\x5C\x81\x5B");
}

TEST_F(MessageLayoutTest, CharacterSets) {
    const std::string open = Gb("　‘〈《『【〔「（［｛“");
    for (size_t i = 0; i < open.size(); i += 2) EXPECT_TRUE(IsOpeningChar(open, i)) << i;
    const std::string barred =
        Gb("’”′″、。々〉》」』】〕ぁぃぅぇぉっゃゅょゎ゛゜ゝゞァィゥェォッャュョヮヵヶ·ーヽヾ！％）"
           "，．：；？］｝‥");
    for (size_t i = 0; i < barred.size(); i += 2) EXPECT_TRUE(IsBarredLineStart(barred, i)) << i;
    EXPECT_FALSE(IsBarredLineStart(Gb("一"), 0));
    EXPECT_FALSE(IsOpeningChar(Gb("一"), 0));
    EXPECT_FALSE(IsBarredLineStart(",", 0));
}

}  // namespace
