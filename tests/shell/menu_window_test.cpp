// The skinned menu logic: creation and refusal, keys held while a menu opens, key repeat,
// wrapping and paging, geometry and scroll parts, pointer and clicks, passive and modal
// menus, the hand-over of the focus, and the balloon's lines and placement.
#include "shell/menu/menu_window.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/di_application.h"
#include "foundation/log.h"
#include "shell/input/adv_input.h"
#include "shell/settings/app_settings.h"

namespace {

// Gives the same sizes whatever the skin, so the geometry tests can count on an edge of 8 pixels,
// half of 16, on each side.
class FixedSkin : public MenuSkin {
  public:
    void PieceSize(int piece, int32_t* w, int32_t* h) const override {
        static const int32_t sizes[5][2] = {{32, 32}, {16, 32}, {32, 16}, {16, 16}, {32, 32}};
        *w = sizes[piece][0];
        *h = sizes[piece][1];
    }
};

// Takes the place of drawing and picture loading, so the skin name is not looked up as a file.
// Setting balloons to false makes the balloon's picture load fail.
class RecordingGraphics : public MenuGraphics {
  public:
    std::shared_ptr<MenuSkin> LoadSkin(const char*) override {
        return std::make_shared<FixedSkin>();
    }
    void DrawMenu(MenuWindow& m) override { drawn.push_back(&m); }
    bool LoadBalloonPictures(Balloon& b, const char*) override {
        b.frameWidth = b.frameHeight = 64;
        return balloons;
    }
    void DrawBalloon(Balloon& b) override { b.drawn = true; }
    std::vector<MenuWindow*> drawn;
    bool balloons = true;
};

struct Notes {
    std::vector<std::pair<int32_t, intptr_t>> calls;
    int32_t answer_create = 0;
    int32_t answer_outside = 0;
};

// The user pointer is the Notes given at creation. Two codes get a chosen answer: kMenuCreate,
// where non-zero refuses the menu, and a kMenuDecide of -1, which reports a click outside; the
// rest return 0.
int32_t Record(MenuWindow*, int32_t code, intptr_t value, void* user) {
    auto* n = static_cast<Notes*>(user);
    n->calls.push_back({code, value});
    if (code == kMenuCreate) return n->answer_create;
    if (code == kMenuDecide && value == -1) return n->answer_outside;
    return 0;
}

class MenuWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        ResetSettings();
        ResetMenuWindows();
        ResetInputBindings();
        SetMenuGraphics(&graphics_);
        LoadMenuSkin("frame.png");
        // These times and the default tick of 0.125 s are exact in binary, so the repeat test can
        // count ticks without rounding.
        di_.keyRepeatDelay = 0.5;
        di_.keyRepeatInterval = 0.25;
        di_.wheelGranularity = 120;
        GetMenuPointerHooks().pointer = [this](int32_t* x, int32_t* y) {
            *x = px_;
            *y = py_;
            return true;
        };
    }
    void TearDown() override {
        // Open menus were given the address of notes_, so they are destroyed while the fixture
        // exists, and before their graphics are taken away.
        ResetMenuWindows();
        SetMenuGraphics(nullptr);
    }

    // Opens a focused menu of 20 pixel rows on an 800 by 600 screen. An item's value is its row,
    // so a recorded decision tells which row was meant. Geometry comes last because the scroll
    // parts depend on the height of the items.
    MenuWindow* Make(int items, uint32_t flags = 0, int32_t height = kMenuAuto) {
        MenuWindow* m =
            CreateMenuWindow(kMenuAuto, kMenuAuto, 200, height, 20, Record, &notes_, flags);
        for (int i = 0; i < items; ++i) {
            MenuItem item;
            item.text = "item";
            item.value = i;
            m->AddItem(item);
        }
        m->Focus();
        m->ComputeGeometry(800, 600);
        return m;
    }
    // One frame with the keys held (DirectInput codes); the previous frame's state is kept.
    void Tick(std::initializer_list<int> keys, double dt = 0.125) {
        std::memcpy(di_.previousKeys, di_.keys, sizeof di_.keys);
        std::memset(di_.keys, 0, sizeof di_.keys);
        for (int k : keys) di_.keys[k] = 0x80;
        UpdateMenuWindowsWith(dt, &di_);
        // The mouse is copied after the update, unlike the keys, because a test changes it between
        // ticks; copied at the start, a new press would look already held.
        std::memcpy(&di_.previousMouseState, &di_.mouseState, sizeof di_.mouseState);
        // The wheel is a relative amount; left in place it would turn again on the next tick.
        di_.mouseState.z = 0;
    }
    void Mouse(int button, bool down) { di_.mouseState.buttons[button] = down ? 0x80 : 0; }

    RecordingGraphics graphics_;
    Notes notes_;
    DIApplication di_;
    int32_t px_ = -1, py_ = -1;
};

