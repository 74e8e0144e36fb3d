// The action map bound from the settings as the set-up program writes them (its own encoder
// and defaults), from "BtKeyConfig.dat" for the devices without a value, the sizes that count
// as missing, codes out of range, and the buttons read through the map.
#include "battle/stage/action_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "battle/stage/battle_records.h"
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/numeric_utils.h"
#include "foundation/registry_settings.h"
#include "gripmap/bindings.h"  // the writer of the values the map reads
#include "platform/input/input_feed.h"
#include "platform/input/input_keys.h"
#include "platform/system/registry.h"
#include "tests/support/test_env.h"
#include "tools/qdb/qdb_writer.h"

namespace {

using namespace platform;  // key codes

using Bytes = std::vector<uint8_t>;
// (device, code) of each binding of a button.
using Bound = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t K = kInputKeyboard, P = kInputPad;

// Goes through the encoder of the set-up program, so a change of its format shows up in these
// tests; the copy into a vector lets a test make the value too long or too short.
Bytes Encoded(const std::array<int32_t, kBindingSlotCount>& binding) {
    const BindingBytes bytes = EncodeBinding(binding);
    return Bytes(bytes.begin(), bytes.end());
}

// A failed ASSERT leaves only this helper, not the test that called it; the test then goes on with
// the failure recorded.
void Store(const std::string& name, const Bytes& bytes) {
    ASSERT_EQ(RegWriteValue(kCustomSubkey, name.c_str(), kRegBinary, bytes.data(),
                            static_cast<uint32_t>(bytes.size())),
              1);
}

// Each row becomes 12 bytes: button, device and code, each with its low byte first, so code 300 is
// stored as 2C 01 00 00. The cast to unsigned keeps the shifts well defined for codes such as -1.
void WriteKeyConfig(std::initializer_list<KeyConfigRecord> rows) {
    QdbFile file;
    for (const KeyConfigRecord& row : rows)
        for (int32_t v : {row.button, row.device, row.code})
            for (int i = 0; i < 4; ++i)
                file.payload.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    const Bytes bytes = WriteQdb(file);
    vorn_test::WriteGameFile("data\\BtKeyConfig.dat", std::string(bytes.begin(), bytes.end()));
}

// Keeps the order of the bindings, so the comparisons also check which device comes first.
Bound BoundTo(const ActionMap& map, int32_t button) {
    Bound bound;
    for (const InputBinding& b : map.Bindings(button)) bound.emplace_back(b.device, b.code);
    return bound;
}

// Every test starts with empty settings, an empty game directory, a fresh log state and a new
// application. The members are public because the set-up functions in the case tables reach them
// through a reference to this class.
class ActionMapTest : public ::testing::Test {
  public:
    void SetUp() override {
        std::filesystem::remove_all(platform::SettingsDirectory());
        vorn_test::ClearGameDir();
        ResetLogState();
        // Fatal, since the pointer fetched next is used by nearly every test.
        ASSERT_EQ(DIApplication_Create(nullptr), kInputOk);
        di = GetDIApplication();
    }
    void TearDown() override {
        // The application goes first, as it holds the device opened on a pad; the pads are
        // detached after it.
        DIApplication_Destroy();
        for (int pad : pads_) DetachVirtualPad(pad);
        // Some tests call TearDown themselves and the framework calls it again, so the list must
        // be empty by then or a pad would be detached twice.
        pads_.clear();
    }

    // Attaches a pad and makes it the program's; the name of its stored value.
    std::string UsePad() {
        const int pad = AttachVirtualPad(2, 16, 0);
        EXPECT_GE(pad, 0);
        pads_.push_back(pad);
        EXPECT_EQ(di->SetPadDevice(nullptr, nullptr, kCoopForeground | kCoopExclusive), kInputOk);
        DeviceInstance instance;
        EXPECT_EQ(di->padDevice->GetInstance(&instance), kInputOk);
        // The stored value is named after the pad's instance GUID, so a test has to attach the pad
        // before it can store a binding for it.
        return GuidToString(instance.instance);
    }
    // Reads the log anew at each call and also counts overlapping matches, because the search
    // resumes one character further on.
    static size_t LogCount(const std::string& part) {
        const std::string log = vorn_test::ReadLog();
        size_t n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    }

