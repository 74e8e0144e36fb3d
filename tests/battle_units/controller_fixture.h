// The controller tests' fixture: programs assembled from the text form into
// data\BtEnemy.dat, and a stand-in host that plays the unit and the battle as a test sets
// them and records what the unit-side commands asked of it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/stage/battle_records.h"
#include "battle/units/controller.h"
#include "foundation/log.h"
#include "tests/support/test_env.h"
#include "tools/qcc/qcc_source.h"

namespace controller_test {

// One frame at 60 per second, the step a test gets when it names none. Tests that compare
// hand-computed positions pass steps such as 0.25 or 0.5 instead, which add up exactly in binary.
constexpr double kStep = 1.0 / 60;

// The unit and battle as a test sets them.
struct HostState {
    bool inView = false, outsideStage = false, busy = false, skinOption = false;
    bool bossPhase = false, held = false;
    // State 2 lets a replacement through, and the replacement test sets 3 for a unit that is not
    // active. Difficulty 1 lets SHOT 5, 1 spawn and holds SHOT 5, 2 back.
    int32_t unitState = 2, group = 0, difficulty = 1;
    bool depth = false;
    float z0 = 0, z1 = 0;
    ControllerSkinState skin;
    bool hasPlayer = true;
    float player[3] = {1, 0, 2};
    // What VisibleArea returns. While it is false the spawn gates by depth do not apply, so a shot
    // at z -50 still spawns.
    bool camera = false;
    float visible[4] = {0, 0, 0, 0};  // min x, min z, max x, max z
    int32_t specials = 0, life = 10, maxLife = 10;
    // `made` is the answer of the spawn and replace calls. They record the request before
    // answering, so a spawn that fails still leaves its line in `calls`.
    bool enemy = false, owner = false, made = true;
    float ownerAt[3] = {0, 0, 0};
    // FindEffect hands out pointers into this map, so an entry has to stay in place while a
    // controller may be using it. Adding other entries does not move it.
    std::map<int32_t, EffectRecord> effects;
    // What the unit-side commands asked, one line each.
    std::vector<std::string> calls;
    // Copies taken at the moment of the call, so a check sees the record as the controller changed
    // it and not the table's entry in `effects`.
    std::vector<EffectRecord> spawnedEffects;
    std::vector<UnitSpawnRequest> requests;
};

// Holds nothing but a pointer to the test's state, so a test can change an answer between steps
// and read the recorded calls after the controller has ended. The state must outlive the
// controllers made over it.
class TestHost : public ControllerHost {
  public:
    explicit TestHost(HostState* s) : s_(s) {}
    bool IsInViewArea() override { return s_->inView; }
    bool IsOutsideStageArea() override { return s_->outsideStage; }
    int32_t UnitState() override { return s_->unitState; }
    bool VisibleDepth(float* z0, float* z1) override {
        *z0 = s_->z0;
        *z1 = s_->z1;
        return s_->depth;
    }
    bool IsBusy() override { return s_->busy; }
    bool SkinOption() override { return s_->skinOption; }
    ControllerSkinState SkinState() override { return s_->skin; }
    int32_t Group() override { return s_->group; }
    int32_t Difficulty() override { return s_->difficulty; }
    bool BossPhase() override { return s_->bossPhase; }
    // Leaves `p` untouched when there is no player, unlike OwnerPosition and VisibleArea, which
    // fill their output and tell by the return value whether it counts.
    bool PlayerPosition(float p[3]) override {
        if (!s_->hasPlayer) return false;
        for (int a = 0; a < 3; ++a) p[a] = s_->player[a];
        return true;
    }
    bool HeldEffectUnits() override { return s_->held; }
    bool ItemDrop(bool*, float*) override { return false; }
    // The address of the state, so two controllers made over the same HostState report the same
    // identity and those with separate states differ.
    const void* Identity() override { return s_; }