TEST_F(MenuWindowTest, ACallbackCanRefuseTheCreation) {
    notes_.answer_create = 1;
    EXPECT_EQ(CreateMenuWindow(0, 0, 10, 10, 20, Record, &notes_, 0), nullptr);
    EXPECT_TRUE(LiveMenuWindows().empty());
    ASSERT_EQ(notes_.calls.size(), 2u);
    // Even a refused menu ends with kMenuDestroy, so a callback can free there what it set up in
    // kMenuCreate.
    EXPECT_EQ(notes_.calls[1].first, kMenuDestroy);
}

TEST_F(MenuWindowTest, KeysHeldWhileAMenuOpensWaitForTheirRelease) {
    MenuWindow* m = Make(4);
    Tick({208});
    Tick({208});
    EXPECT_EQ(m->selected, 0);
    // The tick without keys is the release that lets the menu accept input. Other tests start with
    // such a tick for the same reason.
    Tick({});
    Tick({208});
    EXPECT_EQ(m->selected, 1);
}

TEST_F(MenuWindowTest, HeldKeysRepeatAfterTheDelayAndEnterOnlyOnce) {
    MenuWindow* m = Make(10);
    Tick({});
    std::vector<int32_t> seen;
    // A tick is 0.125 s: the press acts on tick 1, the delay of 0.5 s ends on tick 5 and the
    // interval of 0.25 s on tick 7.
    for (int i = 0; i < 7; ++i) {
        Tick({208});
        seen.push_back(m->selected);
    }
    // Once, then after 0.5 s, then every 0.25 s.
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, 1, 1, 2, 2, 3}));
    Tick({});
    notes_.calls.clear();
    for (int i = 0; i < 8; ++i) Tick({28});
    int decides = 0;
    for (auto [code, value] : notes_.calls) decides += code == kMenuDecide;
    EXPECT_EQ(decides, 1);
}

TEST_F(MenuWindowTest, WrappingAndPaging) {
    MenuWindow* m = Make(5, kMenuWrap, 60);  // three rows visible
    Tick({});
    Tick({200});
    EXPECT_EQ(m->selected, 4);  // up from the first wraps to the last
    Tick({});
    Tick({208});
    EXPECT_EQ(m->selected, 0);
    Tick({});
    Tick({201});  // page up on the first item stays
    EXPECT_EQ(m->selected, 0);
    Tick({});
    Tick({209});
    // A page is the three visible rows, 0 + 3 = 3. Row 3 spans 60 to 80 in the content and the
    // view is 60 high, hence the scroll of 20.
    EXPECT_EQ(m->selected, 3);
    EXPECT_EQ(m->scroll, 20);  // scrolled so the row is fully visible
    // Without wrapping the ends hold; disabled items are passed over.
    MenuWindow* n = Make(4);
    n->items[1]->flags |= kItemDisabled;
    Tick({});
    Tick({208});
    EXPECT_EQ(n->selected, 2);
    Tick({});
    Tick({208});
    Tick({});
    Tick({208});
    EXPECT_EQ(n->selected, 3);
}

