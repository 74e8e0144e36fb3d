/*
 * Converts the script machine's state to and from one block of bytes: a size, a magic, the
 * variable words, the global count, the operand stack, the thread list and the retry flag.
 * WriteScrm appends that block from the CScript singleton. ParseScrm checks the whole layout
 * without touching the machine, and both ReadScrmWords and SetData go through it before they use a
 * word. SetData restores less than is stored: the words and the retry flag come back, but stack
 * values are only stepped over, and the top thread's script is started again from its beginning.
 */
#include "shell/script/script_snapshot.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "foundation/byte_io.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "shell/script/script_machine.h"

namespace {

// Smallest records: a value with an empty text, a thread with an empty name.
constexpr size_t kMinValueRecord = 7;
// One terminator byte and a four-byte pc; a value adds up the same way to two tag bytes, four
// payload bytes and a terminator. The counts are divided against these sizes, so they must follow
// any change of the record layout.
constexpr size_t kMinThreadRecord = 5;

// Returns false so that a check can record its reason and fail in one statement; why may be null.
bool Refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

std::string Count(const char* what, uint32_t n) {
    return std::string(what) + " " + std::to_string(n);
}

}  // namespace

int32_t ScrmView::Word(uint32_t i) const {
    return static_cast<int32_t>(ReadLE32(words.data() + 4 * size_t{i}));
}

// The caller keeps first + count within word_count, as nothing is checked here. Offsets are
// widened to size_t before the multiplication by 4 so that they do not wrap in 32 bits.
void ScrmView::CopyWords(uint32_t first, uint32_t count, int32_t* out) const {
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (count == 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, words.data() + 4 * size_t{first}, 4 * size_t{count});
    } else {
        for (uint32_t i = 0; i < count; ++i) out[i] = Word(first + i);
    }
}

// On failure out keeps whatever was read up to the failing field, so callers use it only after
// true.
bool ParseScrm(std::span<const uint8_t> bytes, ScrmView* out, std::string* why) {
    *out = ScrmView{};
    if (bytes.size() < kScrmMinSize) return Refuse(why, "shorter than the fixed fields");
    const uint32_t size = ReadLE32(bytes.data());
    if (size < kScrmMinSize) return Refuse(why, Count("size", size));
    if (size > bytes.size()) return Refuse(why, Count("size", size) + " past the end of the data");
    // The reader ends at the declared size, so bytes may be longer than the snapshot, while the
    // end check below still demands that the fields fill that size exactly.
    ByteReader in(bytes.first(size));
    uint32_t magic = 0;
    in.Skip(4);
    in.U32(&magic);
    if (magic != kScrmMagic) return Refuse(why, "no SCRM magic");
    out->total_size = size;
    // Each count is held against the bytes left before anything is kept or allocated.
    if (!in.U32(&out->word_count) || out->word_count > in.remaining() / 4 ||
        !in.Bytes(size_t{out->word_count} * 4, &out->words))
        return Refuse(why, Count("word count", out->word_count) + " runs past the snapshot");
    if (!in.U32(&out->global_count)) return Refuse(why, "the global count is missing");
    if (out->global_count > out->word_count)
        return Refuse(why, Count("global count", out->global_count) + " exceeds " +
                               Count("word count", out->word_count));
    // With 20 bytes left at most 20 / 7 = 2 values can fit, so a depth of 3 is refused before the
    // loop starts.
    if (!in.U32(&out->stack_depth) || out->stack_depth > in.remaining() / kMinValueRecord)
        return Refuse(why, Count("stack depth", out->stack_depth) + " runs past the snapshot");
    for (uint32_t i = 0; i < out->stack_depth; ++i) {
        std::string_view text;
        if (!in.Skip(6) || !in.CString(&text))
            return Refuse(why, "stack value " + std::to_string(i) + " runs past the snapshot");
    }
    if (!in.U32(&out->thread_count) || out->thread_count > in.remaining() / kMinThreadRecord)
        return Refuse(why, Count("thread count", out->thread_count) + " runs past the snapshot");
    for (uint32_t i = 0; i < out->thread_count; ++i) {
        std::string_view name;
        if (!in.CString(&name) || !in.Skip(4))
            return Refuse(why, "thread " + std::to_string(i) + " runs past the snapshot");
        // Each pass overwrites the name, which leaves that of the last thread, the one that runs.
        out->top_file = name;
    }
    if (!in.U8(&out->retry)) return Refuse(why, "the retry flag is missing");
    if (!in.at_end())
        return Refuse(why, std::to_string(in.remaining()) + " bytes after the last field");
    return true;
}

