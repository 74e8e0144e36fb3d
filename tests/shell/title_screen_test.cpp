// The title screen on a headless device: items made from item record files with pictures of
// the game tree, driven by pointer and key messages as the main window hands them on (the
// title's own posts go back into its procedure), the navigation between items, the pad's
// keys, the display hooks' vetoes, the close, the part menu, and the items' looks drawn and
// compared with a reference picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "platform/input/input_keys.h"
#include "platform/window/window_messages.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_state.h"
#include "shell/menu/menu_window.h"
#include "shell/modes/game_mode.h"
#include "shell/modes/title_hooks.h"
#include "shell/script/game_variables.h"
#include "shell/script/scr_value.h"
#include "shell/settings/app_settings.h"
#include "shell/title/title_data.h"
#include "shell/title/title_menus.h"
#include "shell/title/title_screen.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"
#include "tools/picture/picture_writer.h"

namespace {

using namespace platform;
using Arg = std::variant<int32_t, std::string>;

constexpr uint32_t kWidth = 400, kHeight = 300;  // the view at half the layout's size

// A picture of one colour with a darker one-pixel frame.
std::string SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
    ::Picture p;
    p.width = w;
    p.height = h;
    p.argb.assign(static_cast<size_t>(w) * h, argb);
    for (uint32_t x = 0; x < w; ++x) p.at(x, 0) = p.at(x, h - 1) = 0xFF202020;
    for (uint32_t y = 0; y < h; ++y) p.at(0, y) = p.at(w - 1, y) = 0xFF202020;
    return AsString(WritePng(p));
}

TitleItemRecord Button(const char* picture, int32_t x, int32_t y, int32_t left,
                       uint32_t flags = 0) {
    TitleItemRecord r;
    r.pictures[0] = picture;
    r.pictures[1] = std::string(picture) + "_hover";
    r.pictures[2] = std::string(picture) + "_selected";
    r.flags = flags;
    r.columns = r.rows = r.maxCells = 1;
    r.order = kTitleOrderRows;
    r.cellWidth = 160;
    r.cellHeight = 60;
    r.x = x;
    r.y = y;
    r.script = "title";
    r.label = "";
    r.leftValue = left;
    r.rightValue = -1;
    return r;
}

class TitleScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        std::filesystem::create_directories(vorn_test::GameDir() + "save");
        ResetLogState();
        ResetSettings();
        Settings().ScreenWidth = kWidth;
        Settings().ScreenHeight = kHeight;
        ResetAdventureState();
        UpdateViewFromSettings();
        ResetAdvLinks();
        ResetMenuWindows();
        ResetTitleData();
        ScriptVariables().words().assign(32, 0);
        GameMode = kGameModeAdventure;
        ASSERT_TRUE(vorn_test::MakeAppDevice(kWidth, kHeight, false));
        TitleWindowHooks& w = GetTitleWindowHooks();
        w.post = [this](uint32_t m, uintptr_t wp, intptr_t lp) {
            posts_.push_back({nullptr, m, wp, lp});
        };
        w.setPointer = [this](int32_t x, int32_t y) {
            pointer_x_ = x;
            pointer_y_ = y;
        };
        w.pointer = [this](int32_t* x, int32_t* y) {
            *x = pointer_x_;
            *y = pointer_y_;
            return pointer_x_ >= 0;
        };
        Links().setCursorType = [this](int32_t cell) { cursor_ = cell; };
        // Three buttons in a column, a fourth to the right of the middle one.
        const uint32_t colours[] = {0xFFC04040, 0xFF40C040, 0xFF4040C0, 0xFFC0C040};
        const char* names[] = {"start", "load", "quit", "extra"};
        for (int i = 0; i < 4; ++i) {
            const std::string n = names[i];
            vorn_test::WriteGameFile("bmp/title/" + n + ".png", SolidPng(160, 60, colours[i]));
            vorn_test::WriteGameFile("bmp/title/" + n + "_hover.png",
                                     SolidPng(160, 60, 0xFFFFFFFF));
            vorn_test::WriteGameFile("bmp/title/" + n + "_selected.png",
                                     SolidPng(160, 60, 0xFF000000));
        }
    }

    void TearDown() override {
        SetupTitle();
        ResetMenuWindows();
        GetTitleWindowHooks() = {};
        while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
        D3D_DeleteApplication();
        ResetAdvLinks();
        ResetTitleData();
        ResetAdventureState();
        ResetSettings();
    }

    static void WriteItems(const std::string& file, const std::vector<TitleItemRecord>& records) {
        std::string bytes;
        for (const TitleItemRecord& r : records) {
            const std::vector<uint8_t> b = WriteTitleItemRecord(r);
            bytes.append(b.begin(), b.end());
        }
        vorn_test::WriteGameFile("data/" + file, bytes);
    }

    // A title sub-command with its arguments, as system function 9 gets them.
    static bool Command(int32_t sub, const std::vector<Arg>& args = {}) {
        std::vector<ScrValue> values(2 + args.size());
        values[0].SetInt(kScrInt, 9);
        values[1].SetInt(kScrInt, sub);
        for (size_t i = 0; i < args.size(); ++i) {
            if (const int32_t* n = std::get_if<int32_t>(&args[i])) {
                values[i + 2].SetInt(kScrInt, *n);
            } else {
                values[i + 2].Set(kScrString, kNonePayload, kClassNone);
                values[i + 2].text = std::get<std::string>(args[i]);
            }
        }
        std::vector<ScrValue*> pointers;
        for (ScrValue& v : values) pointers.push_back(&v);
        return TitleCommand(ScrArgs(pointers.data(), pointers.size()), 0);
    }

    // The standard screen: created, its items added and shown.
    void MakeTitle() {
        WriteItems("ti_main.dat", {Button("start", 320, 100, 1), Button("load", 320, 200, 2),
                                   Button("quit", 320, 300, 3), Button("extra", 560, 200, -1)});
        Command(kTitleCreate);
        Command(kTitleAddItems, {std::string("ti_main.dat")});
        Command(kTitleDropOld);  // nothing old: rebuilds the navigation
        Command(kTitleShow);
        ASSERT_NE(GetTitle(), nullptr);
        ASSERT_EQ(GetTitle()->items.size(), 4u);
        posts_.clear();
    }

    // A message at a client point, through the title's procedure.
    intptr_t Send(uint32_t message, int32_t x, int32_t y, uintptr_t wparam = 0) {
        pointer_x_ = x;
        pointer_y_ = y;
        return TitleWndProc(nullptr, message, wparam, PackPoint(x, y));
    }
    void Key(uint32_t key) {
        TitleWndProc(nullptr, kMsgKeyDown, key, 0);
        Pump();
    }
    // The title's own posts reach its procedure, as the main window would pass them.
    void Pump() {
        while (!posts_.empty()) {
            const Message m = posts_.front();
            posts_.erase(posts_.begin());
            if (m.message == kMsgMouseMove) {
                pointer_x_ = PointX(m.lparam);
                pointer_y_ = PointY(m.lparam);
            }
            handled_.push_back(m.message);
            TitleWndProc(nullptr, m.message, m.wparam, m.lparam);
        }
    }
    static int32_t Hover() { return GetTitle()->hover; }
    static int32_t Chosen() { return GetTitle()->chosen; }
    // The middle of an item on the screen.
    static std::pair<int32_t, int32_t> Centre(int32_t item) {
        const TitleRect& r = GetTitle()->items[static_cast<size_t>(item)]->screen;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    std::vector<Message> posts_;
    std::vector<uint32_t> handled_;
    int32_t pointer_x_ = -1, pointer_y_ = -1;
    int32_t cursor_ = -1;
};

TEST_F(TitleScreenTest, ItemsArePlacedInTheViewAndShowTheTitle) {
    MakeTitle();
    EXPECT_EQ(GameMode, kGameModeTitle);
    EXPECT_EQ(GetTitle()->savedMode, kGameModeAdventure);
    // The layout's 800 x 600 scaled by 0.5.
    EXPECT_EQ(GetTitle()->items[1]->screen, (TitleRect{160, 100, 240, 130}));
    EXPECT_EQ(GetTitle()->navigation->nodes().size(), 3u);  // "extra" has no left value
    SetupTitle();
    EXPECT_EQ(GameMode, kGameModeAdventure);  // the saved mode comes back
}

