// Shared fixture of the battle tests: a clean game tree with a stage event file written by
// our writer, the script words, a script bridge that records the labels the battle starts
// (a started script pushes the adventure mode until the test ends it), shell links with a
// typed-word set and a screen size, a race table with the player's race (every battle creates
// its player), optionally a headless device and the keyboard, and test units.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "battle/stage/battle_records.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/units/unit.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "platform/input/input.h"
#include "shell/modes/game_mode.h"
#include "shell/script/game_variables.h"
#include "shell/script/script_bridge.h"
#include "sprite/billboard/billboard_core.h"
#include "tests/support/app_device.h"
#include "tests/support/test_env.h"
#include "tools/qdb/qdb_source.h"
#include "tools/ved/ved_source.h"

namespace battle_test {

// Writes a battle table from rows of its layout ("race", "effect", "config", ...) and makes
// the next look-up read it.
inline void WriteTable(const char* file, const char* layout, const std::string& rows) {
    QdbSource source;
    std::string errors;
    const std::string text =
        std::string(".include \"") + VORN_TABLE_LAYOUTS + "/" + layout + ".layout.txt\"\n" + rows;
    ASSERT_TRUE(ParseQdbSource(text, "table.txt", &source, &errors)) << errors;
    const std::vector<uint8_t> bytes = WriteQdb(source.file);
    vorn_test::WriteGameFile(std::string("data\\") + file, std::string(bytes.begin(), bytes.end()));
    GetBtConfig(0xFFFFFFFFu, 0);
    GetBtRaceTable().Forget();
    GetBtEffectTable().Forget();
}

// The races of the player every test battle creates (word 12 picks one of 1-4, 1 by
// default): no skin, and a hit mask of 0, so they take part in no test's collisions. Tests
// that write their own race table and begin a battle keep these rows in it.
constexpr char kPlayerRaces[] =
    "row id=1 life=100 kind=1 scale=1 name=\"P1\"\n"
    "row id=2 life=100 kind=1 scale=1 name=\"P2\"\n"
    "row id=3 life=100 kind=1 scale=1 name=\"P3\"\n"
    "row id=4 life=100 kind=1 scale=1 name=\"P4\"\n";

struct StartedScript {
    std::string file, label;
};

// A unit that records what the battle asks of it.
class TestUnit : public PLAYERUNIT {
  public:
    TestUnit(BATTLESYSTEM* owner, int32_t kind, std::vector<std::string>* journal)
        : PLAYERUNIT(owner), journal_(journal) {
        race_.kind = kind;
        race = &race_;
    }

    bool BeginHitFrame(bool first) override {
        Note(std::string("begin") + (first ? "!" : ""));
        return takesPart;
    }
    bool CheckHit(UNIT* other) override {
        Note("hit " + static_cast<TestUnit*>(other)->name);
        return true;
    }
    bool AccumulateHits(BattleStepRecord*) override {
        Note("accumulate");
        return true;
    }
    bool SetLife(int32_t value, UNIT*, bool*) override {
        Note("life " + std::to_string(value));
        return true;
    }
    bool Kill(UNIT* attacker, bool) override {
        Note(std::string("kill") + (attacker ? " by" : ""));
        return true;
    }
    bool Remove() override {
        Note("remove");
        return false;
    }
    platform::Vec3 GetPosition() override { return {1, 0, 2}; }
    platform::Vec3 GetFieldPosition() override { return {1, 0, 2}; }
    bool PlayVoice(int32_t voice, const double*) override {
        Note("voice " + std::to_string(voice));
        return true;
    }
    bool SetLoadLevel(int32_t level, bool) override {
        Note("load " + std::to_string(level));
        return true;
    }
    bool KillPlayer(int32_t life) override {
        Note("player life " + std::to_string(life));
        return true;
    }
    int32_t MaxLife() const override { return 5; }
    void Revive() override {
        fadeOutDone = false;
        Note("revive");
    }
    bool IsHighScore() const override { return false; }
    void RecordHighScores(int32_t) override {}
    int32_t PlayerValue(int32_t) const override { return 0; }

    std::string name;
    bool takesPart = true;

