// QCC: the compiled command scripts that drive the battle's computer-controlled units (the
// enemy controllers live in "BtEnemy.dat"). A file holds named functions; a function is a
// sequence of commands; a command is an opcode with typed arguments. QCC loads and checks
// the file and finds functions by name; a QccFunction cursor gives the controller machine
// each command's opcode and argument list, keeps the function's variables and binds the
// arguments that refer to them. What the opcodes do is the machine's business.
//
// File layout (little-endian, offsets from the start of the file):
//   0   "QCC " (the fourth byte is a space)
//   4   a word nobody reads
//   8   ScrambleDescriptor of everything from offset 16 to the end
//   16  format word, must be 0
//   20  a word nobody reads
//   24  function count        28  command count
//   32  function table offset 36  command table offset
//   40  type words offset     44  value words offset      48  string pool offset
// Function entry (12 bytes): name offset in the pool, command count, first command index.
// Command entry (8 bytes): int16 opcode, uint16 argument count, uint32 first argument.
// Argument k: a 3-bit type in type word k / 10, bits 3 (k mod 10) .. 3 (k mod 10) + 2
// (1 integer, 2 float, 3 string, anything else the integer 0) and value word k (the
// integer, the float's bits, or a string's offset in the pool). The pool holds
// NUL-terminated texts.
//
// The header stores no extents for the type words, the value words and the pool: each
// section runs from its offset to the next higher section offset, or to the end of the
// file. Every count, range and offset is checked against those extents at load, in 64-bit
// arithmetic; a file that fails a check is refused as a whole with a line giving the reason
// and the line
//   QCC::load:Error "<file name>" has not been loaded.
//
// Texts are classified when an argument list is built: float text (12, "12 abc", 1.5e3)
// becomes a float, integer text (0x1F, 0b101; "0xFFFFFFFF" is -1) an integer, a text
// beginning with "@" a reference to the variable named by the rest, anything else a string.
// An unbound reference holds its own text as a reference value (kind 4), so it reads as text.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/file_image.h"
#include "foundation/script_value.h"

inline constexpr char kQccMagic[4] = {'Q', 'C', 'C', ' '};
inline constexpr uint32_t kQccHeaderSize = 52;
inline constexpr uint32_t kQccFunctionEntrySize = 12;
inline constexpr uint32_t kQccCommandEntrySize = 8;
inline constexpr uint32_t kQccTypesPerWord = 10;

enum QccArgumentType : uint32_t {
    kQccArgInt = 1,
    kQccArgFloat = 2,
    kQccArgString = 3,
};

struct QccFunctionEntry {
    uint32_t nameOffset = 0;
    uint32_t commandCount = 0;
    uint32_t firstCommand = 0;
};

struct QccCommandEntry {
    int16_t opcode = -1;
    uint16_t argumentCount = 0;
    uint32_t firstArgument = 0;
};

struct QccFunctionCacheEntry {
    std::string name;
    QccFunctionEntry entry;
    bool used = false;
};

struct QccArgument {
    // The reference text ("@name") of an argument that refers to a variable; empty for
    // every other argument.
    std::string reference;
    // The literal value (a reference's own text as a reference value).
    ScriptValue value;
};

// A command as the file gives it, built once per script and shared by every cursor that
// runs it (read-only but for the values' conversion caches: one thread at a time).
struct QccCommand {
    QccCommandEntry entry;
    std::vector<QccArgument> arguments;
    std::vector<uint16_t> references;  // indices of the reference arguments
};

struct QccVariable {
    std::string name;
    int32_t level = -1;  // the command index that declared it; -1: never trimmed
    ScriptValue value;
};

class QCC;
class QccFunction;
struct QccCommandTable;

// Names a program uses, numbered once (slots), so a cursor can keep the newest variable of
// each at hand instead of searching the list by name at every use.
class QccNameIndex {
  public:
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    // The slot of the name, made when new.
    uint32_t Add(std::string_view name);
    // kNoSlot for a name not in the index.
    uint32_t Find(std::string_view name) const;
    uint32_t size() const { return static_cast<uint32_t>(names_.size()); }

  private:
    std::vector<std::unique_ptr<std::string>> names_;  // the map's keys view these
    std::unordered_map<std::string_view, uint32_t> slots_;
};

