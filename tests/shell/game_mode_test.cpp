/*
 * Checks two pieces of global state, the mode with its stack of saved modes and the rolling buffer
 * of typed characters. Both outlive a test, so each test first empties the one it uses. For the
 * buffer that is done by CheckTypedWord with a null word, which matches nothing.
 */
#include "shell/modes/game_mode.h"

#include <gtest/gtest.h>

#include "shell/input/typed_key_buffer.h"

namespace {

TEST(GameModeTest, StackPushesAndPopsAtTheBack) {
    ResetGameMode();
    EXPECT_EQ(GameMode, kGameModeIdle);
    PushGameMode(kGameModeAdventure);  // the start script
    PushGameMode(kGameModeAdventure);  // a called script
    GameMode = kGameModeTitle;         // the title replaces the mode, it does not push
    PushGameMode(kGameModeAdventure);  // a script started from the title
    // A push saves the mode being left: 9 is idle, 1 the first adventure, 6 the title. The second
    // 1 was overwritten by the title and is not saved.
    EXPECT_EQ(GameModeStack, (std::deque<int>{9, 1, 6}));
    EXPECT_TRUE(PopGameMode());
    EXPECT_EQ(GameMode, kGameModeTitle);
    EXPECT_TRUE(PopGameMode());
    EXPECT_TRUE(PopGameMode());
    EXPECT_EQ(GameMode, kGameModeIdle);
    EXPECT_FALSE(PopGameMode()) << "an empty stack keeps the mode";
    EXPECT_EQ(GameMode, kGameModeIdle);
    PushGameMode(kGameModeBattle);
    ResetGameMode();
    EXPECT_EQ(GameMode, kGameModeIdle);
    EXPECT_TRUE(GameModeStack.empty());
}

TEST(TypedKeyBufferTest, KeepsTheLast79CharactersAndMatchesWordsOnceWithoutCase) {
    CheckTypedWord(nullptr);
    for (int i = 0; i < 100; ++i) AppendTypedKey(static_cast<char>('a' + i % 26));
    const std::string held = TypedKeys();
    ASSERT_EQ(held.size(), 79u);
    // Of 100 characters the oldest 21 fell out, so index 21 is now first.
    EXPECT_EQ(held.front(), 'a' + 21);
    EXPECT_EQ(held.back(), 'a' + 99 % 26);

    for (char c : std::string("hello MdYiLcBy")) AppendTypedKey(c);
    // Only the end of the buffer is compared, and a failed check leaves it intact for the next.
    EXPECT_FALSE(CheckTypedWord("hello"));
    EXPECT_TRUE(CheckTypedWord("mdyilcby"));
    EXPECT_STREQ(TypedKeys(), "") << "a match clears the buffer";
    EXPECT_FALSE(CheckTypedWord("mdyilcby")) << "until typed again";
    for (char c : std::string("MDYILCBY")) AppendTypedKey(c);
    EXPECT_TRUE(CheckTypedWord("mdyilcby"));

    for (char c : std::string("abc")) AppendTypedKey(c);
    EXPECT_FALSE(CheckTypedWord("xabc")) << "longer than what was typed";
    EXPECT_FALSE(CheckTypedWord(nullptr));
    EXPECT_STREQ(TypedKeys(), "");
}

}  // namespace
