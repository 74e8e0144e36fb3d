// Index of this file:
// [SECTION] Reading the file
// [SECTION] Loading and checking
// [SECTION] Function search
// [SECTION] Argument lists
// [SECTION] Cursors and variables
#include "foundation/qcc.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/byte_order.h"
#include "foundation/log.h"
#include "foundation/numeric_utils.h"

// [SECTION] Reading the file

namespace {

// Opens a script file held in memory, checks it, and hands out cursors on its functions whose
// argument lists are decoded on demand. QccImageView::Open descrambles the buffer in place and
// checks its tables, so the code behind it can decode without handling bad offsets. QCC::load runs
// that check on the first request and sizes a command table that CommandAt fills as commands are
// asked for. Cursors share those decoded commands, but each keeps its own variables and bindings.
// Two counters guard stale state: the generation turns away cursors from before an unload, and the
// variables version tells when a bound variable must be looked up again.
enum HeaderField : uint32_t {
    kFormatWord = 16,
    kFunctionCount = 24,
    kCommandCount = 28,
    kFunctionTable = 32,
    kCommandTable = 36,
    kTypeWords = 40,
    kValueWords = 44,
    kStringPool = 48,
};

// A field's position here becomes its section's index in sections_, so the order must stay that of
// kFunctions, kCommands, kTypes, kValues and kPool.
constexpr uint32_t kSectionFields[] = {kFunctionTable, kCommandTable, kTypeWords, kValueWords,
                                       kStringPool};
// Parallel to kSectionFields; used to name the section in an error message.
constexpr const char* kSectionNames[] = {"function table", "command table", "type words",
                                         "value words", "string pool"};

QccFunctionEntry DecodeFunction(const uint8_t* p) {
    return {ReadLE32(p), ReadLE32(p + 4), ReadLE32(p + 8)};
}

// The first half-word is signed, so stored bytes FF FF give -1, while the second one stays
// unsigned.
QccCommandEntry DecodeCommand(const uint8_t* p) {
    return {static_cast<int16_t>(ReadLE16(p)), ReadLE16(p + 2), ReadLE32(p + 4)};
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cuts the message at 255 characters, which is why callers limit any file text they insert, as
// "%.64s" does for function names.
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

}  // namespace

// [SECTION] Loading and checking

bool QccImageView::Open(std::span<uint8_t> file, std::string* reason) {
    // Dropping the old state first means that a failure on any path leaves the view closed rather
    // than showing the previous file.
    Close();
    uint8_t* data = file.data();
    const uint64_t size = file.size();
    // Every fixed field read below lies inside these 52 bytes, so this test has to come before the
    // first read.
    if (size < kQccHeaderSize) {
        *reason = "the file is shorter than its 52-byte header";
        return false;
    }
    if (std::memcmp(data, kQccMagic, sizeof kQccMagic) != 0) {
        *reason = "the file does not begin with \"QCC \"";
        return false;
    }
    // The size is tested before the cast, which would otherwise cut it to 32 bits. Descrambling
    // rewrites the caller's buffer, and all fields below are read from the result.
    if (size > UINT32_MAX || !DescrambleLoadedBlock(data, static_cast<uint32_t>(size))) {
        *reason = "the scramble mode is not 0, 1 or 2";
        return false;
    }
    if (ReadLE32(data + kFormatWord) != 0) {
        *reason = Format("the format word is %" PRIu32 ", not 0", ReadLE32(data + kFormatWord));
        return false;
    }
    // Sections run to the next higher section offset or to the end of the file.
    Section sections[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) {
        sections[s].offset = ReadLE32(data + kSectionFields[s]);
        // An offset equal to the file size is accepted: it describes an empty section at the end.
        if (sections[s].offset < kQccHeaderSize || sections[s].offset > size) {
            *reason = Format("the %s at offset %" PRIu64
                             " is not between the header's end (52)"
                             " and the file's end (%" PRIu64 ")",
                             kSectionNames[s], sections[s].offset, size);
            return false;
        }
    }
    // Sections may lie in the file in any order. With offsets 52, 76, 100, 108 and 140 in a file
    // of 200 bytes, the sizes come out as 24, 24, 8, 32 and 60. Only strictly higher offsets
    // count, so two sections with the same offset get the same size instead of 0.
    for (Section& section : sections) {
        uint64_t end = size;
        for (const Section& other : sections)
            if (other.offset > section.offset && other.offset < end) end = other.offset;
        section.size = end - section.offset;
    }
    // Widened to 64 bits so that a huge count times the entry size cannot wrap around and pass the
    // tests below.
    const uint64_t function_count = ReadLE32(data + kFunctionCount);
    const uint64_t command_count = ReadLE32(data + kCommandCount);
    if (function_count * kQccFunctionEntrySize > sections[kFunctions].size) {
        *reason = Format("%" PRIu64 " functions do not fit in the %" PRIu64
                         " bytes of the function table",
                         function_count, sections[kFunctions].size);
        return false;
    }
    if (command_count * kQccCommandEntrySize > sections[kCommands].size) {
        *reason =
            Format("%" PRIu64 " commands do not fit in the %" PRIu64 " bytes of the command table",
                   command_count, sections[kCommands].size);
        return false;
    }
    // The members are set before the tables are checked because CheckTables reads through
    // Function, Command and Text, which answer nothing on a closed view. A failed check closes the
    // view again.
    data_ = data;
    size_ = size;
    function_count_ = static_cast<uint32_t>(function_count);
    command_count_ = static_cast<uint32_t>(command_count);
    for (int s = 0; s < kSectionCount; ++s) sections_[s] = sections[s];
    // A text at offset o ends inside the pool exactly when a NUL lies at or after o.
    const uint8_t* pool = data + sections_[kPool].offset;
    // Searches backwards for the last NUL. For a pool holding "ab", NUL, "cd" the limit is 3:
    // offset 2 is a valid empty text, while offset 3 would run off the end and is refused.
    for (uint64_t i = sections_[kPool].size; i > 0; --i) {
        if (pool[i - 1] == 0) {
            text_limit_ = i;
            break;
        }
    }
    if (!CheckTables(reason)) {
        Close();
        return false;
    }
    return true;
}

// Establishes what BuildArguments and BuildList rely on: function ranges lie in the command table,
// argument ranges lie in the value and type words, and string arguments end inside the pool. It
// stops at the first violation and describes it in `reason`.
bool QccImageView::CheckTables(std::string* reason) const {
    const uint64_t pool_size = sections_[kPool].size;
    const uint64_t value_words = sections_[kValues].size / 4;
    const uint64_t type_words = sections_[kTypes].size / 4;
    for (uint32_t f = 0; f < function_count_; ++f) {
        const QccFunctionEntry e = Function(f);
        // Has to precede the range check, whose message prints this name.
        if (e.nameOffset >= text_limit_) {
            *reason = Format("the name of function %" PRIu32 " at offset %" PRIu32
                             " does not end inside the %" PRIu64 "-byte string pool",
                             f, e.nameOffset, pool_size);
            return false;
        }
        // Summed in 64 bits: a first command of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32
        // bits and look valid.
        const uint64_t end = static_cast<uint64_t>(e.firstCommand) + e.commandCount;
        if (end > command_count_) {
            *reason =
                Format("function \"%.64s\" runs over commands %" PRIu32 "..%" PRIu64 " of %" PRIu32,
                       Text(e.nameOffset), e.firstCommand, end, command_count_);
            return false;
        }
    }
    // Commands laid out one after the other (as every writer lays them out) cover one run
    // of arguments, checked in one sweep; any other layout is checked command by command.
    const uint64_t type_arguments = type_words * kQccTypesPerWord;
    // Commands starting at 0, 3 and 5 with 3, 2 and 0 arguments move run_end through 3, 5 and 5,
    // and the single run is 0..5. A gap, an overlap or a step backwards clears one_run.
    uint64_t run_begin = 0, run_end = 0;
    bool one_run = true;
    for (uint64_t c = 0; c < command_count_; ++c) {
        QccCommandEntry e;
        Command(c, &e);
        const uint64_t end = static_cast<uint64_t>(e.firstArgument) + e.argumentCount;
        // A command without arguments may start beyond the type words, since no type is read for
        // it, but its start must still not exceed the number of value words.
        if (end > value_words || (e.argumentCount && end > type_arguments)) {
            *reason = Format("command %" PRIu64 " reads arguments %" PRIu32 "..%" PRIu64
                             " beyond the %" PRIu64 " value words and %" PRIu64 " type words",
                             c, e.firstArgument, end, value_words, type_words);
            return false;
        }
        // The run starts wherever the first command does, which need not be argument 0.
        if (c == 0) run_begin = run_end = e.firstArgument;
        if (e.firstArgument != run_end) one_run = false;
        run_end = end;
    }
    // A failed sweep is not reported here, as it cannot tell which command is at fault; the loop
    // below then searches for it.
    if (one_run && !TextsEndInPool(run_begin, run_end)) one_run = false;
    if (one_run) return true;
    for (uint64_t c = 0; c < command_count_; ++c) {
        QccCommandEntry e;
        Command(c, &e);
        const uint64_t end = static_cast<uint64_t>(e.firstArgument) + e.argumentCount;
        // Tests the whole command cheaply first; its arguments are walked one by one only when one
        // of them is bad and has to be named in the message.
        if (TextsEndInPool(e.firstArgument, end)) continue;
        for (uint64_t k = e.firstArgument; k < end; ++k) {
            if (ArgumentType(k) != kQccArgString || ArgumentWord(k) < text_limit_) continue;
            *reason =
                Format("argument %" PRIu64 " of command %" PRIu64 " names a text at offset %" PRIu32
                       " that does not end inside the %" PRIu64 "-byte string pool",
                       k, c, ArgumentWord(k), pool_size);
            return false;
        }
    }
    return true;
}

// Reads the tables through raw pointers without bounds tests, so the caller must have checked that
// begin..end lies within both the type and the value words. An empty range passes.
bool QccImageView::TextsEndInPool(uint64_t begin, uint64_t end) const {
    // Without a branch per argument (file data makes the types unpredictable), one type word
    // at a time.
    const uint8_t* types = data_ + sections_[kTypes].offset;
    const uint8_t* values = data_ + sections_[kValues].offset;
    const uint64_t limit = text_limit_;
    bool bad = false;
    for (uint64_t k = begin; k < end;) {
        // Types are packed three bits each from the low end of a word. The fourth argument of a
        // word has shift 9 and so occupies bits 9 to 11. A range may begin or end in the middle of
        // a word: the first shift comes from k, and word_end is capped by `end`.
        const uint64_t word_index = k / kQccTypesPerWord;
        const uint32_t word = ReadLE32(types + 4 * word_index);
        const uint64_t word_end = std::min(end, (word_index + 1) * kQccTypesPerWord);
        for (uint32_t shift = 3 * static_cast<uint32_t>(k % kQccTypesPerWord); k < word_end;
             ++k, shift += 3)
            bad |= ((word >> shift & 7) == kQccArgString) & (ReadLE32(values + 4 * k) >= limit);
    }
    return !bad;
}

// A closed view or an index out of range gives a default entry, which looks like any other result;
// callers that care must compare with the function count.
QccFunctionEntry QccImageView::Function(uint32_t index) const {
    if (!data_ || index >= function_count_) return {};
    return DecodeFunction(data_ + sections_[kFunctions].offset +
                          static_cast<uint64_t>(index) * kQccFunctionEntrySize);
}

// On false, `command` is left as it was.
bool QccImageView::Command(uint64_t index, QccCommandEntry* command) const {
    if (!data_ || index >= command_count_) return false;
    *command = DecodeCommand(data_ + sections_[kCommands].offset + index * kQccCommandEntrySize);
    return true;
}

// Beyond the type words the answer is 0, with no sign that nothing was read there.
uint32_t QccImageView::ArgumentType(uint64_t k) const {
    const uint64_t word = k / kQccTypesPerWord;
    if (!data_ || word >= sections_[kTypes].size / 4) return 0;
    return ReadLE32(data_ + sections_[kTypes].offset + 4 * word) >> (3 * (k % kQccTypesPerWord)) &
           7;
}

uint32_t QccImageView::ArgumentWord(uint64_t k) const {
    if (!data_ || k >= sections_[kValues].size / 4) return 0;
    return ReadLE32(data_ + sections_[kValues].offset + 4 * k);
}

// The pointer leads into the file's own buffer and is usable only as long as that buffer is. Below
// text_limit_ a terminating NUL is certain; at or above it the result is an empty text, never
// null.
const char* QccImageView::Text(uint64_t offset) const {
    if (!data_ || offset >= text_limit_) return "";
    return reinterpret_cast<const char*>(data_ + sections_[kPool].offset + offset);
}

QCC::QCC(FileImage* image) : image_(image) {}

QCC::~QCC() {
    Unload();
}

// The commands built so far, by index in the command table.
struct QccCommandTable {
    // One slot per command of the file, null until CommandAt decodes it. Each command has its own
    // allocation, and argument lists point straight at it.
    std::vector<std::unique_ptr<QccCommand>> commands;
    // Per command, the number of arguments of the commands before it (one more entry at
    // the end): where a function's commands keep their bindings.
    std::vector<uint64_t> argumentStart;
};

// Returns to the unloaded state but keeps the image. The new generation makes BuildList refuse
// cursors handed out earlier, whose entries describe the old tables.
void QCC::Forget() {
    view_.Close();
    cache_ = {};
    commands_.reset();
    ++generation_;
}

void QCC::Unload() {
    // The view points into the image's data, so it is closed before the image is let go.
    Forget();
    image_.reset();
}

bool QCC::load() {
    // A file is tried once. Later calls only report whether that attempt left the view open, so a
    // bad file is neither read nor logged again.
    if (!image_ || image_->loadAttempted()) return view_.isOpen();
    std::string reason;
    if (image_->EnsureLoaded()) {
        if (view_.Open({image_->data(), image_->size()}, &reason)) {
            cache_ = {};
            commands_ = std::make_shared<QccCommandTable>();
            commands_->commands.resize(view_.commandCount());
            // The count is widened before adding 1, because the largest 32-bit count would wrap to
            // 0.
            commands_->argumentStart.resize(uint64_t{view_.commandCount()} + 1);
            for (uint32_t c = 0; c < view_.commandCount(); ++c) {
                QccCommandEntry entry;
                view_.Command(c, &entry);
                // Running totals: commands with 2, 4 and 3 arguments give 0, 2, 6 and 9. BuildList
                // takes differences of these to place bindings.
                commands_->argumentStart[c + 1] = commands_->argumentStart[c] + entry.argumentCount;
            }
            // Called with the view open and the command table sized. If it returns false, Forget
            // below undoes all of that and the load counts as failed.
            if (OnLoaded()) return true;
            reason = "the script refused the file";
        }
    } else {
        reason = "the file cannot be read";
    }
    Forget();
    const std::string name = image_->Name();
    LogLineSafe(("QCC::load: \"" + name + "\": " + reason).c_str());
    LogLineSafe(("QCC::load:Error \"" + name + "\" has not been loaded.").c_str());
    return false;
}

// [SECTION] Function search

QccFunction QCC::FindFunction(const char* name) {
    // Loads the file on first use; a failed load, a null name and an unknown name all give the
    // same empty cursor.
    if (!load() || !name) return {};
    if (cache_[0].used && cache_[0].name == name) return QccFunction(this, cache_[0].entry);
    // The two cached entries are kept in order of use. A hit on the second moves it to the front,
    // so two functions called in turn both stay cached.
    if (cache_[1].used && cache_[1].name == name) {
        std::swap(cache_[0], cache_[1]);
        return QccFunction(this, cache_[0].entry);
    }
    // When names repeat, the first entry in the table wins. A name that is not found is not
    // remembered, so each such call walks the whole table.
    for (uint32_t f = 0; f < view_.functionCount(); ++f) {
        const QccFunctionEntry entry = view_.Function(f);
        if (std::strcmp(view_.Text(entry.nameOffset), name) != 0) continue;
        cache_[1] = std::move(cache_[0]);
        cache_[0] = {name, entry, true};
        return QccFunction(this, entry);
    }
    return {};
}

// [SECTION] Argument lists

bool QCC::BuildArguments(const QccCommandEntry& command, std::vector<QccArgument>* arguments,
                         bool* has_references) const {
    // A closed view is the only failure; an argument of an unexpected type does not cause one.
    if (!view_.isOpen()) return false;
    arguments->clear();
    arguments->resize(command.argumentCount);
    *has_references = false;
    // Ranges and text offsets were checked at load.
    for (uint32_t n = 0; n < command.argumentCount; ++n) {
        // Widened before adding, so the index cannot wrap at 32 bits.
        const uint64_t k = static_cast<uint64_t>(command.firstArgument) + n;
        const uint32_t type = view_.ArgumentType(k);
        const uint32_t word = view_.ArgumentWord(k);
        QccArgument& argument = (*arguments)[n];
        if (type == kQccArgInt) {
            argument.value = static_cast<int32_t>(word);
        } else if (type == kQccArgFloat) {
            // The word holds the float's bit pattern, not a number to convert: 0x3F800000 becomes
            // 1.0.
            argument.value = std::bit_cast<float>(word);
        } else if (type == kQccArgString) {
            const char* text = view_.Text(word);
            // The order of these tests decides the value's type. A text that reads as a float is
            // stored as one and never reaches the integer test, and only a text that is neither is
            // examined for '@'.
            if (IsFloatText(text, true)) {
                argument.value = static_cast<float>(ParseFloat(text, false));
            } else if (IsIntegerText(text, true)) {
                argument.value = static_cast<int32_t>(ParseInteger(text, false));
            } else if (text[0] == '@') {
                // The '@' stays in `reference`, so even a lone "@" is non-empty, and non-empty is
                // how the rest of the code recognizes a reference. The value gets the same text.
                argument.reference = text;
                argument.value.Assign(text, true);
                *has_references = true;
            } else {
                argument.value = text;
            }
        } else {
            // Any other type code yields integer 0 instead of failing the command.
            argument.value = 0;
        }
    }
    return true;
}

// Decodes a command on its first request and returns the same object afterwards. It is const but
// still writes to the shared table, so every cursor on this file benefits from the decoding.
const QccCommand* QCC::CommandAt(uint64_t index) const {
    if (!view_.isOpen() || !commands_ || index >= commands_->commands.size()) return nullptr;
    std::unique_ptr<QccCommand>& slot = commands_->commands[static_cast<size_t>(index)];
    if (!slot) {
        auto command = std::make_unique<QccCommand>();
        bool has_references = false;
        // The slot is filled only once the command is complete. A failure leaves it null, and the
        // next call tries again.
        if (!view_.Command(index, &command->entry) ||
            !BuildArguments(command->entry, &command->arguments, &has_references))
            return nullptr;
        // Collects the positions of the references so that binding and trimming skip the literals.
        // Argument counts come from a 16-bit field, so each position fits.
        for (size_t k = 0; k < command->arguments.size(); ++k)
            if (!command->arguments[k].reference.empty())
                command->references.push_back(static_cast<uint16_t>(k));
        slot = std::move(command);
    }
    return slot.get();
}

const ScriptValue& QccArgumentList::EmptyValue() {
    static const ScriptValue empty("");
    return empty;
}

namespace {

// Returned by reference when a list has no command, so callers need no null test.
const QccCommandEntry kNoCommand;
const std::vector<QccArgument> kNoArguments;

}  // namespace

const QccCommandEntry& QccArgumentList::command() const {
    return command_ ? command_->entry : kNoCommand;
}

const std::vector<QccArgument>& QccArgumentList::arguments() const {
    return command_ ? command_->arguments : kNoArguments;
}

// True only for a reference left without a variable. Plain literals and indexes out of range give
// false.
bool QccArgumentList::unbound(int32_t i) const {
    if (i < 0 || i >= count() || command_->arguments[static_cast<size_t>(i)].reference.empty())
        return false;
    return bindings_[static_cast<size_t>(i)].state == kLiteral;
}

// Never returns null: a missing value gives the fallback, and a null fallback becomes an empty
// text. The text belongs to the value, so use GetStdString when a copy must outlast it.
const char* QccArgumentList::GetString(int32_t i, const char* fallback) const {
    const ScriptValue* value = FindValue(i, nullptr);
    if (value) return value->ToText().c_str();
    return fallback ? fallback : "";
}

std::string QccArgumentList::GetStdString(int32_t i, const char* fallback) const {
    return GetString(i, fallback);
}

// Detaches a live reference from its variable by keeping a copy of the current value, so that the
// variable can then be changed or removed. Arguments in any other state are left alone.
void QccArgumentList::Hold(uint16_t k) {
    Binding& binding = bindings_[k];
    if (binding.state != kLive) return;
    // Allocated at the first hold, with one value per argument so that k indexes it directly.
    if (!held_) held_ = std::make_unique<ScriptValue[]>(count());
    held_[k] = binding.variable->value;
    binding.state = kHeld;
    // Version 0 is never current, so the list no longer counts as fully bound, and the next
    // BindVariables makes the argument live again.
    bound_version_ = 0;
}

// Points each reference at its variable in the given function. The name is searched only when the
// binding's version is out of date; otherwise the pointer found before is used again, which also
// turns a held argument back into a live one.
void QccArgumentList::BindVariables(QccFunction& variables) {
    if (!command_) return;
    const uint32_t version = variables.variablesVersion();
    bool all_live = true;
    for (uint16_t k : command_->references) {
        Binding& binding = bindings_[k];
        if (binding.version != version) {
            // The search leaves out the '@': "@hp" looks for the variable "hp".
            binding.variable = variables.FindVariable(
                std::string_view(command_->arguments[k].reference).substr(1));
            binding.version = version;
        }
        if (binding.variable) {
            binding.state = kLive;
            continue;
        }
        // Bound again at every use, so every use reports it.
        binding.state = kLiteral;
        all_live = false;
        LogPrintf("QCC::Error. undeclared variable %s", command_->arguments[k].reference.c_str());
    }
    // The list is stamped as bound only if every reference found its variable; a single missing
    // one leaves 0, so that the work is repeated.
    bound_version_ = all_live ? version : 0;
}

QccVariable* QccArgumentList::FindNamedVariableSlowly(int32_t i, QccFunction& variables,
                                                      bool hold) {
    QccVariable* found;
    // An index out of range searches for the empty name instead of failing outright.
    if (i < 0 || i >= count()) {
        found = variables.FindVariable(std::string_view());
    } else if (!command_->arguments[static_cast<size_t>(i)].reference.empty()) {
        // A reference names whatever its variable holds now; only a literal's name is fixed.
        found = variables.FindVariable(GetValue(i).ToText());
    } else {
        // The found variable is cached in the literal's own binding, which BindVariables never
        // touches because it visits references only. A failed search is cached too, until the
        // version changes.
        Binding& binding = bindings_[static_cast<size_t>(i)];
        const uint32_t version = variables.variablesVersion();
        if (binding.version != version) {
            binding.variable =
                variables.FindVariable(command_->arguments[static_cast<size_t>(i)].value.ToText());
            binding.version = version;
        }
        found = binding.variable;
    }
    // Lets the caller write to the variable without changing the arguments it is still reading.
    // For the arguments "hp" and "@hp", the second keeps the old value while "hp" gets a new one.
    if (hold && found && command_) {
        for (uint16_t k : command_->references)
            if (bindings_[k].variable == found) Hold(k);
    }
    return found;
}

// [SECTION] Cursors and variables

QccFunction::QccFunction(const QCC* qcc, const QccFunctionEntry& entry)
    : qcc_(qcc),
      table_(qcc->commandTable()),
      generation_(qcc->generation()),
      entry_(entry),
      has_function_(true) {}

// Lists and bindings are not copied because they point at the other cursor's variables; this one
// builds its own on demand. newest_ also holds such pointers and is therefore rebuilt over the
// copied variables.
QccFunction::QccFunction(const QccFunction& other)
    : qcc_(other.qcc_),
      table_(other.table_),
      generation_(other.generation_),
      entry_(other.entry_),
      has_function_(other.has_function_),
      variables_(other.variables_),
      names_(other.names_) {
    RebuildNewest();
}

QccFunction& QccFunction::operator=(const QccFunction& other) {
    // Without this test, assigning a cursor to itself would throw away its lists.
    if (this == &other) return *this;
    // Lists point into the bindings block, and bindings point at the variables replaced below, so
    // both go first. List pointers obtained from this cursor earlier are no longer valid.
    lists_.clear();
    bindings_.reset();
    binding_count_ = 0;
    qcc_ = other.qcc_;
    table_ = other.table_;
    generation_ = other.generation_;
    entry_ = other.entry_;
    has_function_ = other.has_function_;
    variables_ = other.variables_;
    top_level_ = -1;
    names_ = other.names_;
    RebuildNewest();
    return *this;
}

QccFunction::~QccFunction() = default;

// GetArguments' way for a list not built yet.
QccArgumentList* QccFunction::BuildList(int32_t i, bool bind) {
    // Refuses a cursor whose file has since been unloaded, as entry_ then describes tables that
    // are gone.
    if (!qcc_ || qcc_->generation() != generation_ || !table_) return nullptr;
    // `i` must be one of this function's commands, 0 to commandCount - 1. CommandAt tests the
    // index only against the whole file, and lists_ is indexed below without a test.
    const uint64_t index = static_cast<uint64_t>(entry_.firstCommand) + static_cast<uint32_t>(i);
    const QccCommand* command = qcc_->CommandAt(index);
    if (!command) return nullptr;
    const std::vector<uint64_t>& start = table_->argumentStart;
    // The first list to be built allocates the bindings for all commands of the function in one
    // block. Neither the block nor lists_ is resized afterwards, so lists already handed out stay
    // in place.
    if (lists_.empty()) {
        // Ranges were checked at load: the function's commands lie in the table.
        binding_count_ =
            static_cast<size_t>(start[entry_.firstCommand + uint64_t{entry_.commandCount}] -
                                start[entry_.firstCommand]);
        bindings_ = std::make_unique<QccArgumentList::Binding[]>(binding_count_);
        lists_.resize(entry_.commandCount);
    }
    QccArgumentList& list = lists_[static_cast<size_t>(i)];
    // With totals of 0, 2, 6 and 9, a function made of commands 1 and 2 has 9 - 2 = 7 bindings,
    // and those of command 2 begin at 6 - 2 = 4.
    list.bindings_ = bindings_.get() + (start[index] - start[entry_.firstCommand]);
    list.command_ = command;
    // Binding uses both bindings_ and command_, so it comes after they are set.
    if (bind) list.BindVariables(*this);
    return &list;
}

// Puts the variable in front with the value 0, without looking for an existing one of the same
// name: the newer one hides the older. Variables are list nodes, so pointers to the others stay
// valid.
QccVariable* QccFunction::AddVariable(const std::string& name, int32_t level) {
    variables_.push_front({name, level, ScriptValue(0)});
    NewVariablesVersion();  // the new one hides older ones of its name
    // Tracks the highest level in use, so that TrimVariables can return at once when there is
    // nothing to drop.
    if (level > top_level_) top_level_ = level;
    // The new variable is by definition the newest of its name, so setting one slot is enough and
    // no rebuild is needed.
    if (names_) {
        const uint32_t slot = names_->Find(name);
        if (slot != QccNameIndex::kNoSlot) newest_[slot] = &variables_.front();
    }
    return &variables_.front();
}

// Variables are stored newest first, so the first match is the one that hides the others.
const QccVariable* QccFunction::FindVariable(std::string_view name) const {
    for (const QccVariable& variable : variables_)
        if (variable.name == name) return &variable;
    return nullptr;
}

QccVariable* QccFunction::FindVariable(std::string_view name) {
    // as_const selects the const overload; without it this function would call itself.
    return const_cast<QccVariable*>(std::as_const(*this).FindVariable(name));
}

// Drops the variables at `level` and above: a trim to 2 removes levels 2 and 3 and keeps 1, 0 and
// -1.
void QccFunction::TrimVariables(int32_t level) {
    // Variables of level -1 belong to the whole function and are never trimmed.
    if (level < 0 || top_level_ < level) return;
    top_level_ = level - 1;
    // A list still reading a variable about to go keeps its value instead.
    for (QccArgumentList& list : lists_) {
        // A list that was never built has no command and nothing bound.
        if (!list.command_) continue;
        for (uint16_t k : list.command_->references) {
            const QccArgumentList::Binding& binding = list.bindings_[k];
            if (binding.state == QccArgumentList::kLive && binding.variable->level >= level)
                list.Hold(k);
        }
    }
    // Runs after the holds above, which copy values out of the variables deleted here.
    if (variables_.remove_if([level](const QccVariable& v) { return v.level >= level; })) {
        NewVariablesVersion();  // no list may keep a dropped variable
        RebuildNewest();
    }
}

// The index should have all its names by now: newest_ is sized from it here, and a slot added
// later would lie beyond its end.
void QccFunction::IndexNames(std::shared_ptr<const QccNameIndex> names) {
    names_ = std::move(names);
    RebuildNewest();
}

void QccFunction::RebuildNewest() {
    // A name without a variable keeps a null pointer. Variables whose names are not in the index
    // get no slot and are found only by FindVariable.
    newest_.assign(names_ ? names_->size() : 0, nullptr);
    if (!names_) return;
    // Newest first: the first variable of a name is its answer.
    for (QccVariable& variable : variables_) {
        const uint32_t slot = names_->Find(variable.name);
        if (slot != QccNameIndex::kNoSlot && !newest_[slot]) newest_[slot] = &variable;
    }
}

// Adding a name again returns its existing slot. Slots count up from 0 in the order of adding, so
// they can index an array of size(), as newest_ is.
uint32_t QccNameIndex::Add(std::string_view name) {
    const uint32_t found = Find(name);
    if (found != kNoSlot) return found;
    // Each string has its own allocation, so its address does not change when names_ grows.
    names_.push_back(std::make_unique<std::string>(name));
    const uint32_t slot = static_cast<uint32_t>(names_.size() - 1);
    slots_.emplace(*names_.back(), slot);
    return slot;
}

uint32_t QccNameIndex::Find(std::string_view name) const {
    auto found = slots_.find(name);
    return found == slots_.end() ? kNoSlot : found->second;
}

// Makes every cached binding out of date by moving to a new version. Version 0 marks what is not
// bound, so it is skipped: when the counter wraps, all stamps are cleared and counting restarts at
// 1. Otherwise a stamp from long ago could match again and bring back a pointer to a removed
// variable.
void QccFunction::NewVariablesVersion() {
    if (++variables_version_ != 0) return;
    for (size_t k = 0; k < binding_count_; ++k) bindings_[k].version = 0;
    for (QccArgumentList& list : lists_) list.bound_version_ = 0;
    variables_version_ = 1;
}