// One cursor's view of one command: the shared command and, per argument, the variable it
// found. A reference reads its variable in place (nothing is copied per command); the
// value it would have read is kept aside only when the command is about to write that
// variable (FindNamedVariable) or the variable is dropped, so a command reads every
// reference as it was when the command was bound.
class QccArgumentList {
  public:
    QccArgumentList() = default;
    QccArgumentList(QccArgumentList&&) noexcept = default;
    QccArgumentList& operator=(QccArgumentList&&) noexcept = default;

    // The opcode, -1 without a command.
    int16_t opcode() const { return command_ ? command_->entry.opcode : int16_t{-1}; }
    // The entry's count, which the argument vector was sized to (no division by its stride).
    uint16_t count() const { return command_ ? command_->entry.argumentCount : uint16_t{0}; }
    const QccCommandEntry& command() const;
    bool hasReferences() const { return command_ && !command_->references.empty(); }
    // The literal arguments.
    const std::vector<QccArgument>& arguments() const;
    // Whether argument i is a reference that reads its own text (not bound, or its variable
    // was missing at the last bind).
    bool unbound(int32_t i) const;

    // Accessors with an index; a negative index or one past the list gives the default.
    // GetValue gives a shared empty string value outside.
    const ScriptValue& GetValue(int32_t i) const;
    const ScriptValue* FindValue(int32_t i, const ScriptValue* fallback) const;
    int32_t GetInt(int32_t i, int32_t fallback) const;
    float GetFloat(int32_t i, float fallback) const;
    // The characters of the value's text; a null default reads as "".
    const char* GetString(int32_t i, const char* fallback) const;
    std::string GetStdString(int32_t i, const char* fallback) const;

    // Binds each reference to the newest variable of `variables` of its name, whose value
    // it then reads. A missing variable logs "QCC::Error. undeclared variable %s" with the
    // reference text; its argument reads the literal text again.
    void BindVariables(QccFunction& variables);
    // The newest variable of `variables` named by the text of argument i (the same answer
    // as variables.FindVariable(GetString(i, ""))), or null. The caller may write it: a
    // reference of this list bound to it keeps reading the value it had until then.
    QccVariable* FindNamedVariable(int32_t i, QccFunction& variables);
    // The same variable for a caller that has read every argument it needs from this list
    // before it writes: no reference keeps a copy of the old value (a read after the write
    // would see the new one).
    QccVariable* FindVariableToWrite(int32_t i, QccFunction& variables);

  private:
    friend class QccFunction;
    enum BindState : uint8_t { kLiteral, kLive, kHeld };
    QccVariable* FindNamedVariableSlowly(int32_t i, QccFunction& variables, bool hold);
    static const ScriptValue& EmptyValue();
    // 16 bytes, so the bindings of a command share a cache line or two.
    struct Binding {
        QccVariable* variable = nullptr;  // valid while the cursor's version is `version`
        uint32_t version = 0;
        BindState state = kLiteral;  // what a reference reads
    };
    void Hold(uint16_t k);

    const QccCommand* command_ = nullptr;  // null until built
    Binding* bindings_ = nullptr;          // one per argument, in the cursor's array
    std::unique_ptr<ScriptValue[]> held_;  // per argument, made at the first Hold
    // The variables version at which every reference was found and reads its variable live
    // (0: bind again), so a command run again at the same version binds nothing.
    uint32_t bound_version_ = 0;
};

// A cursor over one function: a running controller program holds one. The QCC must
// outlive it; once the QCC is unloaded the cursor builds no more argument lists (those
// it built stay readable).
class QccFunction {
  public:
    // A cursor without a function.
    QccFunction() = default;
    QccFunction(const QCC* qcc, const QccFunctionEntry& entry);
    // Copies the QCC, the function and the variables; the copy starts with top level -1
    // and no argument lists.
    QccFunction(const QccFunction& other);
    QccFunction& operator=(const QccFunction& other);
    QccFunction(QccFunction&&) noexcept = default;
    QccFunction& operator=(QccFunction&&) noexcept = default;
    virtual ~QccFunction();

    bool hasFunction() const { return has_function_; }
    const QccFunctionEntry& entry() const { return entry_; }
    // 0 without a function.
    uint32_t commandCount() const { return has_function_ ? entry_.commandCount : 0; }

    // The argument list of command i (built once and kept), or null without a function, for
    // i outside 0 .. count - 1, or when the QCC is gone. With `trim_first` the variables
    // of levels i and above are dropped first; with `bind` the references are bound.
    QccArgumentList* GetArguments(int32_t i, bool trim_first, bool bind);

