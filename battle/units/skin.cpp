// SKIN: definition records and their shared tables, the motion sequencer, leaning, and the
// cache of animation event times.
//
// Index: [SECTION] Records, [SECTION] Shared tables, [SECTION] Construction,
// [SECTION] Motions, [SECTION] Sequencer, [SECTION] Lean, [SECTION] Motion events
#include "battle/units/skin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "battle/stage/battle_tables.h"
#include "foundation/byte_order.h"
#include "foundation/disk_file.h"  // FreeFileBlock
#include "foundation/file_image.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/qdb.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"  // CompareNoCase
#include "sprite/billboard/billboard.h"

namespace {

// A part takes 40 bytes (count, flags and a 32-byte name), so the second starts at 44 and the
// carry-over names at 84; four of those end the record at 212.
constexpr uint32_t kPartOffset[2] = {4, 44};
constexpr uint32_t kCarryOverOffset = 84;
constexpr size_t kNameMax = 1023;
constexpr int32_t kTimedCount = 10;  // counts from here on are milliseconds

// An empty name or one that starts with '*' names no animation. In a part it means hold or pause,
// in the carry-over list it ends the list.
bool IsPlaceholder(std::string_view name) {
    return name.empty() || name.front() == '*';
}

// A name taken from data stays inside the data folder: relative, every component a plain
// name.
bool StaysInDataFolder(const std::string& name) {
    if (name.empty() || name.find(':') != std::string::npos) return false;
    if (name.front() == '\\' || name.front() == '/') return false;
    size_t start = 0;
    // The bound includes the size itself, so a trailing separator yields one more, empty component
    // and the name is refused: "a\" is split into "a" and "".
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// A dot counts only behind the last separator: "a.b\c" becomes "a.b\c.dat", while "x.bmp" becomes
// "x.dat".
std::string ReplaceExtension(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of("\\/");
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    return (dot != std::string::npos && dot >= base ? path.substr(0, dot) : path) + extension;
}

// The list holds plain pointers and owns nothing: the skins' references keep a table alive, and
// the table takes itself out when the last one goes. It must stay sorted by name without regard to
// case, because lookups are binary searches.
std::vector<SkinDefinitionTable*>& Tables() {
    static std::vector<SkinDefinitionTable*> tables;
    return tables;
}

}  // namespace

// [SECTION] Records

std::string_view SkinName(const char (&field)[32]) {
    // The view points into the record's own field, so it must not outlive the record.
    const void* nul = std::memchr(field, 0, sizeof field);
    return std::string_view(field, nul ? static_cast<const char*>(nul) - field : sizeof field);
}

void SetSkinName(char (&field)[32], std::string_view text) {
    std::memset(field, 0, sizeof field);
    // One byte less than the field is copied, so the zero fill leaves a closing NUL even after a
    // long text is cut.
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

SkinDefinition DecodeSkinDefinition(const uint8_t* bytes) {
    SkinDefinition r;
    r.id = static_cast<int32_t>(ReadLE32(bytes));
    for (int i = 0; i < 2; ++i) {
        const uint8_t* p = bytes + kPartOffset[i];
        r.part[i].count = static_cast<int32_t>(ReadLE32(p));
        r.part[i].flags = ReadLE32(p + 4);
        // The field is copied whole and may lack a NUL, which is why readers go through SkinName.
        std::memcpy(r.part[i].name, p + 8, 32);
    }
    for (int i = 0; i < 4; ++i) std::memcpy(r.carryOver[i], bytes + kCarryOverOffset + 32 * i, 32);
    return r;
}

void EncodeSkinDefinition(const SkinDefinition& r, uint8_t* bytes) {
    WriteLE32(bytes, static_cast<uint32_t>(r.id));
    for (int i = 0; i < 2; ++i) {
        uint8_t* p = bytes + kPartOffset[i];
        WriteLE32(p, static_cast<uint32_t>(r.part[i].count));
        WriteLE32(p + 4, r.part[i].flags);
        std::memcpy(p + 8, r.part[i].name, 32);
    }
    for (int i = 0; i < 4; ++i) std::memcpy(bytes + kCarryOverOffset + 32 * i, r.carryOver[i], 32);
}

bool ReadSkinDefinitions(const uint8_t* data, size_t size, std::vector<SkinDefinition>* out,
                         std::string* reason) {
    // Cleared before the checks, so a refused file leaves an empty list and not the records of an
    // earlier call.
    out->clear();
    if (!data || size < kScrambleHeaderSize) {
        *reason = "shorter than its header";
        return false;
    }
    if (std::memcmp(data, kQdbMagic, sizeof kQdbMagic) != 0) {
        *reason = "not a \"QDB2\" table";
        return false;
    }
    if (size - kScrambleHeaderSize > UINT32_MAX) {
        *reason = "too large";
        return false;
    }
    const auto payload_size = static_cast<uint32_t>(size - kScrambleHeaderSize);
    // Descrambling works in place, so it gets a copy and the caller's bytes stay as they were
    // stored.
    std::vector<uint8_t> payload(data + kScrambleHeaderSize, data + size);
    ScrambleDescriptor descriptor = ReadScrambleDescriptor(data + kScrambleDescriptorOffset);
    if (!DescrambleLoaded(descriptor, payload_size, payload.data(), nullptr)) {
        *reason = "invalid scramble mode " + std::to_string(descriptor.mode);
        return false;
    }
    // The division drops a partial record: a payload of 500 bytes gives 2 records and ignores the
    // last 76 bytes.
    const uint32_t count = payload_size / kSkinDefinitionSize;
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out->push_back(DecodeSkinDefinition(payload.data() + size_t{i} * kSkinDefinitionSize));
    return true;
}

// [SECTION] Shared tables

const SkinDefinition* SkinDefinitionTable::Find(int32_t id) const {
    // A linear search in file order, so the first of several records with the same id wins.
    for (const SkinDefinition& r : records)
        if (r.id == id) return &r;
    return nullptr;
}

const std::vector<SkinDefinitionTable*>& SharedSkinDefinitionTables() {
    return Tables();
}

namespace {

// The place of a name in the sorted list.
std::vector<SkinDefinitionTable*>::iterator LowerBound(const std::string& name) {
    // Serves both the lookup and the insertion, so its comparison has to agree with the equality
    // test in LoadDefinition; a different order would let one file be loaded twice.
    auto& tables = Tables();
    return std::lower_bound(tables.begin(), tables.end(), name,
                            [](const SkinDefinitionTable* t, const std::string& n) {
                                return platform::CompareNoCase(t->fileName, n) < 0;
                            });
}

// A table that leaves the list when its last skin lets it go.
class SharedTable : public SkinDefinitionTable {
  public:
    int32_t Release() override {
        if (--refCount >= 1) return refCount;
        auto& tables = Tables();
        // Must come before the delete, or the next search would read the name of a destroyed
        // table.
        tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
        delete this;
        return 0;
    }
};

}  // namespace

// [SECTION] Construction

SKIN::SKIN(BATTLESYSTEM* battle_in, SkinListener* listener, const char* name, std::ostream& errors)
    : BattleTask(battle_in), listener_(listener) {
    (void)errors;
    SetPhaseEnable(kPhaseNotify, true);
    SetPhaseEnable(kPhaseUpdate, true);
    std::string file(name ? name : "");
    if (file.size() > kNameMax) file.resize(kNameMax);
    // If the default file cannot be loaded either, the skin goes on without a table and PlayMotion
    // builds its records from the motion ids.
    if (!LoadDefinition(ReplaceExtension(file, ".dat"))) LoadDefinition(GetBtText(3));
}

SKIN::~SKIN() noexcept(false) {
    ReleaseTable();
}

void SKIN::ReleaseTable() {
    SafeRelease(table_);
}

bool SKIN::LoadDefinition(const std::string& name) {
    // The old table goes first, even when the same name is asked for again; if this skin was its
    // last holder, the file is read anew.
    ReleaseTable();
    if (name.empty()) return false;
    auto at = LowerBound(name);
    if (at != Tables().end() && platform::CompareNoCase((*at)->fileName, name) == 0) {
        table_ = *at;
        ++table_->refCount;
        return true;
    }
    // Checked only when the list has no match, since a name enters the list only after passing
    // here.
    if (!StaysInDataFolder(name)) {
        LogPrintf("SKIN::LoadDefinition: \"%s\" is not a name inside the data folder.",
                  name.c_str());
        return false;
    }
    const std::string path = GetFileName(PathKind::Data, name.c_str());
    if (!FileExists(path.c_str())) return false;
    uint32_t size = 0;
    uint8_t* block = LoadWholeFile(path.c_str(), &size);
    if (!block) return false;
    auto table = std::make_unique<SharedTable>();
    std::string reason;
    const bool read = ReadSkinDefinitions(block, size, &table->records, &reason);
    // Freed before the result is looked at, so success and failure both give the block back.
    FreeFileBlock(block);
    if (!read) {
        LogPrintf("QDB::load:%s", reason.c_str());
        LogPrintf("QDB::load:Error \"%s\" has not been loaded.", path.c_str());
        return false;
    }
    // A table without records counts as a failure, which sends the constructor on to the default
    // file. Until it is released below, the unique pointer destroys the table on every early
    // return.
    if (table->records.empty()) return false;
    // The name as asked for is kept, not the resolved path, because later lookups compare against
    // the former.
    table->fileName = name;
    // No reference is added here, unlike for a table found in the list: the skin takes over the
    // count the table was made with.
    table_ = table.release();
    Tables().insert(LowerBound(name), table_);
    return true;
}

// [SECTION] Motions

bool SKIN::PlayMotion(NamedId id, const SkinMotionParams* params) {
    const SkinMotionParams p =
        params ? *params : (id.Loops() ? kDefaultMotionParams : kPlayOnceMotionParams);
    if (id.id >= kNamedIdBasic && id.id <= kNamedIdDeadEnd && table_)
        if (const SkinDefinition* record = table_->Find(id.id)) return ApplyMotion(id, *record, p);
    SkinDefinition record;
    record.part[0].count = 1;
    record.part[0].flags = kSkinLean2;
    SetSkinName(record.part[0].name, id.ResolveOrEmpty());
    return ApplyMotion(id, record, p);
}

bool SKIN::QueueMotion(const std::vector<NamedId>& list, const SkinMotionParams* params) {
    if (list.empty()) {
        animation_ = SkinAnimation{};
        Refresh();
        return false;
    }
    bool started = false;
    for (const NamedId& id : list)
        if (PlayMotion(id, params)) {
            started = true;
            break;
        }
    // The wanted motion is reported even when a later one of the list had to stand in for it; the
    // definition and frames stay those of the motion that started.
    animation_.motion = list.front();
    return started;
}

bool SKIN::ApplyDefinition(const SkinDefinition& record, const SkinMotionParams* params) {
    // Without parameters this plays once even for a looping id, which PlayMotion would loop.
    return ApplyMotion(NamedId(record.id), record, params ? *params : kPlayOnceMotionParams);
}

// Turns the record's two parts into the frame list and starts its first frame. Counts 1 to 9
// repeat the animation, counts from 10 are milliseconds and -1 is endless: "jump" with count 2 and
// "land" with count 500 give jump, jump and then land for 0.5 seconds.
bool SKIN::ApplyMotion(const NamedId& motion, const SkinDefinition& record,
                       const SkinMotionParams& params) {
    // Read before anything is replaced, because a match in the carry-over list below puts the play
    // position back to it.
    const double remembered = GetTime();
    animation_ = SkinAnimation{};
    animation_.motion = motion;
    animation_.definition = record;
    animation_.params = params;
    std::vector<SkinFrame>& frames = animation_.frames;
    constexpr double kEndless = std::numeric_limits<double>::infinity();
    constexpr double kUntilEnd = std::numeric_limits<double>::quiet_NaN();
    for (const SkinDefinitionPart& part : record.part) {
        const int32_t count = part.count;
        if (count == 0) continue;
        const std::string_view name = SkinName(part.name);
        if (IsPlaceholder(name)) {
            // A part without a picture of its own holds or pauses what the sequence shows,
            // so it adds nothing to an empty one; -1 ends the parsing either way.
            if (count == -1) {
                if (!frames.empty()) frames.push_back({"", 0, kEndless});
                break;
            }
            if (count >= kTimedCount && !frames.empty()) frames.push_back({"", 0, count / 1000.0});
            continue;
        }
        // The three-frame bit wins when both are set.
        const int32_t range = (part.flags & kSkinLean3) ? 3 : (part.flags & kSkinLean2) ? 2 : 0;
        if (count == -1) {
            frames.push_back({std::string(name), range, kEndless});
            // Nothing can follow an endless frame, so a second part is not read.
            break;
        }
        if (count >= 1 && count < kTimedCount)
            frames.insert(frames.end(), static_cast<size_t>(count),
                          SkinFrame{std::string(name), range, kUntilEnd});
        else if (count >= kTimedCount)
            frames.push_back({std::string(name), range, count / 1000.0});
        // Other negative counts add nothing.
    }
    // A record that yields no frames still shows something: the animation named by the motion id,
    // run until its end, with one lean frame a side.
    if (frames.empty()) frames.push_back({NamedId(motion).ResolveOrEmpty(), 1, kUntilEnd});

    // From here on the frame list must not grow or be copied, since the current frame is a pointer
    // into it.
    const SkinFrame* first = &frames[0];
    // Stored ahead of StartFrame, so leanFrame() already answers for the new frame while it is
    // being started.
    lean_frame_ = SelectLeanFrame(first, false);
    if (!StartFrame(first, true)) {
        // After a failed start the frames, events and clocks are dropped, but motion, definition
        // and parameters stay readable. The skin is then idle, and motion_changes_ does not count
        // the attempt.
        SkinAnimation failed;
        failed.motion = animation_.motion;
        failed.definition = animation_.definition;
        failed.params = animation_.params;
        animation_ = std::move(failed);
        Refresh();
        return false;
    }
    animation_.current = first;
    Refresh();
    for (const auto& carried : record.carryOver) {
        const std::string_view name = SkinName(carried);
        if (IsPlaceholder(name)) break;
        if (platform::CompareNoCase(std::string_view(first->name), name) == 0) {
            SetTime(remembered);
            break;
        }
    }
    ++motion_changes_;
    return true;
}

// [SECTION] Sequencer

void SKIN::Refresh() {
    ApplyPlaying(true, true);
    ApplyVisibility();
}

bool SKIN::SetGroupA(bool on) {
    Task::SetGroupA(on);
    ApplyPlaying(true, true);
    return true;
}

bool SKIN::OnNotify(int32_t event, int32_t value) {
    // The notification's value is nonzero while paused, so 0 means playing.
    if (event == kNotifyPauseChanged) ApplyPlaying(true, value == 0);
    return true;
}

// Moves on by one run. Three frames with a loop count of 1 and a NaN limit take runCount to 1, 2
// and then 3, which wraps to 0, makes loopCount 1 and ends the motion. With a time limit, even an
// infinite one, the loops never end it and the first frame starts again.
void SKIN::Advance() {
    SkinAnimation& a = animation_;
    if (++a.runCount >= static_cast<int32_t>(a.frames.size())) {
        a.runCount = 0;
        ++a.loopCount;
        if (a.loopCount >= a.params.loopCount && std::isnan(a.params.timeLimit)) {
            a.current = nullptr;
            Refresh();
            // Called last, when the skin is already idle and refreshed, so a listener that starts
            // the next motion from here does not have it overwritten.
            if (listener_) listener_->OnSkinMotionEnded(this);
            return;
        }
    }
    const SkinFrame* next = &a.frames[static_cast<size_t>(a.runCount)];
    if (!StartFrame(next, true)) {
        // The listener is not told of a frame that fails to start; the error flag tells this stop
        // apart from a normal end.
        a.error = true;
        a.current = nullptr;
        Refresh();
        return;
    }
    a.current = next;
    // Set only after a successful start, so after a failure it still names the last frame that
    // played.
    a.frameIndex = a.runCount;
}

bool SKIN::OnUpdate(BattleStepRecord* step) {
    animate_ = step && step->groups[3] && groupA;
    SkinAnimation& a = animation_;
    const double dt = step ? step->step : 0;
    if (a.current) {
        // frameTime measures the current frame, eventClock is cut back by the time limit, and
        // totalTime runs on for the whole motion.
        a.frameTime += dt;
        a.eventClock += dt;
        a.totalTime += dt;
        const double duration = a.current->duration;
        // Endless frames have nothing to wait for, and a NaN duration ends through OnAnimationEnd,
        // not by the clock.
        if (!std::isnan(duration) && duration < std::numeric_limits<double>::infinity() &&
            duration <= a.frameTime) {
            // The overshoot goes to the next frame: a 0.5 second frame left at 0.52 starts its
            // successor with 0.02 on the clock. One update moves on by one frame at most, so a
            // long step is worked off over the following updates.
            a.frameTime -= duration;
            Advance();
            if (!a.current) return true;  // ended, or the next frame failed (refreshed)
        }
    }
    const double limit = a.params.timeLimit;
    if (!std::isnan(limit) && limit < std::numeric_limits<double>::infinity() &&
        limit <= a.eventClock) {
        a.eventClock -= limit;
        // Running into the time limit stops the motion without telling the listener;
        // OnSkinMotionEnded belongs to the loop count.
        a.current = nullptr;
    }
    Refresh();
    return true;
}

bool SKIN::OnAnimationEnd() {
    if (animation_.current) {
        // A run that ended by itself used up its frame's time: the next frame starts at 0
        // (else "land" after two runs of "jump" would lose the time both took).
        animation_.frameTime = 0;
        Advance();
        Refresh();
        return false;
    }
    // The sequence is already over, so the position goes to the end of the animation and playing
    // is switched off, which keeps the last picture up.
    SetTime(GetMotionLength() - 2.220446e-16);
    ApplyPlaying(false, false);
    return true;
}

// [SECTION] Lean

int32_t LeanIndex(int32_t range, float lean) {
    // With range 2, a lean of -0.6 gives -1.2, rounds to -1 and becomes 9; a lean of 0.25 gives
    // 0.5 and rounds up to 1. Ranges go up to 3, so the shifted negatives 7 to 9 never meet the
    // positive indexes.
    const double c = static_cast<double>(range) * lean;
    auto i = static_cast<int32_t>(std::round(c));  // half away from zero
    i = std::clamp(i, -range, range);
    return i < 0 ? i + 10 : i;
}

std::string LeanFrameName(std::string_view name, int32_t index) {
    std::string out(name);
    // "fly%d" with index 9 becomes "fly9"; a name without the mark comes back unchanged.
    const size_t at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(index));
    return out;
}

void SKIN::SetLean(float value) {
    value = std::clamp(value, -1.0f, 1.0f);
    // Compared after clamping, so going from 1.5 to 2 changes nothing.
    if (value == lean_) return;
    lean_ = value;
    SelectLeanFrame(nullptr, true);
}

int32_t SKIN::SelectLeanFrame(const SkinFrame* frame, bool apply) {
    const SkinFrame* of = frame ? frame : animation_.current;
    const int32_t index = LeanIndex(of ? of->leanRange : 0, lean_);
    // A lean that moves within one index costs no restart: at range 2, both 0.3 and 0.6 give index
    // 1.
    if (apply && index != lean_frame_) {
        lean_frame_ = index;
        const SkinFrame* current = animation_.current;
        if (current && current->leanRange != 0) {
            // Starting the frame again would lose the play position, so it is saved first and put
            // back afterwards.
            const double time = GetTime();
            StartFrame(current, true);
            SetTime(time);
            Refresh();
        }
    }
    return index;
}

// [SECTION] Creation

void ReportCreateException(const char* kind, const std::string& field, std::ostream& errors) {
    static constexpr char kOccurred[] = "The exception occurred. ";
    try {
        // Rethrows the exception being handled so that one function can sort it by type. It must
        // therefore be called from inside a catch block; with no exception in flight, the rethrow
        // ends the program.
        throw;
    } catch (std::ostream*) {
        // The constructor's own report is in the stream already.
    } catch (const std::bad_alloc& e) {
        errors << kind << kCreateError << kOccurred << "Memory allocation went wrong. " << field
               << QuotedCText(e.what(), true) << '\n';
    } catch (const std::exception& e) {
        errors << kind << kCreateError << kOccurred << field << QuotedCText(e.what(), true) << '\n';
    } catch (const std::string& text) {
        errors << kind << kCreateError << kOccurred << field << QuotedText(text, true) << '\n';
    } catch (const char* text) {
        errors << kind << kCreateError << kOccurred << field << QuotedCText(text, true) << '\n';
    } catch (...) {
        errors << kind << kCreateError << kOccurred << field << '\n';
    }
}

void ReportSkinCreateException(const char* kind, const char* name, std::ostream& errors) {
    ReportCreateException(kind, ErrorFieldCString(name, "Filename", true), errors);
}

const char* RequireSkinName(const char* name, const char* kind, std::ostream& errors) {
    if (!name) ThrowSkinError(kind, "NULL was specified as the parameter. ", "Filename", errors);
    return name;
}

void ThrowSkinError(const char* kind, const char* reason, const char* name, std::ostream& errors) {
    errors << kind << kCreateError << reason << ErrorFieldCString(name, nullptr, true) << '\n';
    // The stream's address is thrown only as a sign that the report is already written.
    // ReportCreateException catches that type and adds nothing, and the stream stays the caller's.
    throw &errors;
}

// [SECTION] Motion events

bool MotionEventCache::NoCase::operator()(const std::string& a, const std::string& b) const {
    // Equal up to case means the same key, so "Jump" and "jump" share one entry.
    return platform::CompareNoCase(a, b) < 0;
}

MotionEventCache& MotionEventCache::Instance() {
    static MotionEventCache cache;
    return cache;
}

SkinEventList& MotionEventCache::Entry(const std::string& file, const std::string& animation) {
    // Creates an empty list for a new key, which GetMotionEvents takes as not read yet. The
    // reference survives later insertions into the maps, but not Clear.
    return entries_[file][animation];
}

SkinEventList ReadSpriteEvents(Billboard* sprite) {
    SkinEventList events;
    if (!sprite) return events;
    if (const AnimeMarkerTable* markers = sprite->GetMarkerTimes())
        for (const auto& [kind, times] : *markers)
            for (double t : times) events.push_back({t, kind});
    // Added after the markers, so the stable sort keeps a marker that falls on the very end ahead
    // of the end event.
    events.push_back({sprite->GetLabelDuration(), kSkinEventEnd});
    std::stable_sort(events.begin(), events.end(),
                     [](const SkinEvent& a, const SkinEvent& b) { return a.time < b.time; });
    return events;
}

SkinEventList GetMotionEvents(const char* file, NamedId id) {
    if (!file || !*file) return {};
    const char* name = id.Resolve();
    if (!name) return {};
    SkinEventList& entry = MotionEventCache::Instance().Entry(file, name);
    if (!entry.empty()) return entry;
    if (Billboard* sprite = CreateBillboard(new Billboard, file, 0)) {
        if (sprite->SetAnime(name, kKeepFlags, 0)) entry = ReadSpriteEvents(sprite);
        Billboard::Release(sprite);
    }
    // The placeholder is also stored when the sprite could not be made or lacks the animation, so
    // later calls find a filled entry and do not open the file again.
    if (entry.empty()) entry.push_back({0, kSkinEventEnd});
    return entry;
}