    // Not owned; SetUp fetches it again after each new application, so a copy kept across TearDown
    // would dangle.
    DIApplication* di = nullptr;

  private:
    std::vector<int> pads_;
};

TEST_F(ActionMapTest, BoundFromTheSettingsAsTheSetUpProgramWritesThem) {
    const std::string pad_name = UsePad();
    Store(kKeyCustomName, Encoded(kDefaultKeyboardBinding));
    // Slots 0 to 3 belong to the directions and slots 4 to 7 to buttons 5 to 8. The directions
    // hold no button here, yet the map gives them the stick's axes.
    Store(pad_name, Encoded({kNoButton, kNoButton, kNoButton, kNoButton, 3, 2, 1, 0}));
    WriteKeyConfig({{5, K, kKeyA}, {5, P, 9}});  // not read: both devices have their values
    di->keys[kKeyZ] = 0x80;                      // held while the battle is built

    ActionMap map;
    const Bound expected[] = {
        {{K, kKeyUp}, {P, kPadAxisUp}},
        {{K, kKeyDown}, {P, kPadAxisDown}},
        {{K, kKeyLeft}, {P, kPadAxisLeft}},
        {{K, kKeyRight}, {P, kPadAxisRight}},
        {{K, kKeyZ}, {P, 3}},
        {{K, kKeyX}, {P, 2}},
        {{K, kKeyC}, {P, 1}},
        {{K, kKeySpace}, {P, 0}},
    };
    // Buttons count from 1 and the expected list from 0.
    for (int32_t button = 1; button <= kVirtualButtonCount; ++button)
        EXPECT_EQ(BoundTo(map, button), expected[button - 1]) << "button " << button;

    map.ResetAll(false);
    map.Poll();
    EXPECT_FALSE(map.IsOn(kButtonNormalAttack)) << "held from before: waits for a release";
    // A key already down has to be seen up in one poll before a press counts, hence the release,
    // the poll and the second press.
    di->keys[kKeyZ] = 0;
    map.Poll();
    di->keys[kKeyZ] = 0x80;
    map.Poll();
    EXPECT_TRUE(map.IsOn(kButtonNormalAttack));
    // The key is let go in the same poll in which the pad button goes down, so only the pad can
    // keep the action on.
    di->keys[kKeyZ] = 0;
    di->padState.buttons[3] = 0x80;
    map.Poll();
    EXPECT_TRUE(map.IsOn(kButtonNormalAttack)) << "the pad's button of the same action";
    di->padState.y = -1000;
    map.Poll();
    EXPECT_TRUE(map.IsOn(kButtonUp)) << "the stick";
    EXPECT_FALSE(map.IsOn(kButtonDown));
    map.Reset(kButtonUp);
    // No poll lies between: Reset itself turns the button off although the stick is still pushed.
    EXPECT_FALSE(map.IsOn(kButtonUp)) << "a reset button waits for a release";
    EXPECT_EQ(LogCount("BtKeyConfig.dat"), 0u);
}

// The choice is made device by device: a stored value of the right size is used whole and that
// device's table rows are ignored, otherwise the rows supply it. The devices with a stored value
// come first in the list. Pad rows are bound even when no pad is attached.
TEST_F(ActionMapTest, DevicesWithoutTheirValueTakeTheTableRows) {
    struct Case {
        const char* name;
        std::function<void(ActionMapTest&)> setup;
        Bound up, attack, close, special;
    };
    // The bytes are captured by value because the returned function runs after this call has
    // ended.
    const auto key_custom = [](Bytes bytes) {
        return [bytes](ActionMapTest&) { Store(kKeyCustomName, bytes); };
    };
    const Bytes defaults = Encoded(kDefaultKeyboardBinding);
    Bytes longer = defaults, shorter = defaults;
    // Eight slots of 4 bytes make 32; these two values have 36 and 31, one on each side of the
    // only accepted size.
    longer.insert(longer.end(), 4, 0);
    shorter.pop_back();
    const Bound table_up = {{K, kKeyW}, {P, kPadAxisUp}};
    const Bound table_attack = {{K, kKeyA}, {P, 4}};
    const Case cases[] = {
        {"nothing stored, no pad", [](ActionMapTest&) {}, table_up, table_attack, {}, {}},
        {"keyboard stored, a pad without its value",
         [&](ActionMapTest& t) {
             Store(kKeyCustomName, defaults);
             t.UsePad();
         },
         {{K, kKeyUp}, {P, kPadAxisUp}},
         {{K, kKeyZ}, {P, 4}},
         {{K, kKeyX}},
         {{K, kKeyC}}},
        {"pad stored, keyboard not",
         [](ActionMapTest& t) {
             Store(t.UsePad(), Encoded({kNoButton, kNoButton, kNoButton, kNoButton, 7, 6, -1, 5}));
         },
         {{P, kPadAxisUp}, {K, kKeyW}},  // the stored pad comes first
         {{P, 7}, {K, kKeyA}},
         {{P, 6}},
         {}},
        {"a value longer than 32 bytes counts as missing",
         key_custom(longer),
         table_up,
         table_attack,
         {},
         {}},
        {"a value shorter than 32 bytes counts as missing",
         key_custom(shorter),
         table_up,
         table_attack,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs the fixture once per test, so the loop renews it by hand; otherwise
        // settings and pads of one case would reach the next.
        TearDown();
        SetUp();
        WriteKeyConfig({
            {1, K, kKeyW},
            {5, K, kKeyQ},
            {5, K, kKeyA},  // a later row replaces an earlier one
            {1, P, kPadAxisUp},
            {5, P, 4},
            {0, K, kKeyE},  // buttons outside 1..8 and other devices are passed over
            {9, P, 1},
            {6, kInputMouse, 1},
            {7, P, -1},  // unbound
        });
        c.setup(*this);
        // Built after the set-up, since the constructor is what reads the settings and the table.
        ActionMap map;
        EXPECT_EQ(BoundTo(map, kButtonUp), c.up);
        EXPECT_EQ(BoundTo(map, kButtonNormalAttack), c.attack);
        EXPECT_EQ(BoundTo(map, kButtonCloseAttack), c.close);
        EXPECT_EQ(BoundTo(map, kButtonSpecialMove), c.special);
    }
}

// A code too high for its device is logged and dropped, while a negative one is dropped silently.
// The other buttons of the same value keep their bindings.
TEST_F(ActionMapTest, CodesOutOfRangeAreLoggedAndLeaveTheirButtonUnbound) {
    // 256 and 0x1000 are too high and -5 means none, while 0xFF is still accepted as the highest
    // key code.
    Store(kKeyCustomName, Encoded({256, -5, 0x1000, kKeyLShift, kKeyZ, kKeyX, kKeyC, 0xFF}));
    const std::string pad_name = UsePad();
    // Button 7 gets the same axis as button 4 already has: one code may serve several buttons.
    Store(pad_name, Encoded({kNoButton, kNoButton, kNoButton, kNoButton, 128, -1, kPadAxisRight,
                             kMaxButton}));
    ActionMap map;
    const Bound expected[] = {
        {{P, kPadAxisUp}},
        {{P, kPadAxisDown}},
        {{P, kPadAxisLeft}},
        {{K, kKeyLShift}, {P, kPadAxisRight}},
        {{K, kKeyZ}},
        {{K, kKeyX}},
        {{K, kKeyC}, {P, kPadAxisRight}},
        {{K, 0xFF}, {P, 127}},
    };
    for (int32_t button = 1; button <= kVirtualButtonCount; ++button)
        EXPECT_EQ(BoundTo(map, button), expected[button - 1]) << "button " << button;
    // The three are keyboard codes 256 and 4096 and pad code 128; -5 and -1 add nothing.
    EXPECT_EQ(LogCount("ActionMap::LoadBindings: "), 3u) << "a negative code just means none";
    EXPECT_EQ(LogCount("\"KeyCustom\" gives button 1 the keyboard code 256"), 1u);
    EXPECT_EQ(LogCount("\"KeyCustom\" gives button 3 the keyboard code 4096"), 1u);
    EXPECT_EQ(LogCount("\"" + pad_name + "\" gives button 5 the game pad code 128"), 1u);

    // Starts afresh without stored values, so that both devices now fall back to the table.
    TearDown();
    SetUp();
    WriteKeyConfig({{1, K, 300}, {2, P, 200}, {3, P, kPadAxisLeft}, {4, P, 0x50000}});
    ActionMap from_table;
    EXPECT_EQ(BoundTo(from_table, 1), Bound{});
    // The stick's axes are not added on this path: button 3 has its axis only because its row
    // names it, and button 2 stays empty.
    EXPECT_EQ(BoundTo(from_table, 2), Bound{});
    EXPECT_EQ(BoundTo(from_table, 3), (Bound{{P, kPadAxisLeft}}));
    EXPECT_EQ(BoundTo(from_table, 4), Bound{});
    EXPECT_EQ(LogCount("\"BtKeyConfig.dat\" gives button 1 the keyboard code 300"), 1u);
    EXPECT_EQ(LogCount("\"BtKeyConfig.dat\" gives button 4 the game pad code 327680"), 1u);
}

TEST_F(ActionMapTest, WithoutSettingsOrTableEveryButtonReadsOff) {
    ActionMap map;
    di->padRangeMax = 1000;  // a centred stick with a range: nothing on
    // Runs one past each end, so the numbers 0 and 9 must be answered as unbound and off too.
    for (int32_t button = 0; button <= kVirtualButtonCount + 1; ++button) {
        EXPECT_TRUE(map.Bindings(button).empty()) << button;
        EXPECT_FALSE(map.IsOn(button)) << button;
    }
    EXPECT_NE(vorn_test::ReadLog().find("BtKeyConfig.dat"), std::string::npos)
        << "the missing table is reported";
}

// Binding a device again replaces its chord where it stands, and a new device is added behind. An
// empty chord is not listed, so after the -1 only the pad remains, and the keyboard comes back in
// second place.
TEST_F(ActionMapTest, BindKeepsOneChordPerDevice) {
    ActionMap map;
    map.Bind(kButtonPause, kKeyP, K);
    map.Bind(kButtonPause, kKeyEscape, K);
    EXPECT_EQ(BoundTo(map, kButtonPause), (Bound{{K, kKeyEscape}}));
    map.Bind(kButtonPause, 9, P);
    map.Bind(kButtonPause, -1, K);  // an empty chord takes the keyboard's place
    EXPECT_EQ(BoundTo(map, kButtonPause), (Bound{{P, 9}}));
    map.Bind(kButtonPause, kKeyP, K);
    EXPECT_EQ(BoundTo(map, kButtonPause), (Bound{{P, 9}, {K, kKeyP}}));
    // An empty chord ahead of the keyboard's must not leave two keyboard chords behind.
    map.Bind(kButtonNormalAttack, kKeyA, K);
    map.Bind(kButtonNormalAttack, -1, P);
    map.Bind(kButtonNormalAttack, kKeyS, K);
    map.Bind(kButtonNormalAttack, kKeyD, K);
    EXPECT_EQ(BoundTo(map, kButtonNormalAttack), (Bound{{K, kKeyD}}));
    // Buttons outside 1 to 8 are ignored without harm to the others.
    map.Bind(0, kKeyP, K);
    map.Bind(9, kKeyP, K);
    EXPECT_TRUE(map.Bindings(0).empty());

    // Polled once with the key up, so that the press that follows is a change the map can see.
    map.Poll();
    di->keys[kKeyP] = 0x80;
    map.Poll();
    EXPECT_TRUE(map.IsOn(kButtonPause));
    EXPECT_FALSE(map.IsOn(0)) << "no accessor reaches button 0";
    EXPECT_FALSE(map.IsOn(9));
    map.Reset(9);
    // Resetting a button out of range must not touch the one that is held.
    EXPECT_TRUE(map.IsOn(kButtonPause));
}

}  // namespace
