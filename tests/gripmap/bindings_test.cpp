// The stored forms of the bindings against hand-made bytes, reading back short, long and
// out-of-range values, the key-name table and the labels, and the stick preview.
#include "gripmap/bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/numeric_utils.h"
#include "gripmap/stick_preview.h"
#include "platform/input/input_keys.h"
#include "platform/text/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Key names and labels are held in CP936, while the literals in this source are UTF-8, so expected
// text is converted before it is compared.
std::string Gb(const char* utf8) {
    return platform::Utf8ToCp936(utf8);
}

// A binding is eight slots of four bytes, 32 in all. The key code 200 is stored as C8 00 00 00,
// and -1, a pad slot without a button, as four FF bytes.
TEST(BindingsTest, StoredLayoutsAreLittleEndianInt32sAndTheBinaryGuid) {
    const Bytes default_keys = {0xC8, 0, 0, 0, 0xD0, 0, 0, 0, 0xCB, 0, 0, 0, 0xCD, 0, 0, 0,
                                0x2C, 0, 0, 0, 0x2D, 0, 0, 0, 0x2E, 0, 0, 0, 0x39, 0, 0, 0};
    const BindingBytes keys = EncodeBinding(kDefaultKeyboardBinding);
    EXPECT_EQ(Bytes(keys.begin(), keys.end()), default_keys);

    const Bytes default_pad = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    1,    0,
                               0,    0,    2,    0,    0,    0,    3,    0,    0,    0};
    const BindingBytes pad = EncodeBinding(kDefaultPadBinding);
    EXPECT_EQ(Bytes(pad.begin(), pad.end()), default_pad);
    PadBinding high = kDefaultPadBinding;
    high[kSlotPause] = 127;
    // Byte 28 is the low byte of slot 7 (7 * 4), the one kSlotPause selects; 127 is the highest
    // button the reader accepts.
    EXPECT_EQ(EncodeBinding(high)[28], 0x7F);

    // Data1 0x6F1D2B61, Data2 0xD5A0, Data3 0x11CF, Data4 BF C7 44 45 53 54 00 0A.
    const Bytes guid_bytes = {0x61, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11,
                              0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x0A};
    // The first three fields are stored with their low byte first, so 61 2B 1D 6F reads as
    // 6F1D2B61, while the last eight bytes keep their order. The text is 32 digits, 4 hyphens and
    // 2 braces: 38 characters.
    const std::optional<platform::InputGuid> guid = ReadPadGuid(guid_bytes);
    ASSERT_TRUE(guid);
    EXPECT_EQ(GuidToString(*guid), "{6F1D2B61-D5A0-11CF-BFC7-44455354000A}");
    EXPECT_EQ(GuidToString(*guid).size(), 38u);
    EXPECT_TRUE(IsSameGuid(*guid, *ReadPadGuid(guid_bytes)));
    platform::InputGuid other = *guid;
    // Only the lowest bit of the last byte differs, so a comparison that stopped early would miss
    // it.
    other.bytes[15] ^= 1;
    EXPECT_FALSE(IsSameGuid(*guid, other));
    // Anything but exactly 16 bytes is refused; a longer value is not cut to fit.
    for (size_t size : {0u, 8u, 15u, 17u, 32u}) EXPECT_FALSE(ReadPadGuid(Bytes(size, 1))) << size;
}