TEST_F(TitleScreenTest, PointerRulesForHoverPressAndRelease) {
    MakeTitle();
    auto [sx, sy] = Centre(0);
    auto [lx, ly] = Centre(1);
    auto [ex, ey] = Centre(3);
    Send(kMsgMouseMove, sx, sy);
    EXPECT_EQ(Hover(), 0);
    EXPECT_EQ(cursor_, 2);  // a clickable item
    Send(kMsgMouseMove, ex, ey);
    EXPECT_EQ(Hover(), 3);  // no left value, still hovered
    EXPECT_EQ(cursor_, 1);
    Send(kMsgLButtonDown, ex, ey);
    Send(kMsgLButtonUp, ex, ey);
    EXPECT_EQ(Chosen(), -1);  // and not clicked
    // Pressed on one item and released over another: nothing is selected.
    Send(kMsgLButtonDown, sx, sy);
    Send(kMsgMouseMove, lx, ly);
    EXPECT_EQ(Hover(), -1);  // while pressed only the pressed item hovers
    Send(kMsgLButtonUp, lx, ly);
    EXPECT_EQ(Chosen(), -1);
    EXPECT_EQ(GetTitle()->selected, -1);
    EXPECT_EQ(Hover(), 1);
    // Pressed and released on the same item: selected, chosen, its value in word 9.
    Send(kMsgLButtonDown, lx, ly);
    Send(kMsgLButtonUp, lx, ly);
    EXPECT_EQ(Chosen(), 1);
    EXPECT_EQ(GetTitle()->selected, 1);
    EXPECT_EQ(GetVar(9), 2);
}

TEST_F(TitleScreenTest, KeysMoveBetweenItemsAndClickThem) {
    MakeTitle();
    // No item under the pointer: Down goes to the nearest item below it.
    pointer_x_ = 200;
    pointer_y_ = 10;
    Key(kKeyDown);
    EXPECT_EQ(Hover(), 0);
    EXPECT_EQ(pointer_x_, GetTitle()->items[0]->screen.right - 1);  // its lower right pixel
    Key(kKeyDown);
    EXPECT_EQ(Hover(), 1);
    Key(kKeyDown);
    EXPECT_EQ(Hover(), 2);
    Key(kKeyDown);
    EXPECT_EQ(Hover(), 2);  // nothing below: it stays
    Key(kKeyUp);
    EXPECT_EQ(Hover(), 1);
    Key(kKeyRight);
    EXPECT_EQ(Hover(), 1);  // "extra" is no node
    // Enter clicks where the pointer is.
    handled_.clear();
    Key(kKeyReturn);
    EXPECT_EQ(handled_, (std::vector<uint32_t>{kMsgLButtonDown, kMsgLButtonUp}));
    EXPECT_EQ(Chosen(), 1);
    EXPECT_EQ(GetVar(9), 2);
    // A key outside the list does nothing; with no node under a far pointer, Left finds no
    // node to the left and goes to the nearest of all.
    handled_.clear();
    Key(kKeyA);
    EXPECT_TRUE(handled_.empty());
    pointer_x_ = 0;
    pointer_y_ = 299;
    Key(kKeyLeft);
    EXPECT_EQ(Hover(), 2);
}

TEST_F(TitleScreenTest, PagingKeysClickTheirItems) {
    WriteItems("ti_pages.dat",
               {Button("start", 100, 500, kPageUpValue), Button("load", 540, 500, kPageDownValue),
                Button("quit", 320, 100, 7)});
    Command(kTitleCreate);
    Command(kTitleAddItems, {std::string("ti_pages.dat")});
    Command(kTitleDropOld);
    Command(kTitleShow);
    posts_.clear();
    Key(kKeyNext);
    EXPECT_EQ(Chosen(), 1);
    EXPECT_EQ(GetVar(9), kPageDownValue);
    Key(kKeyPrior);
    EXPECT_EQ(Chosen(), 0);
    EXPECT_EQ(GetVar(9), kPageUpValue);
    // Escape is the right button: only items with a right value answer it.
    Key(kKeyApps);
    EXPECT_EQ(Chosen(), 0);
}

