// CScript: the stack machine that runs the compiled scenario scripts. Its state is global
// and lives on the main thread: the thread list (the last thread, the top one, runs), the
// operand stack shared by all threads, the variable store with its global-data image, and
// the retry flag of the native-command protocol.
//
// Once per adventure frame RunScripts runs the top thread until an instruction yields (a
// text line, a native command that ends the frame, an error, or the end of a thread whose
// successor does not go on at once). Loading is in script_file.cpp, running in
// script_machine.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/script/game_variables.h"
#include "shell/script/scr_value.h"
#include "shell/script/script_file.h"

inline constexpr char kScrTag[] = "scrMain";
inline constexpr char kScrError[] = "error";
inline constexpr char kScrWarning[] = "warning";

// Nested call-files beyond this many threads are a runaway script: the load is refused.
inline constexpr size_t kMaxScrThreads = 256;

class CScript {
  public:
    static CScript& Instance();

    // --- Files and threads ---

    // Reads a file into a fresh module; the code offset of the label, or -1 on failure.
    int32_t JumpFile(ScrModule& module, const char* name, const char* label);
    // Finds (among the running threads) or loads the module, places the thread at the label,
    // appends its local words and appends it to the thread list. On failure the thread is
    // destroyed and is not in the list.
    bool LoadCode(std::unique_ptr<ScrThread> thread, const char* name, const char* label);
    // Loads the global script without running it and records the global-data image.
    bool LoadGlobal(const char* name);
    // Starts a script: a new top thread at the label, then the host's EnterAdvMode.
    bool Load(const char* name, const char* label);
    // Removes a thread from the list and destroys it: its local words go, its module
    // reference is dropped. A thread that is not in the list is left alone.
    void DeleteScrThread(ScrThread* thread);
    // Appends the module's local data to the store; the number of words appended.
    uint32_t AddLocal(const ScrModule& module);
    // Takes the module's local words of a thread off the store; the number removed.
    uint32_t SubLocal(const ScrModule& module, uint32_t local_base);
    // Moves the top thread to a label of its module: the new pc, or -1 (not moved).
    int32_t JumpToLabel(const char* name);
    // The top thread's file name, or null without threads.
    const char* GetCurrentScriptName() const;

    // --- Saved games ---

    // The adventure part of a save payload, appended to `buffer`: the state snapshot and
    // the game-mode stack. False when no game mode is left to return to. Defined by the
    // adventure scene (adv_save_data.cpp), which owns the modes.
    static bool GetData(std::vector<uint8_t>& buffer);
    // Restores it: the machine from the snapshot, the mode stack as after a script start,
    // the menus allowed, the music stopped. The position in the payload after the saved
    // modes (where the player data begin), or nothing when the restore failed.
    static std::optional<size_t> SetData(std::span<const uint8_t> payload);

    // --- Running ---

    // Runs the top thread (and the threads that go on after it) until one yields.
    // Returns false. The time step is passed to the native commands.
    bool RunScripts(double time_step);
    // Runs instructions of one thread; true when the (possibly new) top thread goes on in
    // this frame, false when the frame yields.
    bool RunCode(ScrModule* module, ScrThread* thread, double time_step);

    void RestoreGlobals();
    // Global words back to their initial values, every thread deleted (top first), the
    // stack emptied, the retry flag cleared. The game mode is not touched.
    void ClearScript();
    // Back to the state of a new run: ClearScript, then the store and the global-data image
    // emptied (tests, fuzzing).
    void Reset();

    GameVariables& variables() { return variables_; }
    const std::vector<int32_t>& global_data_image() const { return global_data_image_; }
    ScrValueStack& stack() { return stack_; }
    const std::vector<std::unique_ptr<ScrThread>>& threads() const { return threads_; }
    ScrThread* top_thread() const { return threads_.empty() ? nullptr : threads_.back().get(); }
    bool retry() const { return retry_; }
    void set_retry(bool retry) { retry_ = retry; }

    // At most this many more instructions run (each RunCode that runs out yields with the
    // thread at its next instruction); unlimited by default. Fuzzing and benchmarks.
    void SetInstructionBudget(uint64_t count) { budget_ = count; }
    uint64_t instruction_budget() const { return budget_; }

  private:
    CScript() = default;

    bool IsAlive(uint64_t serial) const;
    // Deletes the thread and reports the end to the host as running off its code.
    bool EndThread(ScrThread* thread);
    std::string SiblingPath(const std::string& own, const char* name) const;
    bool Operate(const ScrModule& module, uint32_t at, uint8_t op, uint8_t cast);

    std::vector<std::unique_ptr<ScrThread>> threads_;
    ScrValueStack stack_;
    GameVariables variables_;
    std::vector<int32_t> global_data_image_;
    bool retry_ = false;
    std::vector<ScrValue*> args_;
    uint64_t budget_ = UINT64_MAX;
    uint64_t next_serial_ = 1;
};

// The machine's entry points for the rest of the program.
bool RunScripts(double time_step);
void ClearScript();
int32_t JumpToLabel(const char* name);
const char* GetCurrentScriptName();