    // A new variable (the integer 0) in front of the others; the caller assigns its value.
    QccVariable* AddVariable(const std::string& name, int32_t level);
    // The newest variable of exactly that name, or null.
    QccVariable* FindVariable(std::string_view name);
    const QccVariable* FindVariable(std::string_view name) const;
    // Drops every variable of that level or above, keeping the order of the others.
    void TrimVariables(int32_t level);
    // From now on the cursor keeps, per name of the index, the variable FindVariable would
    // answer (kept up by every declaration, trim and copy).
    void IndexNames(std::shared_ptr<const QccNameIndex> names);
    // FindVariable of the slot's name; null for a slot outside the index.
    QccVariable* NewestInSlot(uint32_t slot) const {
        return slot < newest_.size() ? newest_[slot] : nullptr;
    }
    // The answers of every slot, for a reader that declares and trims nothing while it
    // holds them (the entries change with declarations, the array only with IndexNames).
    std::span<QccVariable* const> newestSlots() const { return newest_; }
    // Newest first.
    const std::list<QccVariable>& variables() const { return variables_; }
    int32_t topLevel() const { return top_level_; }
    // Changes whenever a declaration or a trim may change what a name finds; a variable
    // found at one version is alive and is the name's answer while it holds. Never 0.
    uint32_t variablesVersion() const { return variables_version_; }

  private:
    QccArgumentList* BuildList(int32_t i, bool bind);

    const QCC* qcc_ = nullptr;
    // Keeps the commands of the lists built so far alive after the script is unloaded.
    std::shared_ptr<QccCommandTable> table_;
    uint32_t generation_ = 0;
    QccFunctionEntry entry_;
    bool has_function_ = false;
    // A list, so neither a declaration nor a trim moves the variables it keeps: lists
    // read them in place.
    std::list<QccVariable> variables_;
    int32_t top_level_ = -1;
    // Bindings start at version 0, so they resolve at their first use; when the count
    // wraps, every binding is set back to 0. A copy starts with no lists, so the version
    // need not be unique between cursors.
    uint32_t variables_version_ = 1;
    void NewVariablesVersion();
    void RebuildNewest();
    std::shared_ptr<const QccNameIndex> names_;
    std::vector<QccVariable*> newest_;  // by slot of names_
    // By command index, each built at its first use. Sized once, at the first use of any:
    // the lists handed out never move, and the machine's step reads them in one array, as
    // it reads the bindings of all lists in one more.
    std::vector<QccArgumentList> lists_;
    std::unique_ptr<QccArgumentList::Binding[]> bindings_;
    size_t binding_count_ = 0;
};

// The machine reads arguments for every command: the common paths are inline.

inline const ScriptValue* QccArgumentList::FindValue(int32_t i, const ScriptValue* fallback) const {
    if (i < 0 || i >= count()) return fallback;
    const Binding& binding = bindings_[static_cast<size_t>(i)];
    if (binding.state == kLive) return &binding.variable->value;
    if (binding.state == kHeld) return &held_[static_cast<size_t>(i)];
    return &command_->arguments[static_cast<size_t>(i)].value;
}

inline const ScriptValue& QccArgumentList::GetValue(int32_t i) const {
    const ScriptValue* value = FindValue(i, nullptr);
    return value ? *value : EmptyValue();
}

inline int32_t QccArgumentList::GetInt(int32_t i, int32_t fallback) const {
    const ScriptValue* value = FindValue(i, nullptr);
    return value ? value->AsInt() : fallback;
}

inline float QccArgumentList::GetFloat(int32_t i, float fallback) const {
    const ScriptValue* value = FindValue(i, nullptr);
    return value ? value->AsFloat() : fallback;
}

inline QccVariable* QccArgumentList::FindNamedVariable(int32_t i, QccFunction& variables) {
    // A literal name found at this version, in a command whose references cannot hold it.
    if (i >= 0 && i < count() && command_->references.empty() &&
        bindings_[static_cast<size_t>(i)].version == variables.variablesVersion())
        return bindings_[static_cast<size_t>(i)].variable;
    return FindNamedVariableSlowly(i, variables, true);
}

inline QccVariable* QccArgumentList::FindVariableToWrite(int32_t i, QccFunction& variables) {
    if (i >= 0 && i < count() &&
        bindings_[static_cast<size_t>(i)].version == variables.variablesVersion() &&
        command_->arguments[static_cast<size_t>(i)].reference.empty())
        return bindings_[static_cast<size_t>(i)].variable;
    return FindNamedVariableSlowly(i, variables, false);
}