bool WriteScrm(std::vector<uint8_t>& out) {
    CScript& machine = CScript::Instance();
    const size_t start = out.size();
    AppendU32(out, 0);
    AppendU32(out, kScrmMagic);
    const std::vector<int32_t>& words = machine.variables().words();
    AppendU32(out, static_cast<uint32_t>(words.size()));
    for (int32_t w : words) AppendU32(out, static_cast<uint32_t>(w));
    AppendU32(out, static_cast<uint32_t>(machine.global_data_image().size()));
    ScrValueStack& stack = machine.stack();
    AppendU32(out, stack.depth());
    for (uint32_t i = 0; i < stack.depth(); ++i) {
        const ScrValue& v = stack.Slot(i);
        out.push_back(static_cast<uint8_t>(v.cls));
        out.push_back(static_cast<uint8_t>(v.kind));
        AppendU32(out, v.payload);
        AppendCString(out, v.text);
    }
    const auto& threads = machine.threads();
    AppendU32(out, static_cast<uint32_t>(threads.size()));
    for (const auto& thread : threads) {
        // A thread without a module still gets a record, with an empty name, so the thread count
        // stays true.
        AppendCString(out, thread->module ? thread->module->file_name : std::string());
        AppendU32(out, thread->pc);
    }
    out.push_back(machine.retry() ? 1 : 0);
    if (out.size() > std::numeric_limits<uint32_t>::max()) {
        // Cuts off everything appended here, leaving the caller's earlier content as it was.
        out.resize(start);
        return false;
    }
    WriteLE32(out.data() + start, static_cast<uint32_t>(out.size()));
    return true;
}

// Leaves the machine alone. A snapshot without words gives false and an empty vector, just like a
// malformed one.
bool ReadScrmWords(std::span<const uint8_t> bytes, std::vector<int32_t>* words) {
    words->clear();
    ScrmView view;
    if (!ParseScrm(bytes, &view, nullptr) || view.word_count == 0) return false;
    words->resize(view.word_count);
    view.CopyWords(0, view.word_count, words->data());
    return true;
}

// The machine is cleared before the first check, so even a refused snapshot ends the running
// scripts.
bool SetData(std::span<const uint8_t> bytes) {
    CScript& machine = CScript::Instance();
    machine.ClearScript();
    if (bytes.size() < 4 || ReadLE32(bytes.data()) < kScrmMinSize ||
        ReadLE32(bytes.data()) > bytes.size()) {
        const uint32_t size =
            bytes.size() < 4 ? static_cast<uint32_t>(bytes.size()) : ReadLE32(bytes.data());
        LogPrintf("%s:%s: SetData: invalid arg. size(%d)", kScrTag, kScrError,
                  static_cast<int>(size));
        return false;
    }
    if (ReadLE32(bytes.data() + 4) != kScrmMagic) {
        LogPrintf("%s:%s: SetData: invalid header. (%08x)", kScrTag, kScrError,
                  ReadLE32(bytes.data() + 4));
        return false;
    }
    ScrmView view;
    std::string why;
    if (!ParseScrm(bytes, &view, &why)) {
        LogPrintf("%s:%s: SetData: invalid data. (%s)", kScrTag, kScrError, why.c_str());
        return false;
    }

    const uint32_t globals = static_cast<uint32_t>(machine.global_data_image().size());
    if (view.global_count != globals)
        LogPrintf("%s:%s: SetData: the number of global-data is different. (%d != %d)", kScrTag,
                  kScrWarning, static_cast<int>(globals), static_cast<int>(view.global_count));
    std::vector<int32_t>& words = machine.variables().words();
    words.resize(globals);
    // The shorter side decides: with 10 globals now and 8 saved, the first 8 are overwritten and
    // the last two keep the initial values ClearScript gave them.
    view.CopyWords(0, std::min(view.global_count, globals), words.data());

    if (view.thread_count > 0) {
        // The stored name is only a hint: the script is always the script folder's file of
        // that base name, never a path taken from the save.
        const std::string base = ScriptBaseName(view.top_file);
        const char* path = base.empty() ? "" : GetFileName(PathKind::Script, base.c_str());
        if (!*path || !machine.Load(path, nullptr)) {
            const std::string shown(view.top_file);
            LogPrintf("%s:%s: SetData: the script cannot be started. \"%s\"", kScrTag, kScrError,
                      shown.c_str());
            // The saved globals are already in the store at this point; clearing again puts the
            // initial values back.
            machine.ClearScript();
            return false;
        }
        ScrThread* thread = machine.top_thread();
        thread->pc = 0;
        // Load has appended the script's own local words behind the globals. With 10 globals and
        // 14 words there are 4 locals; a save of 11 words, 8 of them global, holds 3, so the
        // fourth keeps its value from the load. The subtraction cannot wrap, because ParseScrm
        // refuses a global count above the word count.
        if (words.size() > globals) {
            const uint32_t locals = static_cast<uint32_t>(words.size() - globals);
            const uint32_t saved = view.word_count - view.global_count;
            view.CopyWords(view.global_count, std::min(locals, saved), words.data() + globals);
            thread->local_base = globals;
            if (locals != saved)
                LogPrintf(
                    "%s:%s: SetData: the number of local-data is different. (%d != %d) \"%s\"",
                    kScrTag, kScrWarning, static_cast<int>(locals), static_cast<int>(saved),
                    machine.GetCurrentScriptName());
        }
    }
    // Set last because ClearScript resets the flag; any nonzero byte counts as set.
    machine.set_retry(view.retry != 0);
    return true;
}
