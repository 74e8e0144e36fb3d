// The AnimePlayer: entering steps and their cues, the walk through a label's steps with the
// one-page-change-a-frame rule, the label end with its loop rules, seeking, the move and
// rotate tracks, draw submission, and the share handles with their picture overrides.
//
// Sections: share handles; tracks; construction; guards; steps; label end; seeking and
// starting; advancing; drawing.
#include "sprite/billboard/anime_player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "platform/system/system.h"
#include "platform/text/text.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/billboard_core.h"
#include "sprite/billboard/share.h"
#include "sprite/billboard/sprite_renderer.h"
#include "sprite/texture/texture_manager.h"

using namespace platform;

// [SECTION] Share handles

namespace {

// The null test must come first, since a string_view cannot be built from a null pointer. A null
// name matches nothing.
bool SameName(const std::string& a, const char* b) {
    return b && CompareNoCase(std::string_view(a), std::string_view(b)) == 0;
}

}  // namespace

// Takes a reference of its own, which the destructor gives back. A null share is allowed and
// leaves the handle without pictures.
ShareHandle::ShareHandle(Share* s) : share(s) {
    if (share) ++share->refCount;
}

ShareHandle::~ShareHandle() {
    RestoreAll();
    ReleaseShare(share);
}

// An empty overrides list means that the share's own pictures apply. Once it is filled it replaces
// them completely: a null slot then means no picture, with no fall back to the share.
ManagedTexture* ShareHandle::TextureOf(int32_t graph) const {
    if (overrides.empty()) return share ? share->GetGraphTexture(graph) : nullptr;
    return graph >= 0 && static_cast<size_t>(graph) < overrides.size()
               ? overrides[static_cast<size_t>(graph)]
               : nullptr;
}

// Puts another picture in place of one graph for this handle alone, leaving the share untouched. A
// null image_name empties the slot and counts as success.
bool ShareHandle::SetImage(int32_t graph, const char* image_name) {
    if (!share || graph < 0 || static_cast<size_t>(graph) >= share->graphs.size()) return false;
    // The first change copies the whole list, with one more reference for each texture, because
    // TextureOf stops asking the share as soon as the list is not empty.
    if (overrides.empty()) {
        for (const ShareGraph& g : share->graphs) {
            if (g.texture) ++g.texture->refCount;
            overrides.push_back(g.texture);
        }
    }
    ManagedTexture*& slot = overrides[static_cast<size_t>(graph)];
    // The picture is already in place, so it is neither released nor acquired again.
    if (slot && image_name && SameName(slot->request.name, image_name)) return true;
    ReleaseManagedTexture(slot);
    if (!image_name) return true;
    TextureRequest request;
    // Everything but the name is taken from the share's own texture for this graph, so the new
    // picture is requested with the same settings. An earlier override has no influence on them.
    if (const ManagedTexture* own = share->graphs[static_cast<size_t>(graph)].texture)
        request = own->request;
    request.name = image_name;
    slot = GetTextureManager()->Acquire(request);
    // After a failed request the slot stays null and the graph has no picture. The former one is
    // already released and does not come back by itself.
    return slot != nullptr;
}

int32_t ShareHandle::FindOverride(const char* image_name) const {
    for (size_t i = 0; i < overrides.size(); ++i)
        if (overrides[i] && SameName(overrides[i]->request.name, image_name))
            return static_cast<int32_t>(i);
    return -1;
}

bool ShareHandle::ReplaceGraph(const char* graph_name, const char* image_name) {
    return share && SetImage(share->FindGraph(graph_name), image_name);
}

// Looks for the picture among the overrides first, so one that was already replaced is found under
// its present name. Only then is the share asked. If neither knows it, the negative index makes
// SetImage return false.
bool ShareHandle::ReplaceImageAt(const char* old_image, const char* new_image) {
    int32_t graph = FindOverride(old_image);
    if (graph < 0 && share) graph = share->FindGraph(old_image);
    return SetImage(graph, new_image);
}

