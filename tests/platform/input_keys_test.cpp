/*
 * Checks the two-way mapping between SDL scancodes and one-byte key codes. The first test pins
 * individual pairs in both directions, since stored bindings hold these numbers and a renumbered
 * key would change their meaning. The second walks the code range to show that the directions
 * agree and that a code has a name exactly when it has a scancode.
 */
#include "platform/input/input_keys.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

namespace {

TEST(InputKeysTest, KeysTheGameNamesHaveTheirStoredCodes) {
    struct Case {
        SDL_Scancode scancode;
        uint8_t code;
    };
    // Codes the menus, the message window and the stored bindings rely on.
    const Case cases[] = {
        {SDL_SCANCODE_UP, 200},       {SDL_SCANCODE_DOWN, 208},   {SDL_SCANCODE_PAGEUP, 201},
        {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_RETURN, 28},  {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_ESCAPE, 1},     {SDL_SCANCODE_LEFT, 203},   {SDL_SCANCODE_RIGHT, 205},
        {SDL_SCANCODE_SPACE, 57},     {SDL_SCANCODE_Z, 44},       {SDL_SCANCODE_X, 45},
        {SDL_SCANCODE_C, 46},         {SDL_SCANCODE_LCTRL, 29},   {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_A, 30},         {SDL_SCANCODE_F1, 59},      {SDL_SCANCODE_F12, 88},
        {SDL_SCANCODE_KP_0, 82},      {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_LSHIFT, 42},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::KeyCodeFromScancode(c.scancode), c.code)
            << static_cast<int>(c.scancode);
        EXPECT_EQ(platform::ScancodeFromKeyCode(c.code), c.scancode);
    }
}

TEST(InputKeysTest, TheTableIsOneToOneAndNamed) {
    int mapped = 0;
    // Code 0 is left out because it is the answer for a scancode without a key, as the last checks
    // show.
    for (int code = 1; code < 256; ++code) {
        int scancode = platform::ScancodeFromKeyCode(static_cast<uint8_t>(code));
        if (!scancode) {
            EXPECT_STREQ(platform::KeyCodeName(static_cast<uint8_t>(code)), "") << code;
            continue;
        }
        ++mapped;
        EXPECT_EQ(platform::KeyCodeFromScancode(scancode), code);
        EXPECT_STRNE(platform::KeyCodeName(static_cast<uint8_t>(code)), "");
    }
    // Without a lower bound, an empty table would pass the loop above.
    EXPECT_GT(mapped, 100);
    EXPECT_EQ(platform::KeyCodeFromScancode(-1), 0);
    EXPECT_EQ(platform::KeyCodeFromScancode(SDL_NUM_SCANCODES), 0);
}

}  // namespace