TEST_F(MenuWindowTest, GeometryIsCentredAndKeptOnTheScreen) {
    MenuWindow* m =
        CreateMenuWindow(kMenuAuto, kMenuAuto, kMenuAuto, kMenuAuto, 24, nullptr, nullptr, 0);
    m->widestItem = 120;
    m->contentHeight = 72;
    m->ComputeGeometry(800, 600);
    // Centring gives (800 - 120) / 2 = 340 and (600 - 72) / 2 = 264. The menu has no items, so its
    // size comes from the two fields set by hand.
    EXPECT_EQ(m->inner, (MenuRect{340, 264, 460, 336}));
    EXPECT_EQ(m->outer, (MenuRect{332, 256, 468, 344}));  // the skin's half edges around it
    m->x = 790;
    m->y = -50;
    m->ComputeGeometry(800, 600);
    // The whole frame must fit: left becomes 672, which puts the outer right side at 800.
    EXPECT_EQ(m->inner.left, 800 - 120 - 8);
    EXPECT_EQ(m->inner.top, 8);
}

TEST_F(MenuWindowTest, ScrollPartsShowWhereMoreRowsExist) {
    MenuWindow* m = Make(10, 0, 60);
    EXPECT_EQ(m->upArrow, MenuRect{});
    EXPECT_GT(m->downArrow.height(), 0);
    // View squared over content is 60 * 60 / 200 = 18, and two caps of 8 make it 34.
    EXPECT_EQ(m->thumb.height(), 60 * 60 / 200 + 2 * 8);  // body and caps
    // The end of the scroll is 200 of content less 60 of view. ComputeGeometry works out the
    // parts, so it has to run again.
    m->scroll = 140;
    m->ComputeGeometry(800, 600);
    EXPECT_EQ(m->downArrow, MenuRect{});
    EXPECT_GT(m->upArrow.height(), 0);
    // Flags take them away.
    MenuWindow* n = Make(10, kMenuNoArrows | kMenuNoThumb, 60);
    EXPECT_EQ(n->downArrow, MenuRect{});
    EXPECT_EQ(n->thumb, MenuRect{});
}

TEST_F(MenuWindowTest, PointerClicksAndTheWheel) {
    MenuWindow* m = Make(4);
    Tick({});
    // The pointer over row 2 selects it; a click decides it; a disabled row does nothing.
    px_ = m->inner.left + 5;
    py_ = m->inner.top + 2 * 20 + 5;
    MenuPointerMoved(px_, py_);
    EXPECT_EQ(m->selected, 2);
    notes_.calls.clear();
    Mouse(0, true);
    Tick({});
    Mouse(0, false);
    Tick({});
    ASSERT_FALSE(notes_.calls.empty());
    EXPECT_EQ(notes_.calls.back(), (std::pair<int32_t, intptr_t>{kMenuDecide, 2}));
    m->items[3]->flags |= kItemDisabled;
    py_ += 20;
    notes_.calls.clear();
    Mouse(0, true);
    Tick({});
    Mouse(0, false);
    Tick({});
    for (auto [code, value] : notes_.calls) EXPECT_NE(code, kMenuDecide);
    // Right click cancels.
    Mouse(1, true);
    Tick({});
    Mouse(1, false);
    Tick({});
    EXPECT_EQ(notes_.calls.back().first, kMenuCancel);
    // The wheel moves the selection a row a step.
    m->items[3]->flags = 0;
    // One step of wheelGranularity; a negative amount moves down, from 2 to 3. Row 3 was enabled
    // again first, or it could not be selected.
    di_.mouseState.z = -120;
    Tick({});
    EXPECT_EQ(m->selected, 3);
    EXPECT_EQ(notes_.calls.back(), (std::pair<int32_t, intptr_t>{kMenuSelect, 3}));
}

TEST_F(MenuWindowTest, PassiveAndModalMenus) {
    MenuWindow* passive = Make(1, kMenuPassive);
    MenuWindow* modal = Make(2, kMenuModal);
    Tick({});
    // A passive menu is never focused by the pointer.
    MenuPointerMoved(passive->inner.left + 1, passive->inner.top + 1);
    EXPECT_EQ(GetFocusedMenu(), modal);
    // A click outside a modal menu asks its owner; a non-zero answer ends the input.
    notes_.answer_outside = 1;
    px_ = 5;
    py_ = 5;
    notes_.calls.clear();
    Mouse(0, true);
    Tick({});
    EXPECT_EQ(notes_.calls.back(), (std::pair<int32_t, intptr_t>{kMenuDecide, -1}));
    EXPECT_EQ(CountMenuWindows(kMenuPassive), 1);
    EXPECT_EQ(CountMenuWindows(0), 2);
}