// Returns false when nothing has been overridden yet, as there is nothing to put back.
bool ShareHandle::RestoreGraph(int32_t graph) {
    if (overrides.empty() || graph < 0 || static_cast<size_t>(graph) >= overrides.size())
        return false;
    ManagedTexture*& slot = overrides[static_cast<size_t>(graph)];
    ReleaseManagedTexture(slot);
    // The slot gets its own reference to the share's texture, like the copies made in SetImage, so
    // each slot can be released in the same way.
    slot = share->graphs[static_cast<size_t>(graph)].texture;
    if (slot) ++slot->refCount;
    return true;
}

bool ShareHandle::RestoreGraphNamed(const char* graph_name) {
    return share && RestoreGraph(share->FindGraph(graph_name));
}

bool ShareHandle::RestoreImageAt(const char* image_name) {
    int32_t graph = FindOverride(image_name);
    if (graph < 0 && share) graph = share->FindGraph(image_name);
    return RestoreGraph(graph);
}

// Clearing the list is what switches TextureOf back to the share's pictures.
bool ShareHandle::RestoreAll() {
    for (ManagedTexture*& t : overrides) ReleaseManagedTexture(t);
    overrides.clear();
    return true;
}

// [SECTION] Tracks

AnimationTrack::AnimationTrack(Billboard* sprite, const float d[3], double start_time,
                               double end_time)
    : owner(sprite), start(start_time), end(end_time), delta{d[0], d[1], d[2]} {}

// Returns true once the track is finished and may be destroyed. Times are those of the label, not
// of the track; dt serves only to tell whether any time has passed.
bool AnimationTrack::Step(double dt, double label_time, double label_duration) {
    if (dt <= 0) return false;
    if (firstStep) {
        firstStep = false;
        running = true;
        // NaN marks a track that was queued behind another one. It starts at the label time of its
        // first step, and its duration can be worked out only after that.
        if (std::isnan(start)) start = label_time;
        duration = end - start;
        lastApplied = start;
    }
    if (!running) return true;
    // Still waiting for its start. The track keeps the running place meanwhile, so those queued
    // behind it wait too.
    if (label_time < start) return false;
    // The end of the label also ends the track. In both cases the time is set to the track's own
    // end, so the whole change is made even if the label is shorter.
    if (label_time >= end || label_time >= label_duration) {
        SetTime(end);
        running = false;
        return true;
    }
    SetTime(label_time);
    return false;
}

// Applies just the part since the last call, so that other changes to the sprite in between are
// kept. With start 0, end 10 and a change of 50, time 4 adds 0.4 of it (20) and time 10 the
// remaining 0.6 (30).
void AnimationTrack::SetTime(double time) {
    double fraction = 0;
    if (duration > 0) {
        fraction = (time - lastApplied) / duration;
    } else {
        // A track of no length makes its whole change once.
        if (whole) return;
        fraction = 1;
        whole = true;
    }
    ApplyFraction(fraction);
    lastApplied = time;
}

// Applies what is left of the change at once. Clearing running makes a second call do nothing.
void AnimationTrack::Finish() {
    if (!running) return;
    SetTime(end);
    running = false;
}

// Adds a share of the move to the present position. In 3D the direction is first turned by the
// sprite's yaw matrix. Yaw, scale and mirroring are read anew for each part, so a change halfway
// affects only the rest of the move.
void MoveTrack::ApplyFraction(double fraction) {
    if (fraction == 0) return;
    Billboard& s = *owner;
    double d[3] = {delta[0], delta[1], delta[2]};
    if (s.Is3D()) {
        const Vec3 turned = Vec3TransformNormal(
            Vec3{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])},
            s.yawMatrix);
        d[0] = turned.x;
        d[1] = turned.y;
        d[2] = turned.z;
    }
    const auto& p = s.transform.position;
    const double scale = s.transform.scale.uniform;
    const float moved[3] = {static_cast<float>(p.x + d[0] * mirror[0] * scale * fraction),
                            static_cast<float>(p.y + d[1] * mirror[1] * scale * fraction),
                            static_cast<float>(p.z + d[2] * mirror[2] * scale * fraction)};
    // While this is set RefreshMirror leaves the track alone, so a call that comes back from the
    // position setters cannot alter the mirror signs in the middle of a move.
    busy = true;
    if (s.Is3D())
        s.SetWorldPosition(moved);
    else
        s.SetScreenPosition(moved);
    busy = false;
}

