// AnimePlayer: the playback state of one sprite. It holds the sprite's share and the extra
// shares layered over it (each through a ShareHandle with its picture overrides), the label
// that plays with its two clocks, walks the label's compiled steps, fires event markers and
// sound cues, runs move and rotate tracks on the sprite, and submits the pages to draw.
//
// Clocks: the label time is the label's clock, advanced by every update's step; the play
// time is the time of what is shown, which falls behind when page changes are held back (one
// page change per frame unless catch-up is on).
//
// Callbacks may destroy the sprite (and with it this player) or other sprites: after every
// callback the player checks, through the core's list, that its sprite still lives before it
// touches anything of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sprite/script/anime_script.h"

class Billboard;
class BillboardCore;
class ManagedTexture;
class Share;
class SpriteRenderer;
struct SharePage;
struct ShareAnime;

// One share layered onto a sprite, with its picture overrides: empty, or one texture (or
// null, not drawn) per graph of the share.
class ShareHandle {
  public:
    explicit ShareHandle(Share* share);  // takes one reference
    ~ShareHandle();
    ShareHandle(const ShareHandle&) = delete;
    ShareHandle& operator=(const ShareHandle&) = delete;

    // The texture drawn for a graph: the override when overrides are set, else the share's.
    ManagedTexture* TextureOf(int32_t graph) const;
    bool SetImage(int32_t graph, const char* image_name);
    bool ReplaceGraph(const char* graph_name, const char* image_name);
    bool ReplaceImageAt(const char* old_image, const char* new_image);
    bool RestoreGraph(int32_t graph);
    bool RestoreGraphNamed(const char* graph_name);
    bool RestoreImageAt(const char* image_name);
    bool RestoreAll();

    Share* share;
    std::vector<ManagedTexture*> overrides;  // one reference each

  private:
    int32_t FindOverride(const char* image_name) const;
};

// A change of the sprite's position or rotation over a span of label time.
class AnimationTrack {
  public:
    AnimationTrack(Billboard* owner, const float delta[3], double start, double end);
    virtual ~AnimationTrack() = default;
    // Steps the track to the label time; true when it is done.
    bool Step(double dt, double label_time, double label_duration);
    // Applies the part of the change from the last applied time to `time`.
    void SetTime(double time);
    // Jumps to the end when it runs.
    void Finish();
    virtual void ApplyFraction(double fraction) = 0;

    Billboard* owner;
    double start;  // NaN: at the first step
    double end;
    double duration = 0;
    double delta[3];
    double lastApplied = 0;
    bool running = false;
    bool firstStep = true;
    bool whole = false;  // a track of no length made its change
};

class MoveTrack : public AnimationTrack {
  public:
    using AnimationTrack::AnimationTrack;
    void ApplyFraction(double fraction) override;
    bool busy = false;
    float mirror[3] = {1, 1, 1};
};

class RotateTrack : public AnimationTrack {
  public:
    using AnimationTrack::AnimationTrack;
    void ApplyFraction(double fraction) override;
};

struct TrackQueue {
    std::deque<std::unique_ptr<AnimationTrack>> queued;
    std::unique_ptr<AnimationTrack> running;
    // Finishes the running track and drops every one.
    void Drop();
};

class AnimePlayer {
  public:
    AnimePlayer(BillboardCore* core, Share* share);  // takes one share reference
    ~AnimePlayer();
    AnimePlayer(const AnimePlayer&) = delete;
    AnimePlayer& operator=(const AnimePlayer&) = delete;

    // A new player of the same shares for another sprite (overrides, label and clocks not
    // copied).
    std::unique_ptr<AnimePlayer> Copy() const;

    bool SetAnime(const char* label, uint32_t flags, double start_time);
    bool Advance(double dt, uint32_t frame_stamp, bool run, double* lag_max);
    bool Seek(double time, bool silent);
    bool Restart();
    bool SubmitDrawItems(SpriteRenderer& renderer);
    // The mirror factors of the running move track, from the sprite's flags.
    void RefreshMirror();

    bool AddHandle(Share* share);  // false when there is one for it already
    bool RemoveHandle(Share* share);
    void ResetHandles();
    ShareHandle* HandleOf(const Share* share) const;

    BillboardCore* core;
    Share* share;  // one reference
    Billboard* owner = nullptr;
    std::vector<std::unique_ptr<ShareHandle>> handles;
    int32_t pageIndex = -1;
    int32_t pageDuration = kAnimeDefaultSpeed;
    const SharePage* page = nullptr;
    ShareAnime* label = nullptr;
    int32_t step = -1;  // index into the label's steps; -1 none
    double playTime = 0, labelTime = 0, labelDuration = 0;
    uint32_t updateStamp = 0;
    uint32_t lastFrameStamp = 0;
    TrackQueue moves, rotations;

  private:
    // Results of the inner steps: Gone means the sprite (and this player) was destroyed by a
    // callback and nothing of it may be touched.
    enum class Result { kFalse, kTrue, kGone };
    Result EnterStep(int32_t index, bool apply_tracks, double dt);
    Result AdvanceSteps(double dt, bool apply_tracks);
    Result LabelEnd(bool apply_tracks, double dt);
    Result SeekInner(double time, bool silent);
    Result RestartInner();
    Result Loop();
    void RunTracks(double dt);
    void DropTracks();
    bool PageChangeAllowed() const;
    void SetPageChangeAllowed(bool allowed);
    const std::vector<AnimeStep>* Steps();

    friend class Billboard;
};
