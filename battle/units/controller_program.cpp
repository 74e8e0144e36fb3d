/*
 * Turns functions of the enemy script into tables of ready-to-run commands and hands out frames
 * that run them. On the first use of a key, a single walk over the function keeps a stack of open
 * blocks for each kind and writes a jump table entry when a block closes. Decoding reads those
 * tables, so it has to follow the walk. The finished program stays in the manager's cache and is
 * shared by every frame made for that key, while each frame gets its own cursor. A function that
 * is not found, or an exception during the scan, becomes text in the error stream and a null
 * frame.
 */
#include "battle/units/controller_program.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "battle/stage/battle_tables.h"  // OpenBtEnemyFile
#include "battle/units/controller_opcodes.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"

namespace {

// Both bounds of a First/Last pair are inclusive. The if-openers need two ranges because else (56)
// and end-if (57) lie between them.
enum : int16_t {
    kOpLabel = 37,
    kOpIfFirst = 48,
    kOpIfLast = 55,
    kOpElse = 56,
    kOpEndIf = 57,
    kOpIfSecondFirst = 58,
    kOpIfSecondLast = 69,
    kOpWhileFirst = 70,
    kOpWhileLast = 77,
    kOpWhileBreak = 78,
    kOpWhileContinue = 79,
    kOpWhileEnd = 80,
    kOpDo = 81,
    kOpDoBreak = 82,
    kOpDoContinue = 83,
    kOpDoTestFirst = 84,
    kOpDoTestLast = 91,
    kOpLoop = 92,
    kOpLoopBreak = 93,
    kOpLoopContinue = 94,
    kOpLoopEnd = 95,
};

// A loop whose end has not been reached yet. Its exits are kept as command indices, because their
// targets can only be worked out once the end is known.
struct OpenBlock {
    int32_t opener;
    std::vector<int32_t> breaks;
    std::vector<int32_t> continues;
};

// Closes the innermost open block of one loop kind at `end`: both ends enter the span
// table, breaks go to the command after the end, continues to `continue_target`.
void CloseLoop(std::vector<OpenBlock>& stack, int32_t end, int32_t continue_target,
               std::map<int32_t, ControllerSpan>& spans, ControllerProgram* program) {
    // An end with no open block of its kind leaves no entry, so its target decodes to -1.
    if (stack.empty()) return;
    const OpenBlock& top = stack.back();
    const ControllerSpan span{top.opener, end};
    spans[top.opener] = span;
    spans[end] = span;
    // With the end at 9, a break goes to 10; when the end is the function's last command, that
    // index equals the command count.
    for (int32_t b : top.breaks) program->breakTargets[b] = end + 1;
    for (int32_t c : top.continues) program->continueTargets[c] = continue_target;
    // The pop comes last because `top` refers to the element it removes.
    stack.pop_back();
}

// Files a break or continue under the innermost open loop of its own kind, even when a loop of
// another kind was opened in between. Outside such a loop it is dropped and keeps target -1.
void NoteExit(std::vector<OpenBlock>& stack, int32_t i, bool is_break) {
    if (stack.empty()) return;
    (is_break ? stack.back().breaks : stack.back().continues).push_back(i);
}

bool Within(int16_t op, int16_t first, int16_t last) {
    return op >= first && op <= last;
}

// Map is deduced from the first argument alone, which lets the callers' lambdas convert to the
// plain function pointer; they can therefore capture nothing.
template <typename Map>
int32_t Find(const Map& map, int32_t index, int32_t (*pick)(const typename Map::mapped_type&)) {
    auto found = map.find(index);
    return found == map.end() ? -1 : pick(found->second);
}

// The block tables' answer for command i (see ControllerCommand::target).
int32_t JumpTarget(const ControllerProgram& p, int16_t op, int32_t i) {
    if (Within(op, kOpIfFirst, kOpIfLast) || Within(op, kOpIfSecondFirst, kOpIfSecondLast))
        return Find(p.ifBlocks, i, [](const ControllerIfBlock& b) {
            // With an else at 6 and the end at 9, a false condition goes to 7, the first command
            // of the else body; without an else it goes to 10. Landing on the else itself would
            // skip that body, since an else jumps past the end.
            return b.elseIndex >= 0 ? b.elseIndex + 1 : b.end >= 0 ? b.end + 1 : -1;
        });
    if (op == kOpElse)
        return Find(p.ifBlocks, i,
                    [](const ControllerIfBlock& b) { return b.end >= 0 ? b.end + 1 : -1; });
    if (op == kOpWhileBreak || op == kOpDoBreak || op == kOpLoopBreak)
        return Find(p.breakTargets, i, [](const int32_t& t) { return t; });
    if (op == kOpWhileContinue || op == kOpDoContinue || op == kOpLoopContinue)
        return Find(p.continueTargets, i, [](const int32_t& t) { return t; });
    if (Within(op, kOpWhileFirst, kOpWhileLast))
        return Find(p.whileBlocks, i, [](const ControllerSpan& s) { return s.end + 1; });
    // Goes back to the opener itself, so the condition is tested again before each pass.
    if (op == kOpWhileEnd)
        return Find(p.whileBlocks, i, [](const ControllerSpan& s) { return s.opener; });
    if (Within(op, kOpDoTestFirst, kOpDoTestLast))
        return Find(p.doBlocks, i, [](const ControllerSpan& s) { return s.opener + 1; });
    // Goes to the command after the opener, so the loop command is not run again on each pass.
    if (op == kOpLoopEnd)
        return Find(p.loopBlocks, i, [](const ControllerSpan& s) { return s.opener + 1; });
    return -1;
}

// Each command with its literals, its references' slots and its jump target, so running it
// needs neither the cursor's argument lists nor the tables' maps.
void DecodeCommands(QccFunction& function, ControllerProgram* program) {
    const int32_t count = static_cast<int32_t>(function.commandCount());
    // Every index gets an entry up front, so positions match the script's; a skipped command keeps
    // the defaults: null body, opcode -1, target -1.
    program->commands.assign(static_cast<size_t>(count), {});
    for (int32_t i = 0; i < count; ++i) {
        const QccArgumentList* list = function.GetArguments(i, false, false);
        if (!list) continue;
        ControllerCommand& command = program->commands[static_cast<size_t>(i)];
        command.opcode = list->opcode();
        command.target = JumpTarget(*program, command.opcode, i);
        const std::vector<QccArgument>& literals = list->arguments();
        command.arguments.resize(literals.size());
        command.argumentCount = static_cast<uint32_t>(literals.size());
        for (size_t k = 0; k < literals.size(); ++k) {
            ControllerArgument& argument = command.arguments[k];
            argument.value = literals[k].value;
            if (!literals[k].reference.empty()) {
                // Taken before the push below, so the size is this reference's own index. If only
                // the third argument is a reference, it gets 0 and references[0] records argument
                // 2.
                argument.reference = static_cast<int32_t>(command.references.size());
                // The slot is registered under the reference's text without its first character.
                argument.slot =
                    program->names->Add(std::string_view(literals[k].reference).substr(1));
                command.references.push_back({argument.slot, static_cast<uint32_t>(k)});
            } else if (argument.value.kind() == kScriptValueString) {
                argument.slot = program->names->Add(argument.value.text());
            }
        }
        // Chosen after the argument loop because the choice depends on whether any references were
        // found.
        command.run = ControllerOpcodes::HandlerFor(command.opcode, !command.references.empty());
    }
}

std::string TaggedKey(const ControllerKey& key) {
    return key.number != ControllerKey::kNoNumber ? ErrorFieldInt("no", key.number, true)
                                                  : ErrorFieldString("name", key.name, true);
}

}  // namespace