// Adds to the present angles. Unlike a move, the change is not affected by scale or mirroring.
void RotateTrack::ApplyFraction(double fraction) {
    if (fraction == 0) return;
    const auto& r = owner->transform.rotation;
    const float angles[3] = {static_cast<float>(r.x + delta[0] * fraction),
                             static_cast<float>(r.y + delta[1] * fraction),
                             static_cast<float>(r.z + delta[2] * fraction)};
    owner->SetRotation(angles);
}

namespace {

// Finishes the track before destroying it, so the sprite lands where the track would have taken
// it. Exceptions stop here because this also runs from the destructor of AnimePlayer, where one
// that escaped would end the program.
void DestroyTrack(std::unique_ptr<AnimationTrack>& track) {
    try {
        if (track) track->Finish();
        track.reset();
    } catch (...) {
        const char* text = CurrentExceptionText();
        DebugOutput((std::string("destroying exception ! ") + (text ? text : "") + "\r\n").c_str());
        // Gives up the pointer, so that the unique_ptr does not try to destroy the same object
        // again.
        track.release();
    }
}

}  // namespace

// Only the running track is brought to its end. Queued ones are discarded without making their
// change.
void TrackQueue::Drop() {
    DestroyTrack(running);
    queued.clear();
}

// [SECTION] Construction

AnimePlayer::AnimePlayer(BillboardCore* c, Share* s)
    : core(c), share(s), updateStamp(c ? c->UpdateStamp() : 0) {
    // The player holds one reference itself and the first handle takes another. The first handle
    // belongs to the player's own share, and other methods rely on it being at index 0.
    if (share) ++share->refCount;
    handles.push_back(std::make_unique<ShareHandle>(share));
}

AnimePlayer::~AnimePlayer() {
    while (!handles.empty()) handles.pop_back();
    ReleaseShare(share);
    // Dropping a running track still moves or turns its sprite through Finish, so the sprite must
    // be valid at this point.
    moves.Drop();
    rotations.Drop();
}

// Copies the set of shares and nothing else: the new player has no label, no running tracks and no
// picture overrides. The loop starts at 1 because the constructor has already made the handle for
// the player's own share.
std::unique_ptr<AnimePlayer> AnimePlayer::Copy() const {
    auto copy = std::make_unique<AnimePlayer>(core, share);
    for (size_t i = 1; i < handles.size(); ++i) {
        copy->AddHandle(handles[i]->share);
        if (handles[i]->share) handles[i]->share->ReadDirectives();
    }
    return copy;
}

ShareHandle* AnimePlayer::HandleOf(const Share* s) const {
    for (const auto& h : handles)
        if (h->share == s) return h.get();
    return nullptr;
}

// Holds each share at most once; null and repeated shares are refused.
bool AnimePlayer::AddHandle(Share* s) {
    if (!s || HandleOf(s)) return false;
    handles.push_back(std::make_unique<ShareHandle>(s));
    return true;
}

// The player's own share cannot be removed, which keeps its handle at index 0.
bool AnimePlayer::RemoveHandle(Share* s) {
    if (!s || s == share) return false;
    for (auto it = handles.begin(); it != handles.end(); ++it)
        if ((*it)->share == s) {
            handles.erase(it);
            return true;
        }
    return false;
}

// Removes the added shares and, by making the first handle anew, its picture overrides as well.
void AnimePlayer::ResetHandles() {
    while (!handles.empty()) handles.pop_back();
    handles.push_back(std::make_unique<ShareHandle>(share));
}

// [SECTION] Guards

