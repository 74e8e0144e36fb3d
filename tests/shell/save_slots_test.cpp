// Save slots in the adventure: a script's save request and the menu's save write a slot, a
// load brings the game back to the saved label with the saved variables (0-8 from slot 20),
// damaged or unloadable files are refused before the running game is given up, a keyed file
// keeps its key for later saves, and the menu's slot labels. Slot files are made with the
// save writer of tools/savefile.
#include "shell/saves/save_slots.h"

#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "adv_fixture.h"
#include "foundation/resource_paths.h"
#include "platform/window/window_menu.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_save_data.h"
#include "shell/app/main_window.h"
#include "shell/modes/game_mode.h"
#include "shell/script/script_snapshot.h"
#include "tools/savefile/save_writer.h"

namespace {

namespace fs = std::filesystem;

// Word 14 is set to 5 before the save point "save" and to 7 after its page.
constexpr char kChapter[] = R"(
.label "top"
    push 5
    push g[14]
    set
    pop
.label "save"
    push "T"
    cmd 24, 1
    pop
    text "page"
    cmd 2, 0
    pop
    push 7
    push g[14]
    set
    pop
    text "later"
    cmd 2, 0
    pop
    end
)";

struct Box {
    std::string text, caption;
};

class SaveSlotsTest : public AdvTest {
  protected:
    void SetUp() override {
        AdvTest::SetUp();
        SetScriptHost(&scene_host_);
        ResetGameMode();
        ResetSaveSlots();
        InstallSaves();
        Links().endProgram = [] {};
        Links().initPlayerData = [this](int32_t inherit) { inits_.push_back(inherit); };
        platform::SetMessageBoxResponder(
            [this](const std::string& text, const std::string& caption, uint32_t) {
                boxes_.push_back({platform::Cp936ToUtf8(text), platform::Cp936ToUtf8(caption)});
                return answer_;
            });
        ScriptVariables().words().clear();
        WriteScript("global", ".global 0*16");
        ASSERT_TRUE(
            CScript::Instance().LoadGlobal(vorn_test::GamePath("script/global.scr").c_str()));
    }
    void TearDown() override {
        platform::SetMessageBoxResponder({});
        GetMainWindowHooks() = MainWindowHooks{};
        ResetSaveSlots();
        ResetGameMode();
        AdvTest::TearDown();
    }
    static void WriteScript(const std::string& name, const char* source) {
        const std::vector<uint8_t> bytes = Assemble(source);
        vorn_test::WriteGameFile("script/" + name + ".scr",
                                 std::string(bytes.begin(), bytes.end()));
    }

    // The chapter runs to its first page: the save request has captured the image and
    // written slot 20.
    void RunToThePage() {
        ASSERT_TRUE(Start("chapter", kChapter, "top"));
        Frame();
        ASSERT_TRUE(Adv().readerWait);
        ASSERT_EQ(GetVar(14), 5);
    }
    static std::string SlotFile(int slot) {
        char name[32];
        std::snprintf(name, sizeof name, "save/save%02d.dat", slot);
        return vorn_test::GameDir() + name;
    }
    static savefile::Bytes Read(int slot) {
        const std::string bytes = vorn_test::ReadFile(SlotFile(slot));
        return savefile::Bytes(bytes.begin(), bytes.end());
    }
    static void WriteSlot(int slot, const savefile::Bytes& bytes) {
        char name[32];
        std::snprintf(name, sizeof name, "save/save%02d.dat", slot);
        vorn_test::WriteGameFile(name, std::string(bytes.begin(), bytes.end()));
    }
    // A snapshot of the chapter's globals (word 14 = `word14`) with its thread.
    static savefile::Snapshot ChapterSnapshot(int32_t word14) {
        savefile::Snapshot s;
        s.words.assign(16, 0);
        s.words[14] = word14;
        s.globals = 16;
        s.threads = {{"script\\chapter.scr", 0}};
        return s;
    }
    static savefile::SaveFile ChapterSave(int32_t word14, uint32_t key = 0) {
        return {"T", "save", key, 1, savefile::AdventurePart(ChapterSnapshot(word14)), {}, {}};
    }
    bool BoxShown(const char* text) const {
        for (const Box& b : boxes_)
            if (b.text == text) return true;
        return false;
    }

    AdvSceneHost scene_host_;
    std::vector<Box> boxes_;
    std::vector<int32_t> inits_;
    int answer_ = platform::kBoxIdYes;
};