TEST_F(TitleScreenTest, ANeighbourIsFoundAcrossAndThenAnywhereInItsDirection) {
    std::vector<TitleNavNode> nodes(4);
    auto place = [&](size_t i, TitleRect r) {
        nodes[i].rect = r;
        nodes[i].centerX = (r.left + r.right) / 2;
        nodes[i].centerY = (r.top + r.bottom) / 2;
    };
    place(0, {0, 0, 100, 50});
    place(1, {300, 40, 400, 90});    // right of 0, its span touches 0's: an overlap
    place(2, {120, 200, 220, 250});  // nearer to 0 than 1, but below its span
    place(3, {0, 500, 100, 550});
    EXPECT_EQ(FindNeighbour(nodes, 0, kNavRight), 1);
    EXPECT_EQ(FindNeighbour(nodes, 0, kNavDown), 3);  // overlapping 0 horizontally
    EXPECT_EQ(FindNeighbour(nodes, 2, kNavLeft), 0);  // none overlaps: the nearest leftwards
    EXPECT_EQ(FindNeighbour(nodes, 0, kNavLeft), 0);  // nothing to the left: itself
    EXPECT_EQ(FindNeighbour(nodes, 3, kNavUp), 0);
}

TEST_F(TitleScreenTest, PadAndReboundKeysRepeatAfterTheDelay) {
    TitlePadState state;
    TitlePadFrame held;
    held.pad = true;
    held.padX = 950;
    held.repeatDelay = 0.5;
    held.repeatInterval = 0.125;
    std::vector<int> fired;
    for (int frame = 0; frame < 10; ++frame)
        if (!TitlePadInputWith(0.125, held, state).empty()) fired.push_back(frame);
    // The first press at once, then after the delay, then at every interval.
    EXPECT_EQ(fired, (std::vector<int>{0, 4, 5, 6, 7, 8, 9}));
    TitlePadFrame released;
    released.pad = true;
    TitlePadInputWith(0.125, released, state);
    EXPECT_EQ(TitlePadInputWith(0.125, held, state), std::vector<uint32_t>{kKeyRight});

    struct Case {
        const char* what;
        TitlePadFrame in;
        std::vector<uint32_t> keys;
    } cases[] = {
        {"stick below 90 %",
         [] {
             TitlePadFrame f;
             f.pad = true;
             f.padX = 899;
             return f;
         }(),
         {}},
        {"stick up-left, more left",
         [] {
             TitlePadFrame f;
             f.pad = true;
             f.padX = -1000;
             f.padY = -950;
             return f;
         }(),
         {kKeyLeft}},
        {"stick up-left, more up",
         [] {
             TitlePadFrame f;
             f.pad = true;
             f.padX = -950;
             f.padY = -1000;
             return f;
         }(),
         {kKeyUp}},
        {"wheel turned up",
         [] {
             TitlePadFrame f;
             f.wheel = 120;
             return f;
         }(),
         {kKeyUp}},
        {"confirm and paging buttons",
         [] {
             TitlePadFrame f;
             f.confirm = f.cancel = f.pageUp = f.pageDown = true;
             return f;
         }(),
         {kKeyReturn, kKeyEscape, kKeyPrior, kKeyNext}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitlePadState fresh;
        EXPECT_EQ(TitlePadInputWith(0.016, c.in, fresh), c.keys);
    }
}

int32_t g_hook_answer = 1;
std::vector<int32_t> g_hook_events;
int32_t RecordingHook(TitleHook*, int32_t event, intptr_t, double, void*) {
    g_hook_events.push_back(event);
    return g_hook_answer;
}

TEST_F(TitleScreenTest, DisplayHooksSeeTheTitleAndCanVetoIt) {
    MakeTitle();
    g_hook_events.clear();
    g_hook_answer = 0;
    TitleHook* hook = AddTitleHook(RecordingHook, nullptr);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(AddTitleHook(nullptr, nullptr), nullptr);
    const double clock = GetTitle()->clock;
    UpdateTitle(0.5);
    EXPECT_EQ(GetTitle()->clock, clock);  // frozen by event 1
    EXPECT_EQ(g_hook_events, std::vector<int32_t>{kTitleHookUpdate});
    // Let go, the title closes at the next update, and the hook goes with it.
    g_hook_answer = 1;
    g_hook_events.clear();
    Command(kTitleClose);
    UpdateTitle(0.1);
    EXPECT_EQ(GetTitle(), nullptr);                      // closed: the hook let it
    EXPECT_EQ(g_hook_events.back(), kTitleHookRemoved);  // and every hook was removed
    EXPECT_FALSE(IsTitleHookAlive(hook));
    EXPECT_EQ(GameMode, kGameModeAdventure);
}

TEST_F(TitleScreenTest, AHookThatRefusesTheCloseKeepsTheTitle) {
    MakeTitle();
    g_hook_events.clear();
    AddTitleHook([](TitleHook*, int32_t event, intptr_t, double,
                    void*) -> int32_t { return event == kTitleHookClose ? 0 : 1; },
                 nullptr);
    Command(kTitleClose);
    UpdateTitle(0.1);
    ASSERT_NE(GetTitle(), nullptr);
    EXPECT_FALSE(GetTitle()->closeRequested);
    EXPECT_EQ(GameMode, kGameModeTitle);
}

// Stacked hooks: each records what it hears under its name and answers from a table, so the
// order of delivery, the vetoes and the list's changes during an event show in one log.
struct StackedHook {
    char name = '?';
    int32_t vetoes = -1;          // the event it answers 0 to
    int32_t removesOnEvent = -1;  // the event on which it removes `victim`
    TitleHook* victim = nullptr;
    int32_t addsOnEvent = -1;  // the event on which it pushes `added`
    StackedHook* added = nullptr;
    std::string* heard = nullptr;
};
int32_t StackedCallback(TitleHook*, int32_t event, intptr_t, double, void* user) {
    auto* s = static_cast<StackedHook*>(user);
    *s->heard += s->name;
    *s->heard += std::to_string(event);
    *s->heard += ' ';
    if (event == s->removesOnEvent) RemoveTitleHook(s->victim);
    if (event == s->addsOnEvent) AddTitleHook(StackedCallback, s->added);
    return event == s->vetoes ? 0 : 1;
}

TEST_F(TitleScreenTest, EveryHookHearsTheTitleOldestFirstAndAnyVetoHolds) {
    MakeTitle();  // first: a new title removes every hook
    std::string heard;
    StackedHook back{'b'}, front{'f'}, late{'l'};
    back.heard = front.heard = late.heard = &heard;
    back.vetoes = kTitleHookUpdate;
    TitleHook* b = AddTitleHook(StackedCallback, &back);
    TitleHook* f = AddTitleHook(StackedCallback, &front);
    ASSERT_TRUE(b && f);
    EXPECT_EQ(CurrentTitleHook(), f);

    EXPECT_EQ(SendTitleHookEvent(kTitleHookUpdate, 0, 0), 0) << "the older hook's veto holds";
    EXPECT_EQ(SendTitleHookEvent(kTitleHookBeforeDraw, 0, 0), 1);
    EXPECT_EQ(heard, "b1 f1 b7 f7 ") << "both hear, the one pushed first first";

    // The front hook pushes another during an event: it hears from the next one on. Then the
    // back hook takes the front one out before its turn: it hears nothing more.
    heard.clear();
    front.addsOnEvent = kTitleHookClock;
    front.added = &late;
    SendTitleHookEvent(kTitleHookClock, 0, 0);
    front.addsOnEvent = -1;
    back.removesOnEvent = kTitleHookScript;
    back.victim = f;
    SendTitleHookEvent(kTitleHookScript, 0, 0);
    EXPECT_EQ(heard, "b2 f2 b6 f0 l6 ");
    EXPECT_FALSE(IsTitleHookAlive(f));
    EXPECT_NE(CurrentTitleHook(), b) << "the late hook is current";

    // The title drives them as one: the back hook's veto freezes it for all.
    heard.clear();
    const double clock = GetTitle()->clock;
    UpdateTitle(0.5);
    EXPECT_EQ(GetTitle()->clock, clock);
    EXPECT_EQ(heard, "b1 l1 ");
    SetupTitle();
    EXPECT_EQ(CurrentTitleHook(), nullptr);
}

TEST_F(TitleScreenTest, ItemFilesThatFailLeaveTheItemsBeforeThem) {
    WriteItems("ti_bad.dat", {Button("start", 320, 100, 1), Button("missing", 320, 200, 2)});
    Command(kTitleCreate);
    Command(kTitleAddItems, {std::string("ti_bad.dat")});
    EXPECT_EQ(GetTitle()->items.size(), 1u);
    Command(kTitleAddItems, {std::string("none.dat")});
    EXPECT_EQ(GetTitle()->items.size(), 1u);
    // A name the script formats takes one integer conversion and nothing else.
    WriteItems("ti_page2.dat", {Button("quit", 320, 300, 3)});
    Command(kTitleAddItems, {std::string("ti_page%d.dat"), 2});
    EXPECT_EQ(GetTitle()->items.size(), 2u);
    Command(kTitleAddItems, {std::string("ti_%s%n.dat"), 2});
    EXPECT_EQ(GetTitle()->items.size(), 2u);
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("Title: AddItem error."), std::string::npos);
    EXPECT_NE(log.find("Title: the item file name ti_%s%n.dat is refused."), std::string::npos);
    // A "*" picture is no picture: the item loads with the looks it has.
    TitleItemRecord star = Button("start", 0, 0, 1);
    star.pictures[1] = "*";
    star.pictures[2] = "*";
    WriteItems("ti_star.dat", {star});
    Command(kTitleAddItems, {std::string("ti_star.dat")});
    ASSERT_EQ(GetTitle()->items.size(), 3u);
    EXPECT_TRUE(GetTitle()->items[2]->HasTexture(kLookNormal));
    EXPECT_FALSE(GetTitle()->items[2]->HasTexture(kLookHover));
    EXPECT_EQ(GetTitle()->items[2]->DrawnLook(kLookSelected), kLookNormal);
}