namespace {

// Watches the core's sprite list across a callback: the sprite survived when the list did not
// change, or when it is still listed as the same sprite.
class Survival {
  public:
    // Must be created before the callback runs, while the sprite can still be read.
    explicit Survival(Billboard* sprite)
        : core_(sprite->core),
          sprite_(sprite),
          serial_(sprite->serial()),
          changes_(sprite->core->ListChanges()) {}
    bool ListUnchanged() const { return core_->ListChanges() == changes_; }
    bool Alive() const {
        // The sprite is read only after the list confirms that it is still there. The serial tells
        // it from a new sprite created at the same address.
        return ListUnchanged() || (core_->IsListed(sprite_) && sprite_->serial() == serial_);
    }

  private:
    BillboardCore* core_;
    Billboard* sprite_;
    uint64_t serial_;
    int32_t changes_;
};

}  // namespace

bool AnimePlayer::PageChangeAllowed() const {
    return owner->state & kStatePageChange;
}

void AnimePlayer::SetPageChangeAllowed(bool allowed) {
    owner->state = static_cast<uint8_t>(allowed ? owner->state | kStatePageChange
                                                : owner->state & ~kStatePageChange);
}

// Null without a label or a script, which callers treat as having no steps. The result belongs to
// the current label and must be fetched again after a label change.
const std::vector<AnimeStep>* AnimePlayer::Steps() {
    if (!label || !label->script) return nullptr;
    return &CompileAnimeScript(*label->script, nullptr);
}

void AnimePlayer::DropTracks() {
    moves.Drop();
    rotations.Drop();
}

// The cast is valid because EnterStep puts nothing but MoveTracks into moves. A 3D sprite is
// passed over and keeps the signs it has.
void AnimePlayer::RefreshMirror() {
    auto* track = static_cast<MoveTrack*>(moves.running.get());
    if (!track || !owner || owner->Is3D() || track->busy) return;
    track->mirror[0] = owner->flags & kFlagMirrorX ? -1.0f : 1.0f;
    track->mirror[1] = owner->flags & kFlagMirrorY ? -1.0f : 1.0f;
    track->mirror[2] = 1.0f;
}

// Runs at most one track of each kind at a time. When one finishes, the next in the queue is taken
// up on the following call, not in this one.
void AnimePlayer::RunTracks(double dt) {
    if (!moves.running && !moves.queued.empty()) {
        moves.running = std::move(moves.queued.front());
        moves.queued.pop_front();
        // A queued move takes its signs from the sprite's flags when its turn comes, not from
        // those in force when it was queued.
        RefreshMirror();
    }
    if (moves.running && moves.running->Step(dt, labelTime, labelDuration)) moves.running.reset();
    if (!rotations.running && !rotations.queued.empty()) {
        rotations.running = std::move(rotations.queued.front());
        rotations.queued.pop_front();
    }
    if (rotations.running && rotations.running->Step(dt, labelTime, labelDuration))
        rotations.running.reset();
}

// [SECTION] Steps