TEST_F(SaveSlotsTest, AMenuSaveAndALoadComeBackToTheSavePoint) {
    RunToThePage();
    EXPECT_TRUE(vorn_test::Exists(SlotFile(20)));  // every save request writes slot 20
    EXPECT_TRUE(boxes_.empty());                   // ... without asking or reporting
    EXPECT_FALSE(vorn_test::Exists(SlotFile(1)));
    ASSERT_TRUE(SaveToSlot(kSaveSlotFirstId + 1));  // a slot without a file can be written
    EXPECT_TRUE(BoxShown("游戏数据已经保存。"));
    EXPECT_EQ(GetSlotInfo(1).header.Title(), "T");
    EXPECT_EQ(GetSlotInfo(1).header.Label(), "save");

    SaveData read;
    ASSERT_TRUE(ParseSaveFile(Read(1), &read, nullptr));
    EXPECT_EQ(read.header.Label(), "save");
    EXPECT_EQ(read.header.key, 0u);
    ASSERT_TRUE(CheckAdvData(read.payload, nullptr).has_value());

    // The game goes on past the save point.
    Frame(0.016, Advance());
    Frame();
    ASSERT_EQ(GetVar(14), 7);
    ASSERT_TRUE(SetScriptData(kLoadSlotFirstId + 1));
    EXPECT_EQ(GetVar(14), 5);
    EXPECT_EQ(GameMode, kGameModeAdventure);
    EXPECT_EQ(GameModeStack, std::deque<int>{kGameModeIdle});
    ASSERT_EQ(CScript::Instance().threads().size(), 1u);
    EXPECT_STREQ(
        LabelAt(*CScript::Instance().top_thread()->module, CScript::Instance().top_thread()->pc),
        "save");
    EXPECT_TRUE(Adv().loadAllowed && Adv().saveAllowed && Adv().titleAllowed);
    Frame();
    EXPECT_EQ(canvas_.PageTexts(), std::vector<std::string>{"\xE3\x80\x80page"});
}

TEST_F(SaveSlotsTest, VariablesZeroToEightComeFromSlotTwentyAfterEveryLoad) {
    RunToThePage();
    ASSERT_TRUE(SaveToSlot(kSaveSlotFirstId + 1));
    // A later request writes slot 20 with word 3 at 9 and word 10 at 4.
    ScriptVariables().Store(3, 9);
    ScriptVariables().Store(10, 4);
    ASSERT_TRUE(GetScriptData("U", nullptr, true));
    ScriptVariables().Store(10, 99);
    ASSERT_TRUE(SetScriptData(kLoadSlotFirstId + 1));
    EXPECT_EQ(GetVar(3), 9);   // a system variable: slot 20's
    EXPECT_EQ(GetVar(10), 0);  // the loaded slot's
    EXPECT_EQ(GetVar(14), 5);
}

TEST_F(SaveSlotsTest, AMenuSaveBeforeAnySaveRequestWritesNothing) {
    const savefile::Bytes good = savefile::WriteSaveFile(ChapterSave(42));
    WriteSlot(4, good);
    ASSERT_TRUE(Start("chapter", ".label \"top\"\n text \"x\"\n cmd 2, 0\n pop\n end\n", "top"));
    Frame();
    EXPECT_FALSE(SaveToSlot(kSaveSlotFirstId + 4));
    EXPECT_EQ(Read(4), good);
    EXPECT_TRUE(BoxShown("游戏数据保存失败。"));
    EXPECT_TRUE(LogHas("saveload:error: SaveToSlot: no save point has been reached. (4)"));
    EXPECT_FALSE(SaveToSlot(kSaveSlotFirstId + 20));
    EXPECT_FALSE(vorn_test::Exists(SlotFile(20)));
}