inline QccArgumentList* QccFunction::GetArguments(int32_t i, bool trim_first, bool bind) {
    if (trim_first && i >= 0 && top_level_ >= i) TrimVariables(i);
    if (!has_function_ || i < 0 || static_cast<uint32_t>(i) >= entry_.commandCount) return nullptr;
    if (lists_.empty() || !lists_[static_cast<size_t>(i)].command_) return BuildList(i, bind);
    QccArgumentList& list = lists_[static_cast<size_t>(i)];
    if (bind && list.hasReferences() && list.bound_version_ != variables_version_)
        list.BindVariables(*this);
    return &list;
}

// A checked QCC file in memory: Open descrambles it in place and checks every count, range
// and offset against the file; afterwards every read below stays inside it. The tools read
// files through it too.
class QccImageView {
  public:
    // Offsets of the five sections and their extents, as the check derived them.
    struct Section {
        uint64_t offset = 0;
        uint64_t size = 0;
    };
    enum SectionIndex { kFunctions, kCommands, kTypes, kValues, kPool, kSectionCount };

    // False with the reason for a file that is refused; the view is then empty.
    bool Open(std::span<uint8_t> file, std::string* reason);
    void Close() { *this = {}; }
    bool isOpen() const { return data_ != nullptr; }

    uint32_t functionCount() const { return function_count_; }
    uint32_t commandCount() const { return command_count_; }
    const Section& section(SectionIndex s) const { return sections_[s]; }
    // The whole file (after descrambling).
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

    // An empty entry outside the table.
    QccFunctionEntry Function(uint32_t index) const;
    // False for an index outside the table.
    bool Command(uint64_t index, QccCommandEntry* command) const;
    // Argument k's 3-bit type and value word; 0 outside the words.
    uint32_t ArgumentType(uint64_t k) const;
    uint32_t ArgumentWord(uint64_t k) const;
    // The text at a pool offset; "" for an offset whose text does not end inside the pool.
    const char* Text(uint64_t offset) const;

  private:
    bool CheckTables(std::string* reason) const;
    // Whether every text argument among arguments begin .. end - 1 ends inside the pool.
    bool TextsEndInPool(uint64_t begin, uint64_t end) const;

    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint32_t function_count_ = 0;
    uint32_t command_count_ = 0;
    Section sections_[kSectionCount];
    uint64_t text_limit_ = 0;  // pool offsets below it begin texts that end inside the pool
};

class QCC {
  public:
    // Takes ownership of the image (null: a script that never loads). Nothing is loaded.
    explicit QCC(FileImage* image);
    QCC(const QCC&) = delete;
    QCC& operator=(const QCC&) = delete;
    virtual ~QCC();

    // Called after a successful check; a false answer fails the load.
    virtual bool OnLoaded() { return true; }

    // Loads and checks the file once; whether the file is loaded.
    bool load();
    // Deletes the image and forgets the tables and the cached names; the script cannot be
    // loaded again.
    void Unload();
    bool isLoaded() const { return view_.isOpen(); }

    // A cursor for the function of that name (byte for byte; of equal names the first in
    // the table), or a cursor without function. Loads the file on first use. The two names
    // found last are remembered.
    QccFunction FindFunction(const char* name);
    // Entry 0 is the most recent.
    const std::array<QccFunctionCacheEntry, 2>& cache() const { return cache_; }

    // The loaded file (empty when not loaded).
    const QccImageView& view() const { return view_; }
    // Builds the argument values of a command; false when the script is not loaded.
    bool BuildArguments(const QccCommandEntry& command, std::vector<QccArgument>* arguments,
                        bool* has_references) const;
    // Command `index` of the command table, built at its first use and shared by every
    // cursor; null outside the table or when the script is not loaded.
    const QccCommand* CommandAt(uint64_t index) const;
    // The table CommandAt fills, for cursors to keep; null when the script is not loaded.
    const std::shared_ptr<QccCommandTable>& commandTable() const { return commands_; }
    // Changes whenever the tables go away, so cursors can tell.
    uint32_t generation() const { return generation_; }

  private:
    void Forget();

    std::unique_ptr<FileImage> image_;
    QccImageView view_;
    uint32_t generation_ = 1;
    std::array<QccFunctionCacheEntry, 2> cache_;
    std::shared_ptr<QccCommandTable> commands_;
};