AnimePlayer::Result AnimePlayer::EnterStep(int32_t index, bool apply_tracks, double dt) {
    // Entering the step that is already current repeats none of its cues and just runs the tracks
    // if asked. LabelEnd uses this.
    if (index != step) {
        const std::vector<AnimeStep>* steps = Steps();
        if (index < 0 || !steps || static_cast<size_t>(index) >= steps->size()) {
            // With no such step the page shown last stays as it is.
            step = -1;
        } else {
            step = index;
            const AnimeStep& s = (*steps)[static_cast<size_t>(index)];
            // A step may name a page that the share does not have. It then shows none and gets the
            // default duration.
            if (s.page >= 0 && static_cast<size_t>(s.page) < share->pages.size()) {
                pageIndex = s.page;
                pageDuration = s.duration;
                page = &share->pages[static_cast<size_t>(s.page)];
            } else {
                pageIndex = -1;
                pageDuration = kAnimeDefaultSpeed;
                page = nullptr;
            }
            bool first_move = true, first_rotation = true;
            AnimeScript& script = *label->script;
            for (size_t c = 0; c < s.cues.size(); ++c) {
                const AnimeCue cue = s.cues[c];  // a callback may end this label
                Billboard* sprite = owner;
                switch (cue.kind) {
                    case kAnimeCueMarker: {
                        if (sprite->state & kStateEventsSuppressed) break;
                        // Both the event and the callback can delete the sprite, so it is checked
                        // after each of them. On kGone callers must not touch the sprite or this
                        // player again.
                        const Survival watch(sprite);
                        sprite->OnEvent(cue.index);
                        if (!watch.Alive()) return Result::kGone;
                        if (sprite->markerCallback.function) {
                            sprite->markerCallback.function(sprite, cue.index,
                                                            sprite->markerCallback.user);
                            if (!watch.Alive()) return Result::kGone;
                        }
                        // A callback that started another label ends this step's cues.
                        if (step != index || !label || &script != label->script.get())
                            return Result::kTrue;
                        break;
                    }
                    case kAnimeCueSound: {
                        if (sprite->state & kStateSoundsSuppressed || sprite->flags & kFlagMuted)
                            break;
                        if (cue.index < 0 ||
                            static_cast<size_t>(cue.index) >= script.strings.size())
                            break;
                        const std::string& name = script.strings[static_cast<size_t>(cue.index)];
                        if (name.empty()) break;  // "()" names nothing
                        if (sprite->sound3D && sprite->Is3D()) {
                            // The position is taken when the sound starts.
                            const Vec3 p = sprite->WorldPosition();
                            sprite->sound3D->position = {p.x, p.y, p.z};
                        }
                        core->PlaySound(name.c_str(), sprite->sound3D.get(), nullptr);
                        break;
                    }
                    case kAnimeCueMove:
                    case kAnimeCueRotate: {
                        const bool move = cue.kind == kAnimeCueMove;
                        TrackQueue& queue = move ? moves : rotations;
                        bool& first = move ? first_move : first_rotation;
                        // The first move of a step ends the moves left from earlier steps; later
                        // ones in the same step line up behind it. The same holds for rotations,
                        // counted separately.
                        if (first) {
                            queue.Drop();
                            first = false;
                        }
                        // Just after a Drop the queue is empty and the track gets the start given
                        // in the cue. A second move in the step finds the first one waiting and
                        // gets NaN, which means that it starts when its turn comes.
                        const bool empty = !queue.running && queue.queued.empty();
                        const double start =
                            empty ? cue.start : std::numeric_limits<double>::quiet_NaN();
                        std::unique_ptr<AnimationTrack> track;
                        if (move)
                            track = std::make_unique<MoveTrack>(sprite, cue.vector, start, cue.end);
                        else
                            track =
                                std::make_unique<RotateTrack>(sprite, cue.vector, start, cue.end);
                        queue.queued.push_back(std::move(track));
                        break;
                    }
                    default:
                        break;
                }
            }
        }
    }
    // Advance passes false and runs the tracks itself after the step, so they do not move twice
    // for the same dt.
    if (apply_tracks) RunTracks(dt);
    return Result::kTrue;
}

// Moves the time on and finds the step that belongs to it. kTrue means the work is done, kFalse
// that a page change must wait or the end callback answered 0, and kGone that the sprite was
// deleted in a callback.
AnimePlayer::Result AnimePlayer::AdvanceSteps(double dt, bool apply_tracks) {
    // Both clocks advance together, but playTime can be set back below when a step is shown late.
    // Their difference is the lag that Advance reports.
    playTime += dt;
    labelTime += dt;
    const std::vector<AnimeStep>* steps = Steps();
    if (step >= 0 && steps && static_cast<size_t>(step) < steps->size()) {
        const AnimeStep& s = (*steps)[static_cast<size_t>(step)];
        // Both ends belong to the step, so at exactly its end time the old step still stands.
        if (labelTime >= s.start && labelTime <= s.end) return Result::kTrue;
    }
    if (!steps || steps->empty()) return EnterStep(-1, apply_tracks, dt);
    for (size_t i = step < 0 ? 0 : static_cast<size_t>(step) + 1; i < steps->size(); ++i) {
        const AnimeStep& s = (*steps)[i];
        const bool passed = labelTime > s.end;
        // With steps 0-10, 10-20 and 20-30 and the time going from 5 to 25, catching up enters the
        // second step, fires its cues and goes on to the third in the same call. Without the flag
        // the second step is shown now and the third waits for a later call.
        if (passed && (owner->flags & kFlagCatchUp)) {
            playTime = labelTime;
            const Result r = EnterStep(static_cast<int32_t>(i), apply_tracks, dt);
            if (r != Result::kTrue) return r;
            if (step != static_cast<int32_t>(i)) return Result::kTrue;  // a callback moved on
            continue;
        }
        if (s.page != pageIndex) {
            // The time has already been added, so the step is taken up late on a call that allows
            // a page change. A step with the same page needs no permission.
            if (!PageChangeAllowed()) return Result::kFalse;
            SetPageChangeAllowed(false);
        }
        if (passed) playTime = s.start;  // a late step shows from its own start
        return EnterStep(static_cast<int32_t>(i), apply_tracks, dt);
    }
    return LabelEnd(apply_tracks, dt);
}