    bool VisibleArea(float box[4]) override {
        for (int a = 0; a < 4; ++a) box[a] = s_->visible[a];
        return s_->camera;
    }
    void SetTurnThreshold(float v) override { Call("turn " + Text(v)); }
    void ActivateGroup(int32_t g) override { Call("activate group " + std::to_string(g)); }
    void SetInvulnerable(bool self, bool flag) override {
        Call(std::string("invulnerable ") + (self ? "self " : "player ") + (flag ? "on" : "off"));
    }
    // Changes the state as well as recording, so a later Group() sees the new value: SETGROUP 4
    // followed by ACTIVATEGROUP records "activate group 4".
    void SetGroup(int32_t g) override {
        s_->group = g;
        Call("group " + std::to_string(g));
    }
    int32_t Life() override { return s_->life; }
    int32_t MaxLife() override { return s_->maxLife; }
    void RemoveUnitsOfKinds(uint32_t kinds) override {
        std::ostringstream text;
        text << "remove kinds 0x" << std::hex << kinds;
        Call(text.str());
    }
    void SetPlayerAttacks(bool on) override { Call(on ? "attacks on" : "attacks off"); }
    // Records the question itself, which the other position queries do not, so a test that
    // compares `calls` exactly has to expect an "owner" line.
    bool OwnerPosition(bool direct, float p[3]) override {
        Call(direct ? "owner direct" : "owner top");
        for (int a = 0; a < 3; ++a) p[a] = s_->ownerAt[a];
        return s_->owner;
    }
    void QueueMotion(const std::string& name, bool loop) override {
        Call("motion " + name + (loop ? " loop" : " once"));
    }
    void StandMotion() override { Call("stand"); }
    void PlayUnitSound(const std::string& name) override { Call("sound " + name); }
    void PlaySound(int32_t id) override { Call("sound " + std::to_string(id)); }
    int32_t RunningSpecials() override { return s_->specials; }
    // Reads four values without a count, so the caller has to pass an array of at least four.
    bool SpecialAction(const ScriptValue* v) override {
        Call("special " + v[0].ToText() + " " + v[1].ToText() + " " + v[2].ToText() + " " +
             v[3].ToText());
        return true;
    }
    // A missing id writes one line to `errors` and gives null. The gate test relies on this to
    // tell a missing record, which reaches the log, from a gate that holds silently.
    const EffectRecord* FindEffect(int32_t id, std::ostream& errors) override {
        auto found = s_->effects.find(id);
        if (found != s_->effects.end()) return &found->second;
        errors << "no effect " << id << "\n";
        return nullptr;
    }
    bool SpawnAttack(int32_t race, std::ostream&) override {
        Call("attack " + std::to_string(race));
        return s_->made;
    }
    // Keeps the number of arguments but not their values, and a null list reads the same as an
    // empty one: both give "args 0".
    bool SpawnEffect(const EffectRecord& record, const std::vector<ScriptValue>* arguments,
                     std::ostream&) override {
        Call("effect " + std::to_string(record.id) + " args " +
             std::to_string(arguments ? arguments->size() : 0));
        s_->spawnedEffects.push_back(record);
        return s_->made;
    }
    bool SpawnUnit(const UnitSpawnRequest& request, std::ostream&) override {
        Call("unit " + std::to_string(request.raceId) + " controller " +
             std::to_string(request.controllerNumber));
        s_->requests.push_back(request);
        return s_->made;
    }
    bool IsEnemy() override { return s_->enemy; }
    bool ReplaceWith(const UnitSpawnRequest& request, float factor, std::ostream&) override {
        Call("replace " + std::to_string(request.raceId) + " controller " +
             std::to_string(request.controllerNumber) + " life " + Text(factor));
        s_->requests.push_back(request);
        return s_->made;
    }