TEST_F(MenuWindowTest, DestroyingTheFocusedMenuHandsTheFocusOn) {
    MenuWindow* a = Make(2);
    MenuWindow* hidden = Make(2, kMenuHidden);
    MenuWindow* b = Make(2);
    EXPECT_EQ(GetFocusedMenu(), b);
    DeleteMenuWindow(b);
    EXPECT_FALSE(IsMenuWindowAlive(b));
    // The hidden menu is newer than a but is passed over when the focus moves on.
    EXPECT_EQ(GetFocusedMenu(), a);
    EXPECT_TRUE(IsMenuWindowAlive(hidden));
    DestroyAllMenuWindows();
    EXPECT_EQ(GetFocusedMenu(), nullptr);
    EXPECT_EQ(CountMenuWindows(0), 0);
}

TEST_F(MenuWindowTest, ItemsAndTheirIndexes) {
    MenuWindow* m = Make(3);
    // SetItemValue writes the item's colour, not its value field, and refuses an index past the
    // end.
    EXPECT_TRUE(m->SetItemValue(2, 0xFF112233));
    EXPECT_EQ(m->items[2]->colour, 0xFF112233u);
    EXPECT_FALSE(m->SetItemValue(3, 0));
    m->selected = 1;
    // An index of -1 asks for the selected item, and gives null when the selection lies outside
    // the list.
    EXPECT_EQ(m->GetItem(-1), m->items[1].get());
    EXPECT_EQ(m->GetItem(99), nullptr);
    m->selected = 7;  // a selection outside the list
    EXPECT_EQ(m->GetItem(-1), nullptr);
    EXPECT_FALSE(m->SetItemValue(-1, 0));
}

TEST_F(MenuWindowTest, TheMenuFontMeasuresAsItsTextIsDrawn) {
    int32_t w = 0, h = 0;
    const MenuFontDesc bold{"\xBA\xDA\xCC\xE5", 20, 700, 134};
    ASSERT_TRUE(MeasureMenuText(bold, " \xD2\xBB\xB6\xFE ", &w, &h));  // " 一二 "
    // Full-width characters take 21 and half-width ones 11; both outer spaces count, giving 64.
    EXPECT_EQ(w, 2 * 21 + 2 * 11);
    EXPECT_EQ(h, 20);
    // The colour tag has no width and the escaped bracket counts as one character, so "a" and "["
    // make 22. The height pointer may be null.
    ASSERT_TRUE(MeasureMenuText(bold, "[ff0000]a\\[", &w, nullptr));
    EXPECT_EQ(w, 2 * 11);
}

TEST_F(MenuWindowTest, BalloonsOpenOnARestingSelection) {
    Settings().BaloonTime = 500;
    MenuWindow* m = Make(2);
    m->items[1]->balloon = "help/more";
    Tick({});
    Tick({208});  // select item 1; the countdown starts again
    EXPECT_EQ(MenuBalloon(), nullptr);
    // Three ticks of 0.25 s pass the 500 ms of BaloonTime.
    Tick({}, 0.25);
    Tick({}, 0.25);
    Tick({}, 0.25);
    ASSERT_NE(MenuBalloon(), nullptr);
    EXPECT_EQ(MenuBalloon()->lines, 2);
    EXPECT_EQ(MenuBalloon()->anchorX, (m->inner.left + m->inner.right) / 2);
    Tick({200});  // a selection change closes it
    EXPECT_EQ(MenuBalloon(), nullptr);
    // A newline and a slash both end a line. Tags are dropped unless the second argument is true,
    // which keeps them.
    EXPECT_EQ(BalloonLines("a\nb/c[red]d"), (std::vector<std::string>{"a", "b", "cd"}));
    EXPECT_EQ(BalloonLines("c[ff0000]d", true), (std::vector<std::string>{"c[ff0000]d"}));
    // Without its frame picture no balloon is made.
    graphics_.balloons = false;
    EXPECT_EQ(CreateBalloon(10, 10, nullptr, "x", nullptr), nullptr);
}

}  // namespace
