// Controller programs: the battle's computer-controlled units run functions of one command
// script ("BtEnemy.dat"). CONTROLLERMANAGER owns that script and hands out frames (one
// activation of one function each). The first time a function is used its commands are
// scanned once into a ControllerProgram of jump tables (labels, if/else/end blocks, the three
// loop kinds, break and continue targets), kept for the rest of the battle, so the machine
// never searches for a matching end at run time.
//
// Block opcodes: if-openers 48-55 and 58-69, else 56, end-if 57; while-openers 70-77,
// break 78, continue 79, while end 80; do 81, break 82, continue 83, closing tests 84-91;
// loop 92, break 93, continue 94, loop end 95; label 37. Each kind nests only with itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "foundation/qcc.h"

struct BATTLESYSTEM;

// A function's address. A key made from a number carries the number and its decimal text;
// keys are ordered by the name text alone, so a numbered key and a named key with the same
// text are one cache entry (the number is kept for reports).
struct ControllerKey {
    static constexpr int32_t kNoNumber = INT32_MIN;

    static ControllerKey FromNumber(int32_t number);
    static ControllerKey FromName(std::string name);

    int32_t number = kNoNumber;
    std::string name;

    bool operator<(const ControllerKey& other) const { return name < other.name; }
};

struct ControllerIfBlock {
    int32_t opener = -1;
    int32_t elseIndex = -1;  // -1: none
    int32_t end = -1;        // -1: none
};

struct ControllerSpan {
    int32_t opener = -1;
    int32_t end = -1;
};

// One argument of a decoded command.
struct ControllerArgument {
    // The literal; a reference's own text (a reference value), read when it finds nothing.
    ScriptValue value;
    // The slot of the name the argument stands for: a reference's variable, or the variable
    // a literal text names; kNoSlot for a number.
    uint32_t slot = QccNameIndex::kNoSlot;
    // The argument's place among the command's references; -1 for a literal.
    int32_t reference = -1;
};

class CONTROLLER;
struct ControllerFrame;
struct ControllerCommand;
// Runs command `index` of the frame; false when it ended the controller.
using ControllerHandler = bool (*)(CONTROLLER& controller, ControllerFrame& frame, int32_t index,
                                   const ControllerCommand& command);

// A command decoded once for every controller that runs the function.
struct ControllerCommand {
    // The opcode's body; null for a command with nothing to do: one the script gave no
    // argument list (it is skipped), a label or block marker without references.
    ControllerHandler run = nullptr;
    int16_t opcode = -1;
    // The block tables' answer for this command, -1 for none: where an if-opener goes when
    // false, an else, break or continue goes, a while goes when false, a while end or a loop
    // end goes back to, a do test goes back to when true.
    int32_t target = -1;
    std::vector<ControllerArgument> arguments;
    uint32_t argumentCount = 0;  // of `arguments`, without a division by its stride
    // The references in order: the slot each binds to, and its argument.
    struct Reference {
        uint32_t slot;
        uint32_t argument;
    };
    std::vector<Reference> references;
};

// Indices are command indices of the function, 0-based.
struct ControllerProgram {
    std::map<std::string, int32_t> labels;          // name -> the command after the label
    std::map<int32_t, ControllerIfBlock> ifBlocks;  // under the opener and the else
    std::map<int32_t, ControllerSpan> whileBlocks;  // under the opener and the end
    std::map<int32_t, ControllerSpan> doBlocks;
    std::map<int32_t, ControllerSpan> loopBlocks;
    std::map<int32_t, int32_t> breakTargets;
    std::map<int32_t, int32_t> continueTargets;
    // By command index, decoded from the tables above and the commands' literals.
    std::vector<ControllerCommand> commands;
    // The names of the references and literal texts, each a slot of the frames' cursors.
    std::shared_ptr<QccNameIndex> names = std::make_shared<QccNameIndex>();
};

// Fills `program` from the function's commands, read without binding: the tables, then the
// decoded commands. Commands without an argument list are skipped; blocks left open at the
// end leave no entries.
void PreScanProgram(QccFunction& function, ControllerProgram* program);

// One activation of one function; owned by its controller's frame stack.
struct ControllerFrame {
    virtual ~ControllerFrame() = default;

    QccFunction cursor;  // owns the frame's variables and the cached argument lists
    const ControllerProgram* program = nullptr;  // in the manager's cache
    int32_t pc = 0;
    // Per command, the number of the controller's pass that last ran it (0: none yet), so
    // "already run in this pass" is one read and a new pass clears nothing.
    std::vector<uint32_t> passStamps;

    int32_t commandCount() const { return static_cast<int32_t>(cursor.commandCount()); }
};

class CONTROLLER;

class CONTROLLERMANAGER {
  public:
    // The battle's script, "BtEnemy.dat", loaded at the first look-up.
    explicit CONTROLLERMANAGER(BATTLESYSTEM* owner);
    // Over another image (tests, the fuzz target); null: a script that never loads.
    CONTROLLERMANAGER(BATTLESYSTEM* owner, FileImage* image);
    CONTROLLERMANAGER(const CONTROLLERMANAGER&) = delete;
    CONTROLLERMANAGER& operator=(const CONTROLLERMANAGER&) = delete;
    virtual ~CONTROLLERMANAGER();

    // A new frame of the key's function, or null after writing the report into `errors`.
    ControllerFrame* Create(const ControllerKey& key, std::ostream& errors);
    // Create by name; a report is logged line by line, then an empty line.
    ControllerFrame* CreateByName(const std::string& name);

    BATTLESYSTEM* owner() const { return owner_; }
    // The name of function f of the script (loading it), "" outside its table.
    std::string FunctionName(uint32_t f);
    // How many programs were scanned (each function once).
    size_t cachedPrograms() const { return cache_.size(); }

    // Logs once per manager that a program holds an opcode the machine does not know.
    void ReportUnsupported(int32_t opcode);

    // The controllers alive on this battle, in creation order (the rendezvous scans them
    // by unit).
    const std::vector<CONTROLLER*>& controllers() const { return controllers_; }
    void Register(CONTROLLER* controller) { controllers_.push_back(controller); }
    void Unregister(CONTROLLER* controller);
    // Shared by every controller's rendezvous; empty between uses.
    std::vector<CONTROLLER*>& rendezvous() { return rendezvous_; }

  private:
    BATTLESYSTEM* owner_;
    std::map<ControllerKey, std::unique_ptr<ControllerProgram>> cache_;
    std::unique_ptr<QCC> script_;
    std::set<int32_t> unsupported_;
    std::vector<CONTROLLER*> controllers_;
    std::vector<CONTROLLER*> rendezvous_;
};