TEST_F(SaveSlotsTest, AUsedSlotIsOverwrittenOnlyWhenThePlayerAgrees) {
    const savefile::Bytes old = savefile::WriteSaveFile(ChapterSave(42));
    WriteSlot(2, old);
    RunToThePage();
    struct Case {
        int answer;
        bool written;
    } cases[] = {{platform::kBoxIdNo, false}, {platform::kBoxIdYes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        boxes_.clear();
        answer_ = c.answer;
        EXPECT_EQ(SaveToSlot(kSaveSlotFirstId + 2), c.written);
        ASSERT_FALSE(boxes_.empty());
        EXPECT_EQ(boxes_[0].text, "确定覆盖原记录保存吗？");
        EXPECT_EQ(boxes_[0].caption, "确认");
        EXPECT_EQ(Read(2) == old, !c.written);
    }
    boxes_.clear();
    EXPECT_TRUE(SaveToSlot(kSaveSlotFirstId + 20));  // slot 20 is the scripts': no question
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(SaveToSlot(kSaveSlotFirstId + 21));
    EXPECT_FALSE(SaveToSlot(kLoadSlotFirstId));
}

TEST_F(SaveSlotsTest, DamagedOrUnloadableFilesAreRefusedAndTheGameGoesOn) {
    auto file = [](std::function<void(savefile::SaveFile&)> change) {
        savefile::SaveFile f = ChapterSave(42);
        change(f);
        return savefile::WriteSaveFile(f);
    };
    auto payload = [&](std::function<void(savefile::Snapshot&, std::vector<uint8_t>&)> change) {
        return file([&](savefile::SaveFile& f) {
            savefile::Snapshot s = ChapterSnapshot(42);
            std::vector<uint8_t> modes{9};
            change(s, modes);
            f.payload = savefile::AdventurePart(s, modes);
        });
    };
    struct Case {
        const char* name;
        std::optional<savefile::Bytes> bytes;  // none: no file
        const char* logged;                    // null: nothing beyond the box
    } cases[] = {
        {"no file", std::nullopt, nullptr},
        {"an empty file", savefile::Bytes{}, nullptr},
        {"cut inside the payload",
         [&] {
             savefile::Bytes b = file([](auto&) {});
             b.resize(b.size() - 3);
             return b;
         }(),
         "ReadSaveFile: refused (payload length"},
        {"version 2", file([](auto& f) { f.version = 2; }), "ReadSaveFile: refused (version 2)"},
        {"a snapshot larger than the payload",
         payload([](auto& s, auto&) { s.size_field = 0x7FFFFFF0; }),
         "SetScriptData: slot 1 refused (size 2147483632 past the end of the data)"},
        {"no thread", payload([](auto& s, auto&) { s.threads.clear(); }),
         "SetScriptData: slot 1 refused (no script thread was saved)"},
        {"a script not in the folder", payload([](auto& s, auto&) {
             s.threads = {{"C:\\old\\gone.scr", 0}};
         }),
         "SetScriptData: slot 1 refused (the script \"C:\\old\\gone.scr\" is not in the script "
         "folder)"},
        {"no modes", payload([](auto&, auto& modes) { modes.clear(); }),
         "SetScriptData: slot 1 refused (mode count 0 does not fit the payload)"},
        {"modes past the payload",
         [&] {
             savefile::Bytes b = payload([](auto&, auto& modes) { modes = {9, 1}; });
             savefile::PutU32(b, b.size() - 6, 3);
             return b;
         }(),
         "SetScriptData: slot 1 refused (mode count 3 does not fit the payload)"},
        {"a player-data block that would be refused", file([](auto& f) {
             f.payload.insert(f.payload.end(), {'Z', 'R', 'P', 'X'});
         }),
         "SetScriptData: slot 1 refused (the block)"},
    };
    // The battle's check of the rest of the payload: here, any rest is refused.
    Links().checkPlayerData = [](std::span<const uint8_t> rest, std::string* why) {
        *why = "the block";
        return rest.empty();
    };
    RunToThePage();
    const uint32_t pc = CScript::Instance().top_thread()->pc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLogState();
        boxes_.clear();
        vorn_test::RemoveFile(SlotFile(1));
        if (c.bytes) WriteSlot(1, *c.bytes);
        EXPECT_FALSE(SetScriptData(kLoadSlotFirstId + 1));
        EXPECT_TRUE(BoxShown("游戏数据读取失败。"));
        if (c.logged) {
            EXPECT_TRUE(LogHas(c.logged)) << vorn_test::ReadLog();
        }
        ASSERT_EQ(CScript::Instance().threads().size(), 1u);
        EXPECT_EQ(CScript::Instance().top_thread()->pc, pc);
        EXPECT_EQ(GetVar(14), 5);
        EXPECT_EQ(GameMode, kGameModeAdventure);
    }
    // The same file whole loads.
    WriteSlot(1, file([](auto&) {}));
    EXPECT_TRUE(SetScriptData(kLoadSlotFirstId + 1));
    EXPECT_EQ(GetVar(14), 42);
}