// [SECTION] Label end

AnimePlayer::Result AnimePlayer::Loop() {
    // A long overshoot is brought inside one pass first: the passes it would skip fire
    // their events, and enough of them would run the stack out.
    double over = playTime - labelDuration;
    // With a duration of 2 and an overshoot of 201, more than 128, one pass remains with an
    // overshoot of 1.
    if (labelDuration > 0 && over > labelDuration * 64) over = std::fmod(over, labelDuration);
    // The overshoot carries over into the next pass, so the loop keeps its timing. Events fire
    // during that seek, but sounds do not.
    return over > 0 ? SeekInner(over, false) : RestartInner();
}

// Reached when the time has passed the last step. It counts as a page change, so a label ends at
// most once for each permission, even when its loop shows the same page again.
AnimePlayer::Result AnimePlayer::LabelEnd(bool apply_tracks, double dt) {
    if (!PageChangeAllowed()) return Result::kFalse;
    SetPageChangeAllowed(false);
    DropTracks();
    Billboard* sprite = owner;
    // A looping label goes round without OnLabelEnd or the end callback being called.
    if (sprite->flags & kFlagLoop) return Loop();
    // Must be taken before the next line sets both clocks to the end of the label.
    const double overshoot = std::max(labelTime - labelDuration, 0.0);
    playTime = labelTime = labelDuration;
    sprite->SetPlaying(false);
    if (const Result r = EnterStep(step, apply_tracks, dt); r != Result::kTrue) return r;
    if (sprite->state & kStateEventsSuppressed) return Result::kTrue;
    const ShareAnime* ended = label;
    const double time = playTime;
    const Survival watch(sprite);
    sprite->OnLabelEnd(overshoot);
    if (!watch.Alive()) return Result::kGone;
    // A handler that sets the sprite playing again without changing label or time asks for another
    // pass. If it started another label, that one is left alone.
    auto repeats = [&] { return sprite->IsPlaying() && label == ended && playTime == time; };
    if (repeats()) return Loop();
    if (!sprite->labelEndCallback.function) return Result::kTrue;
    const Survival watch_callback(sprite);
    const int answer =
        sprite->labelEndCallback.function(sprite, overshoot, sprite->labelEndCallback.user);
    if (!watch_callback.Alive()) return Result::kGone;
    // An answer of 0 stops here even if the callback set the sprite playing again. Advance then
    // returns false without running tracks or calling OnAdvanced.
    if (answer == 0) return Result::kFalse;
    if (repeats()) return Loop();
    return Result::kTrue;
}

// [SECTION] Seeking and starting

AnimePlayer::Result AnimePlayer::RestartInner() {
    playTime = labelTime = 0;
    step = -1;
    DropTracks();
    // LabelEnd has just used up the permission. Without a new one the first step would be held
    // back whenever its page differs from the last.
    SetPageChangeAllowed(true);
    return AdvanceSteps(0, false);
}

bool AnimePlayer::Restart() {
    if (!owner) return true;
    return RestartInner() == Result::kTrue;
}

