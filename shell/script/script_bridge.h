// The bridge between the scenario script and the battle side.
//
// ScriptParams is the typed, defaulted view of a special command's arguments (the battle's
// system functions SP_BattleBegin and the others). ScriptCallQueue and ScriptCallHook let
// the battle call labels of the scenario script in the middle of a battle: the battle
// queues hooks naming a script file and a label, with GameVariables words to set before
// and after the start; once per battle frame Update lets the next hook start. Starting a
// label switches to the adventure mode until the called script ends, and the battle steps
// only while Update answers 0.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/script_value.h"
#include "shell/script/script_host.h"

// What the bridge needs of the adventure engine, which installs it with its scene. Until
// then a hook's start fails (logged once) and the battle draw flag is not kept.
struct ScriptBridgeServices {
    // Starts a script thread at a label in the adventure mode; false when it does not start.
    std::function<bool(const char* file, const char* label, int32_t start_value)> startScript;
    // Whether the battle is drawn behind the adventure scene (the flag SP_BattleDrawFlag sets).
    std::function<void(bool drawn)> setBattleDrawFlag;
};
void SetScriptBridgeServices(ScriptBridgeServices services);

// The parameters of one special-command call; it must not outlive the call. Parameter
// index 1 is argument 1 of the call (argument 0 is the system-function number).
class ScriptParams {
  public:
    // `name` (may be null) names the command in messages; parameters with an index up to
    // `required` are reported when the call lacks them.
    ScriptParams(const char* name, ScrArgs args, int32_t required);

    // The argument as a value: a float, a string (its text), a reference as the integer
    // held by its word, anything else as its 32-bit integer. Outside the list the fallback,
    // after "Error: Script parameters are insufficient. (<name> index:<i>)" when the index is
    // not above the required count. A failed conversion logs "Error: A type does not suit.
    // (<name> index:<i>)" and gives the fallback.
    ScriptValue Get(int32_t index, const ScriptValue& fallback) const;
    // Get's integer form: floats truncated toward zero, strings parsed ("12" is 12).
    int32_t GetInt(int32_t index, int32_t fallback) const;

  private:
    const char* name_;
    ScrArgs args_;
    int32_t required_;
};

// Assignments applied at one moment.
struct VariableSet {
    bool setDrawFlag = false;  // when set, the battle draw flag := drawFlag
    bool drawFlag = false;
    std::map<int32_t, int32_t> words;  // GameVariables word -> value, applied in index order

    void Apply() const;
};

class ScriptCallQueue;

// A queued call from the battle into the script.
class ScriptCall {
  public:
    // A derived call may throw from its destructor; the queue deletes through SafeDelete.
    virtual ~ScriptCall() noexcept(false) = default;
    virtual bool Run(ScriptCallQueue& queue) = 0;
};

class ScriptCallHook : public ScriptCall {
  public:
    // Either text may be null (empty). An empty script file means the queue's default file
    // at the time the hook runs.
    ScriptCallHook(const char* label, const char* script_file, int32_t start_value = 1);

    // Applies `before`, starts the script at the label, and applies `after` once it has
    // started (before any of its instructions runs). False, without `after`, when the script
    // does not start.
    bool Run(ScriptCallQueue& queue) override;

    std::string scriptFile;
    std::string label;
    int32_t startValue;
    VariableSet before;
    VariableSet after;
};

class ScriptCallQueue {
  public:
    ScriptCallQueue() = default;
    ScriptCallQueue(const ScriptCallQueue&) = delete;
    ScriptCallQueue& operator=(const ScriptCallQueue&) = delete;
    // Deletes the hooks still queued.
    ~ScriptCallQueue();

    // Appends the hook; the queue owns it from now on. False for a null hook.
    bool Push(std::unique_ptr<ScriptCallHook> hook);
    // Takes hooks off the front and runs them, deleting each, until one starts its script
    // (1) or the queue is empty (0). Hooks whose start failed are dropped.
    int RunNext();
    // With the battle mode active RunNext; otherwise 2 (a called script is running) and the
    // queue is untouched. The battle steps only while this answers 0.
    int Update(bool battle_mode_active);

    size_t size() const { return calls_.size(); }

    // The file of hooks that name none; the owner sets it (the battle: its battle script).
    std::string defaultScriptFile;

  private:
    std::deque<std::unique_ptr<ScriptCallHook>> calls_;
};
