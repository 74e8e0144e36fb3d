// Loading of compiled scenario scripts: the file reader, the code check, the label and
// call-site look-ups, and the thread list operations of CScript.
#include "shell/script/script_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "platform/text/text.h"
#include "shell/script/script_code.h"
#include "shell/script/script_host.h"
#include "shell/script/script_machine.h"

namespace {

struct BlockDeleter {
    void operator()(uint8_t* block) const { FreeFileBlock(block); }
};

// Copies a section as whole 32-bit words; one to three bytes left over at the end are dropped, so
// 10 bytes give 2 words.
std::vector<int32_t> ReadWords(std::span<const uint8_t> section) {
    std::vector<int32_t> words(section.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int32_t>(ReadU32(section.data() + 4 * i));
    return words;
}

// Turns a null name into an empty one, since passing null to a %s format or to a std::string is
// undefined.
const char* Shown(const char* name) {
    return name ? name : "";
}

}  // namespace

// Fills `out` step by step, so after a failure it holds just the parts read so far. The spans
// point into `file` and own nothing, so they last no longer than its bytes; the label names are
// copies.
bool ParseScrFile(std::span<const uint8_t> file, ScrFileLayout* out, std::string* reason) {
    const uint64_t size = file.size();
    auto fail = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    // Covers two header words and five size fields, 8 + 5 * 4 = 28, which makes the two reads
    // below valid.
    if (size < kScrFileMinSize)
        return fail("shorter than the " + std::to_string(kScrFileMinSize) +
                    " bytes of the fixed fields");
    out->magic = ReadU32(file.data());
    out->reserved = ReadU32(file.data() + 4);
    uint64_t pos = 8;
    // Reads one size field at pos and places its section right after it.
    auto section = [&](const char* what, std::span<const uint8_t>* at) {
        if (pos + 4 > size)
            return fail(std::string("the file ends before the size of its ") + what);
        const uint32_t section_size = ReadU32(file.data() + pos);
        pos += 4;
        // pos is 64 bits wide, so adding a section size of up to 0xFFFFFFFF cannot wrap around and
        // pass this check.
        if (pos + section_size > size)
            return fail(std::string("the ") + what + " (" + std::to_string(section_size) +
                        " bytes at " + std::to_string(pos) + ") runs past the end of the file (" +
                        std::to_string(size) + " bytes)");
        *at = file.subspan(pos, section_size);
        pos += section_size;
        return true;
    };
    // The calls must follow the file's order, as each one leaves pos at the next size field. With
    // 8 bytes of global data, that section lies at 12 and the local size is read at 20.
    if (!section("global data", &out->global) || !section("local data", &out->local)) return false;
    out->message_base = static_cast<uint32_t>(pos);
    if (!section("code", &out->code) || !section("jump table", &out->table) ||
        !section("label section", &out->labels))
        return false;
    out->end = pos;

    // Labels: name up to its NUL, then the offset, both inside the section.
    out->label_entries.clear();
    const uint8_t* p = out->labels.data();
    const uint8_t* end = p + out->labels.size();
    // Each round takes a name, its NUL and four offset bytes, so a label "a" uses 6 bytes.
    while (p < end) {
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (!nul) return fail("a label name runs past the end of the label section");
        std::string name(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
        p = static_cast<const uint8_t*>(nul) + 1;
        if (end - p < 4)
            return fail("the offset of label " + name + " runs past the end of the label section");
        // The offset is stored as found; JumpFile tests whether it falls on an instruction, once
        // the code has been walked.
        out->label_entries.emplace_back(std::move(name), ReadU32(p));
        p += 4;
    }
    return true;
}

// Decodes in one straight pass from offset 0, each instruction's length giving the start of the
// next; jumps are not followed. On failure both tables stay partly filled, and JumpFile refuses
// the module.
bool CreateFuncPos(ScrModule& module) {
    module.call_sites.clear();
    module.instruction_start.assign(module.code.size(), 0);
    const std::span<const uint8_t> code(module.code);
    const char* file = module.file_name.c_str();
    uint32_t at = 0;
    while (at < code.size()) {
        const ScrInstruction in = DecodeInstruction(code, at);
        const uint32_t where = in.bad_at + module.message_base;
        const int value = static_cast<int>(in.bad_value);
        switch (in.error) {
            case ScrDecodeError::kNone:
                break;
            case ScrDecodeError::kPushKind:
                LogPrintf("%s:%s: CreateFuncPos: push(%d) [%08X] \"%s\"", kScrTag, kScrError, value,
                          where, file);
                return false;
            case ScrDecodeError::kCastTarget:
                LogPrintf("%s:%s: CreateFuncPos: ope(cast:%d) [%08X] \"%s\"", kScrTag, kScrError,
                          value, where, file);
                return false;
            case ScrDecodeError::kOperator:
                LogPrintf("%s:%s: CreateFuncPos: ope(Y ?(%d) X) [%08X] \"%s\"", kScrTag, kScrError,
                          value, where, file);
                return false;
            case ScrDecodeError::kOpcode:
            case ScrDecodeError::kTruncated:  // operands past the end: refused like a bad opcode
                LogPrintf("%s:%s: CreateFuncPos: code(%d) [%08X] \"%s\"", kScrTag, kScrError, value,
                          where, file);
                return false;
        }
        // Marked only after the checks above. RunCode relies on this to read operands without
        // bounds checks.
        module.instruction_start[at] = 1;
        // The operand follows the one-byte opcode: a command at 30 is recorded as 31. As `at` only
        // grows, each list comes out ascending, which the binary search in CallSiteIndex needs.
        if (in.opcode == kOpCommand) module.call_sites[in.value].push_back(at + 1);
        at += in.length;
    }
    return true;
}

// Scans the map instead of looking up the key, because the map orders by bytes while this match
// ignores case. With both "START" and "Start" present, either spelling finds "START", which sorts
// first.
int32_t FindLabel(const ScrModule& module, const char* name) {
    // No name means the start of the code, so callers must test for -1 and not for 0.
    if (!name || !name[0]) return 0;
    for (const auto& [label, offset] : module.labels) {
        if (platform::CompareNoCase(label.c_str(), name) == 0) {
            GetScriptHost().RefreshVariableViewer(label.c_str(), static_cast<int32_t>(offset));
            return static_cast<int32_t>(offset);
        }
    }
    return -1;
}

bool HasLabel(const ScrModule& module, const char* name) {
    if (!name || !name[0]) return false;
    for (const auto& entry : module.labels) {
        if (platform::CompareNoCase(entry.first.c_str(), name) == 0) return true;
    }
    return false;
}

// The returned pointer refers to a key of the map and dies with that entry.
const char* LabelAt(const ScrModule& module, uint32_t position) {
    const char* best = nullptr;
    uint32_t best_offset = 0;
    for (const auto& [label, offset] : module.labels) {
        // With labels at 0, 40 and 40, position 39 gives the first and position 50 the third: >=
        // lets a later entry replace one of equal offset.
        if (offset <= position && (!best || offset >= best_offset)) {
            best = label.c_str();
            best_offset = offset;
        }
    }
    return best;
}

int32_t CallSiteIndex(const ScrModule& module, uint32_t command, uint32_t position) {
    auto it = module.call_sites.find(command);
    if (it == module.call_sites.end()) return -1;
    const std::vector<uint32_t>& sites = it->second;
    // upper_bound finds the first site beyond the position, and the one before it is the answer.
    // With sites 11, 31 and 51, position 31 gives 2 - 1 = 1 and position 10 gives 0 - 1 = -1.
    auto after = std::upper_bound(sites.begin(), sites.end(), position);
    return static_cast<int32_t>(after - sites.begin()) - 1;
}

std::string ScriptBaseName(std::string_view path) {
    size_t start = 0;
    // Stepping by whole characters keeps the second byte of a double-byte character, which may
    // equal a backslash, from being taken for a separator.
    for (size_t i = 0; i < path.size(); i += platform::CharLength(path, i))
        if (path[i] == '\\' || path[i] == '/') start = i + 1;
    std::string_view name = path.substr(start);
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < name.size(); i += platform::CharLength(name, i))
        if (name[i] == '.') dot = i;
    // The last dot counts, and a leading dot starts no extension: "a.b.scr" gives "a.b", while
    // ".scr" stays whole.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    // Tested after the cut, since cutting can itself leave such a name: "..." becomes "..".
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string_view::npos)
        return std::string();
    return std::string(name);
}