// The name is filled as well because both the script look-up and the cache order use only the
// name: 12 is looked up as "12".
ControllerKey ControllerKey::FromNumber(int32_t number) {
    ControllerKey key;
    key.number = number;
    key.name = IntToText(number);
    return key;
}

ControllerKey ControllerKey::FromName(std::string name) {
    ControllerKey key;
    key.name = std::move(name);
    return key;
}

void PreScanProgram(QccFunction& function, ControllerProgram* program) {
    std::vector<ControllerIfBlock> ifs;
    // One stack per kind, so a while end never closes a do or a loop that was opened inside it.
    std::vector<OpenBlock> whiles, dos, loops;
    const int32_t count = static_cast<int32_t>(function.commandCount());
    for (int32_t i = 0; i < count; ++i) {
        const QccArgumentList* list = function.GetArguments(i, false, false);
        if (!list) continue;
        const int16_t op = list->opcode();
        if (op == kOpLabel) {
            const std::string name = list->GetStdString(0, "");
            // A repeated label name keeps the later position; an empty name is not recorded.
            if (!name.empty()) program->labels[name] = i + 1;
        } else if (Within(op, kOpIfFirst, kOpIfLast) ||
                   Within(op, kOpIfSecondFirst, kOpIfSecondLast)) {
            ifs.push_back({i, -1, -1});
        } else if (op == kOpElse) {
            if (!ifs.empty()) ifs.back().elseIndex = i;
        } else if (op == kOpEndIf) {
            if (ifs.empty()) continue;
            ControllerIfBlock block = ifs.back();
            ifs.pop_back();
            block.end = i;
            // Entries are written only here, so an if without its end-if has none and its target
            // stays -1. The else gets the same block because it needs the end index for its own
            // jump.
            program->ifBlocks[block.opener] = block;
            if (block.elseIndex >= 0) program->ifBlocks[block.elseIndex] = block;
        } else if (Within(op, kOpWhileFirst, kOpWhileLast)) {
            whiles.push_back({i, {}, {}});
        } else if (op == kOpWhileBreak || op == kOpWhileContinue) {
            NoteExit(whiles, i, op == kOpWhileBreak);
        } else if (op == kOpWhileEnd) {
            // Read before CloseLoop pops the block. A while's continue goes to the opener, where
            // the condition is tested.
            const int32_t opener = whiles.empty() ? -1 : whiles.back().opener;
            CloseLoop(whiles, i, opener, program->whileBlocks, program);
        } else if (op == kOpDo) {
            dos.push_back({i, {}, {}});
        } else if (op == kOpDoBreak || op == kOpDoContinue) {
            NoteExit(dos, i, op == kOpDoBreak);
        } else if (Within(op, kOpDoTestFirst, kOpDoTestLast)) {
            // A do's continue goes to the closing test itself, so the condition still decides
            // whether another pass runs.
            CloseLoop(dos, i, i, program->doBlocks, program);
        } else if (op == kOpLoop) {
            loops.push_back({i, {}, {}});
        } else if (op == kOpLoopBreak || op == kOpLoopContinue) {
            NoteExit(loops, i, op == kOpLoopBreak);
        } else if (op == kOpLoopEnd) {
            // With the loop at 4 and its end at 8, a continue goes to 5, just as the loop end
            // does, and a break goes to 9.
            const int32_t after_opener = loops.empty() ? -1 : loops.back().opener + 1;
            CloseLoop(loops, i, after_opener, program->loopBlocks, program);
        }
    }
    DecodeCommands(function, program);
}