TEST(BindingsTest, ReadingBackTakesWholeSlotsInRangeAndKeepsTheRest) {
    // Builds stored bytes from numbers. The cast to unsigned makes the shifts well defined for
    // negatives, so -1 becomes four FF bytes.
    auto le = [](std::initializer_list<int32_t> values) {
        Bytes out;
        for (int32_t v : values)
            for (int k = 0; k < 4; ++k)
                out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
        return out;
    };
    struct KeyCase {
        const char* what;
        Bytes bytes;
        KeyboardBinding expected;
        // The return value counts slots that were present but out of range. Slots missing from
        // short data keep their default and are not counted.
        int refused;
    };
    // A key code must lie in 0 to 255. In the out-of-range case 256, -1 and 0x7FFFFFFF are refused
    // and leave C8, D0 and CD in place, while 255 between them is still taken. Values after the
    // eighth slot are ignored.
    const KeyCase key_cases[] = {
        {"all eight",
         le({0x1E, 0x30, 0, 0x2E, 0x20, 0x12, 0x21, 0x22}),
         {0x1E, 0x30, 0, 0x2E, 0x20, 0x12, 0x21, 0x22},
         0},
        {"empty", {}, kDefaultKeyboardBinding, 0},
        {"two slots and a part",
         [&] {
             Bytes b = le({0x1E, 0x30});
             b.push_back(0x11);  // half a slot: not taken
             return b;
         }(),
         {0x1E, 0x30, 0xCB, 0xCD, 0x2C, 0x2D, 0x2E, 0x39},
         0},
        {"out of range",
         le({256, -1, 255, 0x7FFFFFFF}),
         {0xC8, 0xD0, 255, 0xCD, 0x2C, 0x2D, 0x2E, 0x39},
         3},
        {"longer than eight slots",
         le({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         {1, 2, 3, 4, 5, 6, 7, 8},
         0},
    };
    for (const KeyCase& c : key_cases) {
        // Starts from the defaults each time, since reading writes only the accepted slots and a
        // former case would otherwise show through.
        KeyboardBinding binding = kDefaultKeyboardBinding;
        EXPECT_EQ(ReadKeyboardBinding(c.bytes, &binding), c.refused) << c.what;
        EXPECT_EQ(binding, c.expected) << c.what;
    }
    struct PadCase {
        const char* what;
        Bytes bytes;
        PadBinding expected;
        int refused;
    };
    // Here -1 is valid and means no button, so the range is -1 to 127. 128, -2 and 0x40000000 are
    // refused, and slots 4 to 6 keep their defaults 0, 1 and 2.
    const PadCase pad_cases[] = {
        {"buttons and none",
         le({-1, -1, -1, -1, 127, -1, 9, 0}),
         {-1, -1, -1, -1, 127, -1, 9, 0},
         0},
        {"out of range",
         le({-1, -1, -1, -1, 128, -2, 0x40000000, 5}),
         {-1, -1, -1, -1, 0, 1, 2, 5},
         3},
        {"short", le({-1, -1, -1, -1, 7}), {-1, -1, -1, -1, 7, 1, 2, 3}, 0},
    };
    for (const PadCase& c : pad_cases) {
        PadBinding binding = kDefaultPadBinding;
        EXPECT_EQ(ReadPadBinding(c.bytes, &binding), c.refused) << c.what;
        EXPECT_EQ(binding, c.expected) << c.what;
    }
}

TEST(BindingsTest, TheKeyNameTableInItsOrder) {
    using namespace platform;
    const auto& table = KeyNameTable();
    ASSERT_EQ(table.size(), 95u);
    struct Row {
        size_t index;
        int32_t code;
        const char* name;
    };
    // The order of the table is part of what is checked, so rows are found by index. The last
    // entry, code 0, holds the name that the lookup also gives for codes the table does not know.
    // Two entries, 72 and 76, share the name "\\", so a name does not identify a key.
    const Row rows[] = {
        {0, kKey0, "0"},
        {1, kKey1, "1"},
        {9, kKey9, "9"},
        {10, kKeyA, "A"},
        {35, kKeyZ, "Z"},
        {36, kKeyF1, "F1"},
        {45, kKeyF10, "F10"},
        {46, kKeyF11, "F11"},
        {48, kKeyF13, "F13"},
        {50, kKeyF15, "F15"},
        {51, kKeyUp, "↑"},
        {52, kKeyDown, "↓"},
        {53, kKeyLeft, "←"},
        {54, kKeyRight, "→"},
        {55, kKeyLBracket, "["},
        {57, kKeyLControl, "左Ctrl"},
        {58, kKeyRControl, "右Ctrl"},
        {60, kKeyRShift, "右Shift"},
        {61, kKeyBack, "BackSpace"},
        {67, kKeyNext, "PageDown"},
        {68, kKeySpace, "Space"},
        {70, kKeyColon, ":"},
        {72, kKeyBackslash, "\\"},
        {76, kKeyYen, "\\"},
        {77, kKeyCircumflex, "^"},
        {78, kKeyAt, "@"},
        {79, kKeyNumpad0, "NUM  0"},
        {80, kKeyNumpad1, "NUM  1"},
        {88, kKeyNumpad9, "NUM  9"},
        {89, kKeyAdd, "NUM  +"},
        {93, kKeyDivide, "NUM  /"},
        {94, 0, "无"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(table[r.index].code, r.code) << r.index;
        EXPECT_EQ(table[r.index].name, Gb(r.name)) << r.index;
    }
    // Letters in the alphabet's order, with their own codes.
    const int32_t letters[] = {kKeyA, kKeyB, kKeyC, kKeyD, kKeyE, kKeyF, kKeyG, kKeyH, kKeyI,
                               kKeyJ, kKeyK, kKeyL, kKeyM, kKeyN, kKeyO, kKeyP, kKeyQ, kKeyR,
                               kKeyS, kKeyT, kKeyU, kKeyV, kKeyW, kKeyX, kKeyY, kKeyZ};
    for (size_t i = 0; i < 26; ++i) {
        EXPECT_EQ(table[10 + i].code, letters[i]);
        EXPECT_EQ(table[10 + i].name, std::string(1, static_cast<char>('A' + i)));
    }
    EXPECT_EQ(KeyNameFromScanCode(kKeyYen), Gb("\\"));
    EXPECT_EQ(KeyNameFromScanCode(kKeyCapital), Gb("无"));  // not in the table
    EXPECT_EQ(KeyNameFromScanCode(0), Gb("无"));
    EXPECT_EQ(KeyNameFromScanCode(-5), Gb("无"));
    EXPECT_EQ(ButtonLabel(-1), Gb("无"));
    // Buttons count from 0 but are labelled from 1, so 127 shows as 128.
    EXPECT_EQ(ButtonLabel(0), "1");
    EXPECT_EQ(ButtonLabel(127), "128");
}

TEST(StickPreviewTest, TheCrossFollowsTheStickWithinTheRange) {
    struct Case {
        int32_t min, max, x, y;
        int cx, cy;  // the cross's top-left corner
    };
    // The cross is 7 wide on a canvas of 64, which leaves 57 positions of travel. For x = 500 in
    // -1000 to 1000 that is 1500 * 57 / 2000 = 42.75, cut to 42; y = -500 gives 14.25, cut to 14.
    // An empty or reversed range takes the middle, 57 / 2 = 28.
    const Case cases[] = {
        {-1000, 1000, -1000, -1000, 0, 0}, {-1000, 1000, 1000, 1000, 57, 57},
        {-1000, 1000, 0, 0, 28, 28},       {-1000, 1000, 500, -500, 42, 14},
        {0, 0, 300, -300, 28, 28},  // a range without width: the middle
        {10, -10, 3, 3, 28, 28},
    };
    for (const Case& c : cases) {
        // Rectangles are left, top, right, bottom, with right and bottom exclusive: a background,
        // then a bar 7 wide and 1 high, then one 1 wide and 7 high, crossing at offset 3. The
        // background has to come first or it would cover the cross.
        const std::vector<platform::ui::CanvasRect> expected = {
            {0, 0, 64, 64, kStickBackground},
            {c.cx, c.cy + 3, c.cx + 7, c.cy + 4, kStickCross},
            {c.cx + 3, c.cy, c.cx + 4, c.cy + 7, kStickCross}};
        EXPECT_EQ(StickPreview(64, 64, c.min, c.max, c.x, c.y), expected) << c.x << "," << c.y;
    }
}

}  // namespace