// Loads a file into a new module and returns the code offset of `label`, or -1 on failure, when
// LoadCode drops the module. Besides the module it may change the machine's variables, by adding
// the file's global data.
int32_t CScript::JumpFile(ScrModule& module, const char* name, const char* label) {
    module.message_base = 0;
    uint32_t size = 0;
    std::unique_ptr<uint8_t, BlockDeleter> block(LoadWholeFile(name, &size));
    // Each failure names its real cause: the line before a read failure gives the code.
    if (!block) {
        LogPrintf("%s:%s: JumpFile: the file cannot be read. \"%s\"", kScrTag, kScrError,
                  Shown(name));
        return -1;
    }
    if (size < kScrFileMinSize) {
        if (size == 0)
            LogPrintf("%s:%s: JumpFile: the file is empty. \"%s\"", kScrTag, kScrError,
                      Shown(name));
        else
            LogPrintf(
                "%s:%s: JumpFile: the file is too short (%u bytes, a script has at least %u). "
                "\"%s\"",
                kScrTag, kScrError, size, static_cast<unsigned>(kScrFileMinSize), Shown(name));
        return -1;
    }
    const std::span<const uint8_t> file(block.get(), size);
    const uint32_t magic = ReadU32(file.data());
    // Tested before parsing, so a file of another type is reported as such and not as a damaged
    // script.
    if (magic != kScrMagic) {
        LogPrintf("%s:%s: JumpFile: invalid header. (%08x) \"%s\"", kScrTag, kScrError, magic,
                  Shown(name));
        return -1;
    }
    ScrFileLayout layout;
    if (std::string reason; !ParseScrFile(file, &layout, &reason)) {
        LogPrintf("%s:%s: JumpFile: the file is cut short or damaged: %s. \"%s\"", kScrTag,
                  kScrError, reason.c_str(), Shown(name));
        return -1;
    }

    const uint32_t global_count = static_cast<uint32_t>(layout.global.size() / 4);
    // Global data is taken only while no global image exists. Afterwards it is ignored with an
    // error message, and the load itself goes on.
    if (!global_data_image_.empty() && !layout.global.empty()) {
        LogPrintf("%s:%s: JumpFile: conflicting global-data. \"%s\"", kScrTag, kScrError,
                  Shown(name));
    } else if (global_data_image_.empty() && global_count >= 1) {
        std::vector<int32_t>& words = variables_.words();
        if (words.size() + global_count > kMaxGameVariables) {
            LogPrintf("%s:%s: JumpFile: out of memory. \"%s\"", kScrTag, kScrError, Shown(name));
            return -1;
        }
        std::vector<int32_t> values = ReadWords(layout.global);
        if (words.empty()) {
            words = std::move(values);
        } else {
            // Global variables are numbered from 0, so the new words go in front of those present.
            // The locals of running threads move up by the same amount: with 3 global words, a
            // base of 5 becomes 8.
            words.insert(words.begin(), values.begin(), values.end());
            for (auto& thread : threads_) thread->local_base += global_count;
            LogPrintf("%s:%s: JumpFile: addition global-data. \"%s\"", kScrTag, kScrWarning,
                      Shown(name));
        }
    }
    if (layout.local.size() / 4 >= 1) module.local_data = ReadWords(layout.local);
    if (!layout.code.empty()) module.code.assign(layout.code.begin(), layout.code.end());
    if (layout.table.size() / 4 >= 1) {
        module.jump_table.resize(layout.table.size() / 4);
        for (size_t i = 0; i < module.jump_table.size(); ++i)
            module.jump_table[i] = ReadU32(layout.table.data() + 4 * i);
    }
    if (!layout.labels.empty()) {
        module.labels.clear();
        for (auto& [label_name, offset] : layout.label_entries)
            module.labels.emplace(std::move(label_name), offset);
    }
    // The spans in `layout` dangle from here on; its plain numbers remain usable.
    block.reset();
    // The base and the file name are set before CreateFuncPos, whose messages print both.
    module.message_base = layout.message_base;
    module.file_name = Shown(name);
    if (!CreateFuncPos(module)) return -1;

    // The machine only ever runs from instruction starts: a label inside an instruction
    // would run its operand bytes as code.
    for (auto it = module.labels.begin(); it != module.labels.end();) {
        // Needs the instruction starts that CreateFuncPos has just built.
        if (!module.IsRunnablePosition(it->second)) {
            LogPrintf("%s:%s: JumpFile: label inside an instruction. (%s) [%08X] \"%s\"", kScrTag,
                      kScrError, it->first.c_str(), it->second + module.message_base,
                      module.file_name.c_str());
            it = module.labels.erase(it);
        } else {
            ++it;
        }
    }
    // Looked up after the removal, so a label dropped above cannot become the entry point.
    return FindLabel(module, label);
}