// Replays the label from its start in one go, with catching up switched on so that each step on
// the way is entered and its moves and rotations take effect. Sounds are suppressed, and events
// too if silent is set. A time of 0 or less is a plain restart without this suppression.
AnimePlayer::Result AnimePlayer::SeekInner(double time, bool silent) {
    if (!owner || !label || !label->script) return Result::kTrue;
    if (time <= 0 || labelDuration <= 0) return RestartInner();
    playTime = labelTime = 0;
    step = -1;
    Billboard* sprite = owner;
    // The old setting goes on a stack because seeks can nest: replaying past the end of a looping
    // label comes back here through LabelEnd and Loop.
    sprite->bitStack.push_back(sprite->flags & kFlagCatchUp);
    sprite->flags |= kFlagCatchUp;
    const uint8_t suppressed =
        silent ? kStateSoundsSuppressed | kStateEventsSuppressed : kStateSoundsSuppressed;
    const uint8_t before = sprite->state & (kStateSoundsSuppressed | kStateEventsSuppressed);
    sprite->state |= suppressed | kStatePageChange;
    const Result r = AdvanceSteps(time, true);
    // The sprite no longer exists, so its flags and state must not be restored.
    if (r == Result::kGone) return r;
    // Puts the two suppression bits back as they were, so an inner seek does not lift those of an
    // outer one. The page change bit stays as the steps left it.
    sprite->state = static_cast<uint8_t>(
        (sprite->state & ~(kStateSoundsSuppressed | kStateEventsSuppressed)) | before);
    if (!sprite->bitStack.empty()) {
        sprite->flags =
            sprite->bitStack.back() ? sprite->flags | kFlagCatchUp : sprite->flags & ~kFlagCatchUp;
        sprite->bitStack.pop_back();
    }
    return r;
}

bool AnimePlayer::Seek(double time, bool silent) {
    return SeekInner(time, silent) == Result::kTrue;
}

bool AnimePlayer::SetAnime(const char* name, uint32_t new_flags, double start_time) {
    if (!owner) {
        LogPrintf("Billboard::SetAnime(): error. no initialize");
        return false;
    }
    Billboard* sprite = owner;
    char prefix[1200];
    std::snprintf(prefix, sizeof prefix, "Billboard::SetAnime(%s): error.", sprite->name.c_str());
    if (!name) {
        LogPrintf("%s no label", prefix);
        return false;
    }
    // Asking again for the label, time and flags already in force does nothing, so the first
    // step's cues do not fire a second time.
    if (labelTime == start_time && (new_flags == kKeepFlags || new_flags == sprite->flags) &&
        CompareNoCase(std::string_view(sprite->label), std::string_view(name)) == 0)
        return true;
    // Looked up before anything is changed: with an unknown name the present label plays on.
    ShareAnime* found = share ? share->FindAnime(name) : nullptr;
    if (!found) {
        LogPrintf("%s unknown label (%s)", prefix, name);
        return false;
    }
    playTime = labelTime = 0;
    label = found;
    step = -1;
    labelDuration = 0;
    // Running tracks of the old label are brought to their end here, so the new label starts from
    // the position they lead to.
    DropTracks();
    if (label->script) {
        // Compiled now because labelDuration is read from the script right after, and the seek
        // below needs it.
        CompileAnimeScript(*label->script, prefix);
        labelDuration = label->script->duration;
    }
    if (new_flags != kKeepFlags) sprite->SetFlags(&new_flags);
    const Survival watch(sprite);
    double lag = 0;
    // With no time passing this enters the first step at once, cues included, and calls neither
    // the advance callback nor OnAdvanced. A callback may delete the sprite, hence the check that
    // follows.
    Advance(0, 1, true, &lag);
    if (!watch.Alive()) return false;
    if (start_time > 0) return Seek(start_time, true);
    return true;
}

// [SECTION] Advancing