TEST_F(SaveSlotsTest, AKeyedFileLoadsAndEveryLaterSaveOfTheRunKeepsItsKey) {
    WriteScript("chapter", kChapter);
    WriteSlot(6, savefile::WriteSaveFile(ChapterSave(42, 0xC0FFEE)));
    ASSERT_TRUE(SetScriptData(kLoadSlotFirstId + 6));
    EXPECT_EQ(GetVar(14), 42);
    Frame();  // the save point's request captures the image again
    ASSERT_TRUE(SaveToSlot(kSaveSlotFirstId + 7));
    SaveData read;
    ASSERT_TRUE(ParseSaveFile(Read(7), &read, nullptr));
    EXPECT_EQ(read.header.key, 0xC0FFEEu);
    EXPECT_FALSE(CheckAdvData(read.payload, nullptr).has_value());  // scrambled as stored
    ScramblePayload(read.header.key, read.payload);
    EXPECT_TRUE(CheckAdvData(read.payload, nullptr).has_value());

    // A plain file makes the saves plain again.
    WriteSlot(6, savefile::WriteSaveFile(ChapterSave(42)));
    ASSERT_TRUE(SetScriptData(kLoadSlotFirstId + 6));
    Frame();
    answer_ = platform::kBoxIdYes;
    ASSERT_TRUE(SaveToSlot(kSaveSlotFirstId + 7));
    ASSERT_TRUE(ParseSaveFile(Read(7), &read, nullptr));
    EXPECT_EQ(read.header.key, 0u);
    EXPECT_TRUE(CheckAdvData(read.payload, nullptr).has_value());
}

TEST_F(SaveSlotsTest, SlotLabelsShowTheDateTheTimeAndTheTitle) {
    SlotInfo info;
    info.used = true;
    info.time = {2006, 1, 2, 3, 4};
    info.header.SetTitle(platform::Utf8ToCp936("集市").c_str());
    EXPECT_EQ(platform::Cp936ToUtf8(SlotLabel(info)), "2006/01/02　03:04　集市");
    EXPECT_EQ(platform::Cp936ToUtf8(SlotLabel(SlotInfo{})), "----/--/--　--:--　没有记录");

    WriteSlot(3, savefile::WriteSaveFile(ChapterSave(1)));
    const std::time_t t = 1136171040;  // 2006-01-02 03:04 UTC; the label shows local time
    const timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(SlotFile(3).c_str(), times), 0);
    std::tm local{};
    localtime_r(&t, &local);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04d/%02d/%02d　%02d:%02d　T", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);

    platform::MenuBar menu = MainMenu();  // a copy: the window's own bar stays as built
    ReadSaveHeaders(menu);
    const platform::MenuItem& load = menu.popups[0].items[0];
    const platform::MenuItem& save = menu.popups[0].items[1];
    EXPECT_EQ(platform::Cp936ToUtf8(load.items[3].text), expected);
    EXPECT_FALSE(load.items[3].grayed);
    EXPECT_EQ(platform::Cp936ToUtf8(save.items[3].text), expected);
    EXPECT_TRUE(load.items[4].grayed);
    EXPECT_FALSE(save.items[4].grayed);
    EXPECT_TRUE(save.items.back().grayed);  // slot 20 takes no menu save
    EXPECT_EQ(save.items.back().id, kSaveSlotFirstId + 20);
}

TEST_F(SaveSlotsTest, SlotTwentyGivesOnlyTheGlobalsItHas) {
    savefile::Snapshot s;
    s.words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // five globals, then locals
    s.globals = 5;
    s.threads = {{"script\\chapter.scr", 0}};
    WriteSlot(20, savefile::WriteSaveFile({"T", "", 0, 1, savefile::AdventurePart(s), {}, {}}));
    ScriptVariables().words().assign(16, -1);
    EXPECT_FALSE(RestoreSystemVariables());
    EXPECT_EQ(ScriptVariables().words(),
              (std::vector<int32_t>{1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));

    // The slot is read once per run: a new run without it has no system variables.
    vorn_test::RemoveFile(SlotFile(20));
    ResetSaveSlots();
    EXPECT_FALSE(RestoreSystemVariables());
    // The start-up: globals back to their initial values, the player data clean.
    LoadSystemData(true);
    EXPECT_EQ(ScriptVariables().words(), std::vector<int32_t>(16, 0));
    LoadSystemData(false);
    EXPECT_EQ(inits_, (std::vector<int32_t>{0, 1}));
}

TEST_F(SaveSlotsTest, AFailedWriteOfSlotTwentyIsReported) {
    fs::create_directories(SlotFile(20));  // a folder where the file should go
    ASSERT_TRUE(Start("chapter", kChapter, "top"));
    Frame();
    SaveData read;
    EXPECT_TRUE(LogHas("save error. code:"));
    EXPECT_FALSE(GetSlotInfo(20).used);
    EXPECT_FALSE(GetScriptData("T", nullptr, true));
    EXPECT_TRUE(boxes_.empty());
    // The image itself was captured: a menu save still works.
    EXPECT_TRUE(SaveToSlot(kSaveSlotFirstId + 0));
}

}  // namespace