  private:
    void Call(std::string text) { s_->calls.push_back(std::move(text)); }
    // Stream formatting keeps the expected lines short: 0.5 gives "0.5", where std::to_string
    // would give "0.500000". A NaN comes out as "nan".
    static std::string Text(float v) {
        std::ostringstream text;
        text << v;
        return text.str();
    }

    HostState* s_;
};

class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
    }

    // Assembles `source` (controller opcode names available) into data\BtEnemy.dat and
    // opens a manager over it; the controllers of the previous manager go first.
    void Load(const std::string& source) {
        // The controllers were created with the old manager's raw pointer, so they have to be
        // destroyed before the assignment below frees it.
        owned.clear();
        QccSource parsed;
        std::string errors;
        // A failed assertion leaves only this function. The test body goes on with the previous
        // manager, or with none if this was the first Load.
        ASSERT_TRUE(ParseQccSource(".include \"controller_opcodes.txt\"\n" + source,
                                   VORN_QCC_TOOLS "/test.qcc.txt", &parsed, &errors))
            << errors;
        const std::vector<uint8_t> bytes = WriteQcc(parsed.program);
        // The string is built from the byte range, so zero bytes inside the program do not cut it
        // short.
        vorn_test::WriteGameFile("data\\BtEnemy.dat", std::string(bytes.begin(), bytes.end()));
        manager = std::make_unique<CONTROLLERMANAGER>(nullptr);
    }

    // The fixture keeps ownership, so a test must not delete the result. The pointer holds until
    // `owned` is cleared, which Load and TearDown also do. With no state given, the controller
    // runs over the shared `host`.
    CONTROLLER* Make(int32_t number, HostState* state = nullptr,
                     const std::vector<ScriptValue>* arguments = nullptr) {
        CONTROLLER* c = CONTROLLER::Create(
            manager.get(), std::make_unique<TestHost>(state ? state : &host), number, arguments);
        if (c) owned.emplace_back(c);
        return c;
    }

    // Runs `body` as function "1", with "r" and "n" declared 0, for one pass that must end it;
    // the controller, or null when it could not be made.
    CONTROLLER* RunBodyToItsEnd(const std::string& body) {
        Load("function \"1\"\n ONCEPERPASS 0\n DECLARE \"r\", 0\n DECLARE \"n\", 0\n" + body +
             "\nend\n");
        CONTROLLER* c = Make(1);
        if (c) {
            // An expectation and not an assertion, so the controller is still returned and the
            // caller can read its variables.
            EXPECT_EQ(Step(c), kControllerEnded);
        }
        return c;
    }

    // Run moves `position` in place. Controllers of one test therefore share one position unless
    // the test resets it between them.
    ControllerRunResult Step(CONTROLLER* c, double dt = kStep, bool active = true) {
        return c->Run(dt, active, position);
    }

    // Steps until the controller stops continuing; the number of steps.
    int RunToEnd(CONTROLLER* c, int limit = 1000) {
        // Counts from 1, so a controller that ends in its first step gives 1. The limit keeps a
        // program that never ends from hanging the test, and then the answer is -1.
        for (int i = 1; i <= limit; ++i)
            if (Step(c) != kControllerContinue) return i;
        return -1;
    }

    // Looks in the outermost frame, which is the function given to Make until a restart inside a
    // called function drops it. Tests use it after the program has ended too, so there has to be a
    // frame left. Null means the name was not declared there.
    static const ScriptValue* Var(CONTROLLER* c, const char* name) {
        const QccVariable* v = c->frames().front()->cursor.FindVariable(name);
        return v ? &v->value : nullptr;
    }

    HostState host;
    float position[3] = {0, 0, 0};
    std::unique_ptr<CONTROLLERMANAGER> manager;
    // Declared after `manager` and `host`, so it is destroyed before them even without the clear
    // in TearDown.
    std::vector<std::unique_ptr<CONTROLLER>> owned;

    void TearDown() override { owned.clear(); }
};

}  // namespace controller_test