TEST_F(TitleScreenTest, FileNamesTakeOneIntegerConversion) {
    struct Case {
        const char* pattern;
        bool ok;
        const char* out;
    } cases[] = {
        {"page%d", true, "page7"}, {"page%03d.dat", true, "page007.dat"},
        {"p%x%%", true, "p7%"},    {"plain", true, "plain"},
        {"%d%d", false, ""},       {"%s", false, ""},
        {"%n", false, ""},         {"%99999d", false, ""},
        {"%", false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(FormatTitleFileName(c.pattern, 7, &out), c.ok) << c.pattern;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.pattern;
        }
    }
}

TEST_F(TitleScreenTest, APartMenuOffersThePartsPlayed) {
    GetTitleData().names = {"cg", "ch1+ch2+ch3"};
    GetTitleData().flagBytes = {0, 0b001};
    MakeTitle();
    ShowPartMenu(1, {"一", "二", "三"});
    TitleMenuState& menu = TitlePartMenu();
    ASSERT_NE(menu.menu, nullptr);
    EXPECT_EQ(menu.count, 3);
    EXPECT_EQ(menu.menu->items[1]->flags & kItemDisabled, uint32_t{kItemDisabled});
    // A part not played yet answers with a refusal and the menu stays.
    menu.menu->Notify(kMenuDecide, 1);
    EXPECT_TRUE(IsMenuWindowAlive(menu.menu));
    EXPECT_EQ(menu.selection, -1);
    menu.menu->Notify(kMenuDecide, 0);
    EXPECT_EQ(menu.selection, 0);
    EXPECT_EQ(menu.menu, nullptr);
    // A name without parts selects part 0 at once.
    menu.selection = -1;
    ShowPartMenu(0, {});
    EXPECT_EQ(menu.selection, 0);
    EXPECT_EQ(menu.menu, nullptr);
}

TEST_F(TitleScreenTest, TheLooksAreDrawnIntoTheBackBuffer) {
    WriteItems(
        "ti_looks.dat",
        {Button("start", 80, 100, 1, kTitleItemShadow), Button("load", 80, 300, 2, kTitleItemGrey),
         Button("quit", 480, 100, 3, kTitleItemHighlight),
         Button("extra", 480, 300, 4, kTitleItemShadow | kTitleItemHighlight)});
    Command(kTitleCreate);
    Command(kTitleAddItems, {std::string("ti_looks.dat")});
    Command(kTitleShow);
    Title& t = *GetTitle();
    t.hover = 2;
    t.selected = 3;
    t.clock = 0;  // the pulse at its brightest
    GfxDevice* d = D3DApp()->device;
    d->Clear(0, nullptr, kClearTarget, 0xFF808080, 1, 0);
    d->BeginScene();
    DrawTitleItems(nullptr);
    d->EndScene();
    const vorn_test::Picture shot = vorn_test::ReadRenderTarget(d);
    EXPECT_TRUE(
        vorn_test::MatchesGolden(shot, std::string(VORN_SHELL_GOLDEN) + "/title_looks.png"));
}

}  // namespace
