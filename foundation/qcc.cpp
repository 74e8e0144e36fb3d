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

#include "foundation/log.h"
#include "foundation/numeric_utils.h"

// [SECTION] Reading the file

namespace {

uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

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

constexpr uint32_t kSectionFields[] = {kFunctionTable, kCommandTable, kTypeWords, kValueWords,
                                       kStringPool};
constexpr const char* kSectionNames[] = {"function table", "command table", "type words",
                                         "value words", "string pool"};

QccFunctionEntry DecodeFunction(const uint8_t* p) {
    return {Load32(p), Load32(p + 4), Load32(p + 8)};
}

QccCommandEntry DecodeCommand(const uint8_t* p) {
    return {static_cast<int16_t>(Load16(p)), Load16(p + 2), Load32(p + 4)};
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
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

QCC::QCC(FileImage* image) : image_(image) {}

QCC::~QCC() {
    Unload();
}

void QCC::Forget() {
    header_ = functions_ = commands_ = types_ = values_ = nullptr;
    pool_ = nullptr;
    function_count_ = command_count_ = 0;
    type_word_count_ = value_word_count_ = pool_size_ = 0;
    cache_ = {};
    ++generation_;
}

void QCC::Unload() {
    Forget();
    image_.reset();
}

bool QCC::Check(std::string* reason) {
    uint8_t* data = image_->data();
    const uint64_t size = image_->size();
    if (size < kQccHeaderSize) {
        *reason = "the file is shorter than its 52-byte header";
        return false;
    }
    if (std::memcmp(data, kQccMagic, sizeof kQccMagic) != 0) {
        *reason = "the file does not begin with \"QCC \"";
        return false;
    }
    if (!DescrambleLoadedBlock(data, static_cast<uint32_t>(size))) {
        *reason = "the scramble mode is not 0, 1 or 2";
        return false;
    }
    if (Load32(data + kFormatWord) != 0) {
        *reason = Format("the format word is %" PRIu32 ", not 0", Load32(data + kFormatWord));
        return false;
    }
    // Sections run to the next higher section offset or to the end of the file.
    uint64_t offsets[5], extents[5];
    for (int s = 0; s < 5; ++s) {
        offsets[s] = Load32(data + kSectionFields[s]);
        if (offsets[s] < kQccHeaderSize || offsets[s] > size) {
            *reason = Format("the %s at offset %" PRIu64 " lies outside the file of %" PRIu64
                             " bytes after the header",
                             kSectionNames[s], offsets[s], size);
            return false;
        }
    }
    for (int s = 0; s < 5; ++s) {
        uint64_t end = size;
        for (int t = 0; t < 5; ++t)
            if (offsets[t] > offsets[s] && offsets[t] < end) end = offsets[t];
        extents[s] = end - offsets[s];
    }
    const uint64_t function_count = Load32(data + kFunctionCount);
    const uint64_t command_count = Load32(data + kCommandCount);
    if (function_count * kQccFunctionEntrySize > extents[0]) {
        *reason = Format("%" PRIu64 " functions do not fit in the %" PRIu64
                         " bytes of the function table",
                         function_count, extents[0]);
        return false;
    }
    if (command_count * kQccCommandEntrySize > extents[1]) {
        *reason =
            Format("%" PRIu64 " commands do not fit in the %" PRIu64 " bytes of the command table",
                   command_count, extents[1]);
        return false;
    }
    const uint8_t* functions = data + offsets[0];
    const uint8_t* commands = data + offsets[1];
    const uint8_t* types = data + offsets[2];
    const char* pool = reinterpret_cast<const char*>(data + offsets[4]);
    const uint64_t type_words = extents[2] / 4, value_words = extents[3] / 4;
    // A text at offset o ends inside the pool exactly when a NUL follows at or after o.
    uint64_t text_limit = 0;  // offsets below it are terminated texts
    for (uint64_t i = extents[4]; i > 0; --i) {
        if (pool[i - 1] == '\0') {
            text_limit = i;
            break;
        }
    }
    for (uint64_t f = 0; f < function_count; ++f) {
        const QccFunctionEntry e = DecodeFunction(functions + f * kQccFunctionEntrySize);
        if (e.nameOffset >= text_limit) {
            *reason = Format("the name of function %" PRIu64 " at offset %" PRIu32
                             " does not end inside the %" PRIu64 "-byte string pool",
                             f, e.nameOffset, extents[4]);
            return false;
        }
        if (static_cast<uint64_t>(e.firstCommand) + e.commandCount > command_count) {
            *reason =
                Format("function \"%.64s\" runs over commands %" PRIu32 "..%" PRIu64 " of %" PRIu64,
                       pool + e.nameOffset, e.firstCommand,
                       static_cast<uint64_t>(e.firstCommand) + e.commandCount, command_count);
            return false;
        }
    }
    for (uint64_t c = 0; c < command_count; ++c) {
        const QccCommandEntry e = DecodeCommand(commands + c * kQccCommandEntrySize);
        const uint64_t end = static_cast<uint64_t>(e.firstArgument) + e.argumentCount;
        if (end > value_words || (e.argumentCount && (end - 1) / kQccTypesPerWord >= type_words)) {
            *reason = Format("command %" PRIu64 " reads arguments %" PRIu32 "..%" PRIu64
                             " beyond the %" PRIu64 " value words and %" PRIu64 " type words",
                             c, e.firstArgument, end, value_words, type_words);
            return false;
        }
        for (uint64_t k = e.firstArgument; k < end; ++k) {
            const uint32_t type =
                Load32(types + 4 * (k / kQccTypesPerWord)) >> (3 * (k % kQccTypesPerWord)) & 7;
            if (type != kQccArgString) continue;
            const uint32_t offset = Load32(data + offsets[3] + 4 * k);
            if (offset >= text_limit) {
                *reason = Format("argument %" PRIu64 " of command %" PRIu64
                                 " names a text at offset %" PRIu32
                                 " that does not end inside the %" PRIu64 "-byte string pool",
                                 k, c, offset, extents[4]);
                return false;
            }
        }
    }
    header_ = data;
    functions_ = functions;
    commands_ = commands;
    types_ = types;
    values_ = data + offsets[3];
    pool_ = pool;
    function_count_ = static_cast<uint32_t>(function_count);
    command_count_ = static_cast<uint32_t>(command_count);
    type_word_count_ = type_words;
    value_word_count_ = value_words;
    pool_size_ = extents[4];
    return true;
}

bool QCC::load() {
    if (!image_ || image_->loadAttempted()) return header_ != nullptr;
    std::string reason;
    if (image_->EnsureLoaded()) {
        if (Check(&reason)) {
            cache_ = {};
            if (OnLoaded()) return true;
            reason = "the script refused the file";
        }
    } else {
        reason = "the file cannot be read";
    }
    Forget();
    LogLineSafe(("QCC::load: \"" + std::string(image_->Name()) + "\": " + reason).c_str());
    LogLineSafe(
        ("QCC::load:Error \"" + std::string(image_->Name()) + "\" has not been loaded.").c_str());
    return false;
}

QccFunctionEntry QCC::Function(uint32_t index) const {
    if (!functions_ || index >= function_count_) return {};
    return DecodeFunction(functions_ + static_cast<size_t>(index) * kQccFunctionEntrySize);
}

const char* QCC::FunctionName(const QccFunctionEntry& entry) const {
    return pool_ && entry.nameOffset < pool_size_ ? pool_ + entry.nameOffset : "";
}

bool QCC::Command(uint64_t index, QccCommandEntry* command) const {
    if (!commands_ || index >= command_count_) return false;
    *command = DecodeCommand(commands_ + index * kQccCommandEntrySize);
    return true;
}

// [SECTION] Function search

QccFunction QCC::FindFunction(const char* name) {
    if (!load() || !functions_ || !pool_ || !name) return {};
    if (cache_[0].used && cache_[0].name == name) return QccFunction(this, cache_[0].entry);
    if (cache_[1].used && cache_[1].name == name) {
        std::swap(cache_[0], cache_[1]);
        return QccFunction(this, cache_[0].entry);
    }
    for (uint32_t f = 0; f < function_count_; ++f) {
        const QccFunctionEntry entry = Function(f);
        if (std::strcmp(FunctionName(entry), name) != 0) continue;
        cache_[1] = std::move(cache_[0]);
        cache_[0] = {name, entry, true};
        return QccFunction(this, entry);
    }
    return {};
}

// [SECTION] Argument lists

bool QCC::BuildArguments(const QccCommandEntry& command, std::vector<QccArgument>* arguments,
                         bool* has_references) const {
    if (!values_ || !types_) return false;
    arguments->clear();
    arguments->resize(command.argumentCount);
    *has_references = false;
    // Ranges and text offsets were checked at load.
    for (uint32_t n = 0; n < command.argumentCount; ++n) {
        const uint64_t k = static_cast<uint64_t>(command.firstArgument) + n;
        const uint32_t type =
            Load32(types_ + 4 * (k / kQccTypesPerWord)) >> (3 * (k % kQccTypesPerWord)) & 7;
        const uint32_t word = Load32(values_ + 4 * k);
        QccArgument& argument = (*arguments)[n];
        if (type == kQccArgInt) {
            argument.value = static_cast<int32_t>(word);
        } else if (type == kQccArgFloat) {
            argument.value = std::bit_cast<float>(word);
        } else if (type == kQccArgString) {
            const char* text = pool_ + word;
            if (IsFloatText(text, true)) {
                argument.value = static_cast<float>(ParseFloat(text, false));
            } else if (IsIntegerText(text, true)) {
                argument.value = static_cast<int32_t>(ParseInteger(text, false));
            } else if (text[0] == '@') {
                argument.reference = text;
                argument.unbound = true;
                argument.value.Assign(text, true);
                *has_references = true;
            } else {
                argument.value = text;
            }
        } else {
            argument.value = 0;
        }
    }
    return true;
}

namespace {

const ScriptValue& EmptyValue() {
    static const ScriptValue empty("");
    return empty;
}

}  // namespace

const ScriptValue* QccArgumentList::FindValue(int32_t i, const ScriptValue* fallback) const {
    if (i < 0 || static_cast<size_t>(i) >= arguments_.size()) return fallback;
    return &arguments_[i].value;
}

const ScriptValue& QccArgumentList::GetValue(int32_t i) const {
    return *FindValue(i, &EmptyValue());
}

int32_t QccArgumentList::GetInt(int32_t i, int32_t fallback) const {
    const ScriptValue* value = FindValue(i, nullptr);
    return value ? value->AsInt() : fallback;
}

float QccArgumentList::GetFloat(int32_t i, float fallback) const {
    const ScriptValue* value = FindValue(i, nullptr);
    return value ? value->AsFloat() : fallback;
}

const char* QccArgumentList::GetString(int32_t i, const char* fallback) const {
    const ScriptValue* value = FindValue(i, nullptr);
    if (value) return value->ToText().c_str();
    return fallback ? fallback : "";
}

std::string QccArgumentList::GetStdString(int32_t i, const char* fallback) const {
    return GetString(i, fallback);
}

void QccArgumentList::BindVariables(const QccFunction& variables) {
    if (!has_references_) return;
    for (QccArgument& argument : arguments_) {
        if (argument.reference.empty()) continue;
        const QccVariable* variable =
            variables.FindVariable(std::string_view(argument.reference).substr(1));
        if (variable) {
            argument.unbound = false;
            argument.value = variable->value;
            continue;
        }
        LogPrintf("QCC::Error. undeclared variable %s", argument.reference.c_str());
        if (!argument.unbound) {
            argument.unbound = true;
            argument.value.Assign(argument.reference, true);
        }
    }
}

// [SECTION] Cursors and variables

QccFunction::QccFunction(const QCC* qcc, const QccFunctionEntry& entry)
    : qcc_(qcc), generation_(qcc->generation()), entry_(entry), has_function_(true) {}

QccFunction::QccFunction(const QccFunction& other)
    : qcc_(other.qcc_),
      generation_(other.generation_),
      entry_(other.entry_),
      has_function_(other.has_function_),
      variables_(other.variables_) {}

QccFunction& QccFunction::operator=(const QccFunction& other) {
    if (this == &other) return *this;
    qcc_ = other.qcc_;
    generation_ = other.generation_;
    entry_ = other.entry_;
    has_function_ = other.has_function_;
    variables_ = other.variables_;
    top_level_ = -1;
    lists_.clear();
    return *this;
}

QccFunction::~QccFunction() = default;

QccArgumentList* QccFunction::GetArguments(int32_t i, bool trim_first, bool bind) {
    if (trim_first) TrimVariables(i);
    if (!has_function_ || i < 0 || static_cast<uint32_t>(i) >= entry_.commandCount) return nullptr;
    auto found = lists_.find(i);
    if (found == lists_.end()) {
        if (!qcc_ || qcc_->generation() != generation_) return nullptr;
        auto list = std::make_unique<QccArgumentList>();
        if (!qcc_->Command(static_cast<uint64_t>(entry_.firstCommand) + static_cast<uint32_t>(i),
                           &list->command_) ||
            !qcc_->BuildArguments(list->command_, &list->arguments_, &list->has_references_))
            return nullptr;
        found = lists_.emplace(i, std::move(list)).first;
    }
    if (bind) found->second->BindVariables(*this);
    return found->second.get();
}

QccVariable* QccFunction::AddVariable(const std::string& name, int32_t level) {
    variables_.push_front({name, level, ScriptValue(0)});
    if (level > top_level_) top_level_ = level;
    return &variables_.front();
}

const QccVariable* QccFunction::FindVariable(std::string_view name) const {
    for (const QccVariable& variable : variables_)
        if (variable.name == name) return &variable;
    return nullptr;
}

QccVariable* QccFunction::FindVariable(std::string_view name) {
    return const_cast<QccVariable*>(std::as_const(*this).FindVariable(name));
}

void QccFunction::TrimVariables(int32_t level) {
    // Variables of level -1 belong to the whole function and are never trimmed.
    if (level < 0 || top_level_ < level) return;
    top_level_ = level - 1;
    std::erase_if(variables_, [level](const QccVariable& v) { return v.level >= level; });
}
