// The script machine's calls into the rest of the program: the text line, entering and
// leaving the adventure mode, the native commands and the variable viewer's refresh. The
// adventure scene and the command dispatcher install a host; until then the built-in host
// answers, so scripts load and run (and are tested) without a scene.
#pragma once

#include <cstdint>
#include <span>

struct ScrValue;

// The arguments of one native command: pointers to the operand-stack slots that hold them,
// argument 0 (the deepest) first. Valid while the command runs.
using ScrArgs = std::span<ScrValue* const>;

class ScriptHost {
  public:
    virtual ~ScriptHost() = default;

    // Shows one text line; true lets the script go on in the same frame. Built in: logs the
    // text as not shown and goes on.
    virtual bool ShowText(const char* text);
    // A script was started (a thread appended) at the label (null when none). Built in:
    // nothing.
    virtual void EnterAdvMode(const char* file, const char* label);
    // Called after a thread was deleted; `explicit_end` for the end instruction. True when
    // the next top thread goes on in the same frame. Built in: false.
    virtual bool EndScriptThread(const char* file, bool explicit_end);
    // Runs native command `number`; true lets the script go on in the same frame. Built in:
    // logs that the command is not available, leaves word 9 alone and yields.
    virtual bool CallCommand(uint32_t number, ScrArgs args, double time_step);
    // A label was found by name. Built in: false when the position is -1, else true.
    virtual bool RefreshVariableViewer(const char* label, int32_t position);
};

// The host in use (the built-in one until another is installed).
ScriptHost& GetScriptHost();
// Installs a host (null: the built-in one) and returns the one it replaces. The host must
// outlive its installation.
ScriptHost* SetScriptHost(ScriptHost* host);