  private:
    void Note(const std::string& what) {
        if (journal_) journal_->push_back(name + ": " + what);
    }
    RaceRecord race_;
    std::vector<std::string>* journal_;
};

class BattleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetGameMode();
        ScriptVariables().words().assign(40, 0);
        BattleDebugSwitch = BattleShowHitShapes = BattleCharmed = false;
        WriteStage(".field \"\"\nzone z=0 speed=4\nzone z=100 speed=4\n");
        WriteTable("BtRace.dat", "race", kPlayerRaces);
        ScriptBridgeServices services;
        services.startScript = [this](const char* file, const char* label, int32_t) {
            started.push_back({file ? file : "", label ? label : ""});
            if (missing_labels.count(label)) return false;
            PushGameMode(kGameModeAdventure);
            return true;
        };
        services.setBattleDrawFlag = [this](bool on) { draw_flags.push_back(on); };
        SetScriptBridgeServices(std::move(services));
        BattleShellLinks& links = GetBattleShellLinks();
        links = BattleShellLinks{};
        links.checkTypedWord = [this](const char* word) { return typed.erase(word) > 0; };
        links.screenSize = [this](uint32_t* w, uint32_t* h) {
            *w = screen_width;
            *h = screen_height;
        };
        links.setCursorType = [this](int32_t cell) { cursor = cell; };
        // The battle is begun from a script, as the scenario does.
        PushGameMode(kGameModeAdventure);
    }

    void TearDown() override {
        ShutdownBattle();
        SetBattleFactoryForTests(nullptr);
        GetBattleShellLinks() = BattleShellLinks{};
        SetScriptBridgeServices({});
        if (GetDIApplication()) DIApplication_Destroy();
        if (D3DApp()) {
            // The sprite renderer's buffers belong to this device; the next test's device
            // would be handed them otherwise.
            GetBillboardCore()->ReleaseAll(0);
            D3D_ReleaseAllFonts();
            D3D_DeleteApplication();
        }
        ResetGameMode();
    }

    static void WriteStage(const std::string& source, const char* name = "test01") {
        VedFile file;
        std::string errors;
        ASSERT_TRUE(ParseVedSource(source, "stage", &file, &errors)) << errors;
        const std::vector<uint8_t> bytes = WriteVed(file);
        vorn_test::WriteGameFile(std::string("data\\") + name + ".ved",
                                 std::string(bytes.begin(), bytes.end()));
        WriteField(name);
    }

    // The stage's field: a flat square without normals (dark under the default light),
    // drawn and walked on.
    static void WriteField(const char* name) {
        static const char kSquare[] =
            "xof 0303txt 0032\nMesh { 4; -500;0;-500;, -500;0;500;, 500;0;500;, 500;0;-500;;\n"
            "2; 3;0;1;2;, 3;0;2;3;;\nMeshMaterialList { 1; 2; 0, 0;;\n"
            "Material { 0.5;0.5;0.5;1;; 0; 0;0;0;; 0;0;0;; } } }\n";
        vorn_test::WriteGameFile(std::string("mesh\\map\\") + name + ".x", kSquare);
        vorn_test::WriteGameFile(std::string("mesh\\map\\") + name + "way.x", kSquare);
    }

    // A headless device of 800 x 600.
    void MakeDevice() { ASSERT_TRUE(vorn_test::MakeAppDevice(800, 600, true)); }

    // The keyboard's state, written as the frame's poll would leave it.
    void Keys(std::initializer_list<uint8_t> down) {
        if (!GetDIApplication()) {
            ASSERT_EQ(DIApplication_Create(nullptr), platform::kInputOk);
        }
        DIApplication* input = GetDIApplication();
        std::memset(input->keys, 0, sizeof input->keys);
        for (uint8_t k : down) input->keys[k] = 0x80;
    }

    BATTLESYSTEM* Begin(int stage = 0, bool test = false) {
        EXPECT_TRUE(BeginBattle(stage, 0, test)) << vorn_test::ReadLog();
        return BattleInstance(kInstanceGet, 0, 0, false);
    }

    // A battle for tests of what its unit list holds: its own player taken off (a battle
    // without a player is lost at its next update, so such tests step the units by hand).
    BATTLESYSTEM* BeginWithoutPlayer() {
        BATTLESYSTEM* b = Begin();
        if (b) StandInPlayer<PLAYERUNIT>(b, nullptr);
        return b;
    }

    // Puts a stand-in (or nothing) in the place of the battle's own player, which leaves the
    // battle as if it had never been made: off the unit list, its own, the list's and the
    // battle's references given back. The battle releases the stand-in at its end.
    template <typename U>
    static U* StandInPlayer(BATTLESYSTEM* b, U* stand_in) {
        if (PLAYERUNIT* own = b->player) {
            b->player = nullptr;
            std::erase(b->units, own);
            own->Remove();
            own->Release();
            own->Release();
        }
        b->player = stand_in;
        return stand_in;
    }

    // One frame of the frame driver in game mode 3: update, then draw.
    void Frame(double seconds = 1.0 / 60) {
        double t = seconds;
        if (GameMode == kGameModeBattle) UpdateBattle(t);
        if (GameMode == kGameModeBattle) DrawBattle(nullptr, false, true);
    }

    // Ends the script the battle started last.
    void EndScript() { PopGameMode(); }

    std::vector<StartedScript> started;
    std::set<std::string> missing_labels;
    std::vector<bool> draw_flags;
    std::set<std::string> typed;
    uint32_t screen_width = 800, screen_height = 600;
    int32_t cursor = -1;
};

}  // namespace battle_test