// Takes ownership of the thread: it is destroyed on a false return, and on success goes to the end
// of threads_, where RunScripts picks the next one to run. Threads of one file share code and
// labels through the module, but each gets its own block of local variables.
bool CScript::LoadCode(std::unique_ptr<ScrThread> thread, const char* name, const char* label) {
    if (threads_.size() >= kMaxScrThreads) {
        LogPrintf("%s:%s: LoadCode: too many threads. (%d) \"%s\"", kScrTag, kScrError,
                  static_cast<int>(threads_.size()), Shown(name));
        return false;
    }
    std::shared_ptr<ScrModule> module;
    // Only the modules of threads in the list are searched; a file whose last thread has ended is
    // read again.
    for (const auto& running : threads_) {
        if (running->module &&
            platform::CompareNoCase(running->module->file_name.c_str(), Shown(name)) == 0) {
            module = running->module;
            break;
        }
    }
    int32_t pc;
    try {
        if (module) {
            pc = FindLabel(*module, label);
            if (pc == -1) return false;
        } else {
            module = std::make_shared<ScrModule>();
            pc = JumpFile(*module, name, label);
            if (pc == -1) return false;
        }
    } catch (const std::bad_alloc&) {
        LogPrintf("%s:%s: LoadCode: out of memory. \"%s\"", kScrTag, kScrError, Shown(name));
        return false;
    }
    // Counted after JumpFile, which may have added global words.
    if (variables_.size() + module->local_data.size() > kMaxGameVariables) {
        LogPrintf("%s:%s: LoadCode: out of memory. \"%s\"", kScrTag, kScrError, Shown(name));
        return false;
    }
    thread->pc = static_cast<uint32_t>(pc);
    thread->module = std::move(module);
    // Read before AddLocal appends: with 200 words present and 5 locals, the block takes indexes
    // 200 to 204.
    thread->local_base = static_cast<uint32_t>(variables_.size());
    // RunCode keeps this number across host calls to learn whether its thread still exists, which
    // an address cannot tell once the memory is reused.
    thread->serial = next_serial_++;
    AddLocal(*thread->module);
    threads_.push_back(std::move(thread));
    return true;
}