bool AnimePlayer::Advance(double dt, uint32_t frame_stamp, bool run, double* lag_max) {
    // Returns false without an owner or a scripted label, when the sprite was deleted, and when
    // the steps could not be carried through, for example while a page change waits.
    if (!owner) return false;
    Billboard* sprite = owner;
    // A new stamp grants one page change. Further calls with the same stamp share it, which is how
    // a page gets its frame on screen before the next replaces it.
    if (frame_stamp != lastFrameStamp) SetPageChangeAllowed(true);
    lastFrameStamp = frame_stamp;
    if (!label || !label->script) return false;
    if (run) {
        if (dt > 0 && !(sprite->state & kStateEventsSuppressed) &&
            sprite->advanceCallback.function) {
            const Survival watch(sprite);
            const int answer =
                sprite->advanceCallback.function(sprite, dt, sprite->advanceCallback.user);
            if (!watch.Alive()) return false;
            // The callback can hold the animation by answering 0: steps, tracks and OnAdvanced are
            // skipped, yet the call counts as successful.
            if (answer == 0) return true;
        }
        if (AdvanceSteps(dt, false) != Result::kTrue) return false;
        // Keeps the larger value, so a caller can pass the same variable for several sprites and
        // get the worst lag.
        if (sprite->flags & kFlagReportLag && lag_max)
            *lag_max = std::max(*lag_max, labelTime - playTime);
        // Tracks run after the step, so moves queued by a step entered just now begin in this same
        // call.
        RunTracks(dt);
    }
    if (dt != 0) sprite->OnAdvanced(dt, run);
    return true;
}

// [SECTION] Drawing

bool AnimePlayer::SubmitDrawItems(SpriteRenderer& renderer) {
    if (handles.empty()) return false;
    const bool glow = owner && owner->flags & kFlagGlow;
    // The usual lookup of page and order for added shares is not needed with a single handle,
    // which takes the page as it is.
    if (handles.size() == 1) {
        Share* s = handles[0]->share;
        if (!s) return false;
        bool any = s->SubmitItem(renderer, this, handles[0].get(), pageIndex, false, true);
        // The call stands before the "any", since the other way round a successful first item
        // would keep the glow item from being submitted.
        if (glow)
            any = s->SubmitItem(renderer, this, handles[0].get(), pageIndex, false, false) || any;
        return any;
    }
    struct Entry {
        ShareHandle* handle;
        int32_t page;
        int32_t order;
        bool primary;
        bool map;
    };
    std::vector<Entry> entries;
    entries.reserve(handles.size() * 2);
    bool ordered = false;
    // All primary items are listed before the glow items, and within a pass the handles keep the
    // order in which they were added.
    for (int pass = 0; pass < (glow ? 2 : 1); ++pass)
        for (size_t i = 0; i < handles.size(); ++i) {
            Share* s = handles[i]->share;
            if (!s) continue;
            Entry e{handles[i].get(), pageIndex, 0, pass == 0, i > 0};
            if (i > 0) {
                // Must be read before the page mapping and the order of an added share are used
                // just below.
                if (s->directivesPending) s->ReadDirectives();
                e.page = s->MapPage(pageIndex);
                // A page outside the share's order list takes totalOrder. The player's own share
                // keeps order 0.
                if (s->orderInUse)
                    e.order = pageIndex < 0 || static_cast<size_t>(pageIndex) >= s->order.size()
                                  ? s->totalOrder
                                  : s->order[static_cast<size_t>(pageIndex)];
            }
            ordered = ordered || e.order != 0;
            entries.push_back(e);
        }
    // Lower orders are submitted first within each pass, and the stable sort keeps equal ones as
    // listed. With orders 0, 2 and 1 the handles go out as first, third, second. If every order is
    // 0 the list is already right.
    if (ordered)
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.primary != b.primary) return a.primary;
            return a.order < b.order;
        });
    bool any = false;
    // An added share may have no page for the present one. Its negative page is skipped here,
    // while the other shares are still drawn.
    for (const Entry& e : entries)
        if (e.page >= 0)
            any = e.handle->share->SubmitItem(renderer, this, e.handle, e.page, false, e.primary) ||
                  any;
    return any;
}