CONTROLLERMANAGER::CONTROLLERMANAGER(BATTLESYSTEM* owner)
    : CONTROLLERMANAGER(owner, OpenBtEnemyFile()) {}

CONTROLLERMANAGER::CONTROLLERMANAGER(BATTLESYSTEM* owner, FileImage* image)
    : owner_(owner), script_(std::make_unique<QCC>(image)) {}

// Frames hold plain pointers to the cached programs, so none may be run after the manager is gone.
CONTROLLERMANAGER::~CONTROLLERMANAGER() {
    cache_.clear();
    script_.reset();
}

// The function is looked up on every call; only the scan is saved by the cache. The caller owns
// the returned frame.
ControllerFrame* CONTROLLERMANAGER::Create(const ControllerKey& key, std::ostream& errors) {
    QccFunction function = script_->FindFunction(key.name.c_str());
    if (!function.hasFunction()) {
        errors << "CONTROLLERMANAGER"
               << "::Create error. "
               << "Function not found. " << TaggedKey(key) << "\n";
        return nullptr;
    }
    try {
        // The cache holds each program through a pointer, so its address stays valid for earlier
        // frames as more entries are added.
        std::unique_ptr<ControllerProgram>& program = cache_[key];
        if (!program) {
            program = std::make_unique<ControllerProgram>();
            // The scan builds the cursor's argument lists; the frame's copy starts without.
            PreScanProgram(function, program.get());
        }
        auto* frame = new ControllerFrame;
        frame->cursor = function;
        // The cursor has to use the program's own name index, since the decoded commands address
        // variables by slots of that index.
        frame->cursor.IndexNames(program->names);
        frame->program = program.get();
        return frame;
    } catch (const std::bad_alloc&) {
        errors << "CONTROLLER"
               << "::Create error. "
               << "The exception occurred. "
               << "Memory allocation went wrong. " << TaggedKey(key) << "\n";
    } catch (...) {
        errors << "CONTROLLER"
               << "::Create error. "
               << "The exception occurred. " << TaggedKey(key);
        if (const char* text = CurrentExceptionText()) errors << QuotedCText(text, true);
        errors << "\n";
    }
    return nullptr;
}

// Success leaves the stream empty, so only a failed creation is logged.
ControllerFrame* CONTROLLERMANAGER::CreateByName(const std::string& name) {
    std::ostringstream errors;
    ControllerFrame* frame = Create(ControllerKey::FromName(name), errors);
    const std::string report = errors.str();
    if (!report.empty()) {
        LogLines(report.c_str());
        LogPrintf("%s", "");
    }
    return frame;
}

std::string CONTROLLERMANAGER::FunctionName(uint32_t f) {
    // The load comes first in the test because the function count is read from the loaded script.
    if (!script_->load() || f >= script_->view().functionCount()) return "";
    return script_->view().Text(script_->view().Function(f).nameOffset);
}

void CONTROLLERMANAGER::ReportUnsupported(int32_t opcode) {
    // The insert succeeds only for an opcode not yet in the set, so one met on every pass still
    // gives a single log line.
    if (unsupported_.insert(opcode).second)
        LogPrintf("CONTROLLER: opcode %d is not a controller command; skipped", opcode);
}

// Clears the controller from both lists so that neither keeps a pointer to it; the others stay in
// creation order, and an absent controller changes nothing.
void CONTROLLERMANAGER::Unregister(CONTROLLER* controller) {
    controllers_.erase(std::remove(controllers_.begin(), controllers_.end(), controller),
                       controllers_.end());
    rendezvous_.erase(std::remove(rendezvous_.begin(), rendezvous_.end(), controller),
                      rendezvous_.end());
}