// Loads a script for its global data; its thread is removed without having run. RestoreGlobals
// later copies the saved image back.
bool CScript::LoadGlobal(const char* name) {
    std::unique_ptr<ScrThread> thread(new (std::nothrow) ScrThread);
    if (!thread) {
        LogPrintf("%s:%s: LoadGlobal: out of memory. \"%s\"", kScrTag, kScrError, Shown(name));
        return false;
    }
    // Moving the unique_ptr leaves the thread at its address, so this pointer still identifies it
    // after LoadCode succeeds.
    ScrThread* record = thread.get();
    if (!LoadCode(std::move(thread), name, nullptr)) return false;
    DeleteScrThread(record);
    global_data_image_ = variables_.words();
    return true;
}

bool CScript::Load(const char* name, const char* label) {
    std::unique_ptr<ScrThread> thread(new (std::nothrow) ScrThread);
    if (!thread) {
        LogPrintf("%s:%s: Load: out of memory. \"%s\"", kScrTag, kScrError, Shown(name));
        return false;
    }
    if (!LoadCode(std::move(thread), name, label)) return false;
    // The thread is already in the list when the host hears of it; a failed load is not announced.
    GetScriptHost().EnterAdvMode(name, label);
    return true;
}

// A null or unlisted pointer does nothing. After a match the caller's pointer dangles, and the
// module may be gone too, which is why RunCode copies the file name first.
void CScript::DeleteScrThread(ScrThread* thread) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [&](const auto& entry) { return entry.get() == thread; });
    if (it == threads_.end()) return;
    // Comes before the erase, which destroys the thread and, if it was the last user, the module.
    if (thread->module) SubLocal(*thread->module, thread->local_base);
    threads_.erase(it);
}

// Appends a fresh copy of the initial values, so a new thread does not start with what another
// thread of the same file stored.
uint32_t CScript::AddLocal(const ScrModule& module) {
    std::vector<int32_t>& words = variables_.words();
    words.insert(words.end(), module.local_data.begin(), module.local_data.end());
    return static_cast<uint32_t>(module.local_data.size());
}

uint32_t CScript::SubLocal(const ScrModule& module, uint32_t local_base) {
    const uint32_t count = static_cast<uint32_t>(module.local_data.size());
    if (count == 0) return 0;
    std::vector<int32_t>& words = variables_.words();
    uint32_t n = std::min<size_t>(count, global_data_image_.size());
    n = std::min<size_t>(n, words.size());
    if (n != count) {
        LogPrintf("%s:%s: SubLocal: (%d != %d) \"%s\"", kScrTag, kScrError, static_cast<int>(n),
                  static_cast<int>(count), module.file_name.c_str());
        return 0;
    }
    // A jump-file starts its new thread before the old one ends, so the ending thread's
    // block need not be the last one: take its own words and move the later blocks down.
    if (local_base != kNoPosition && static_cast<uint64_t>(local_base) + n <= words.size()) {
        words.erase(words.begin() + local_base, words.begin() + local_base + n);
        // With 3 words removed at base 10, a base of 15 becomes 12 and one of 8 stays. The ending
        // thread is still listed, but its base equals local_base and is left alone.
        for (auto& other : threads_) {
            uint32_t& base = other->local_base;
            if (base != kNoPosition && base > local_base)
                base = base >= local_base + n ? base - n : local_base;
        }
    } else {
        words.resize(words.size() - n);
    }
    return n;
}

// Moves the top thread within its own file; a failed look-up leaves it where it was. RunCode
// stores pc before calling a command, so a jump made by the command takes effect unless it also
// asks for a retry.
int32_t CScript::JumpToLabel(const char* name) {
    ScrThread* thread = top_thread();
    if (!thread) return -1;
    const int32_t pc = FindLabel(*thread->module, name);
    if (pc == -1) return -1;
    thread->pc = static_cast<uint32_t>(pc);
    return pc;
}

// The pointer belongs to the module and is valid only while that lives, so copy the name before
// ending the thread.
const char* CScript::GetCurrentScriptName() const {
    const ScrThread* thread = top_thread();
    return thread ? thread->module->file_name.c_str() : nullptr;
}
