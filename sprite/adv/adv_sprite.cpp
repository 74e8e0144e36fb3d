// Index of this file:
// [SECTION] The lists
// [SECTION] Life and loading
// [SECTION] Playing labels
// [SECTION] Reading codes
// [SECTION] Advancing
// [SECTION] Drawing
// [SECTION] The live sprites
#include "sprite/adv/adv_sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "foundation/d3d_texture.h"
#include "foundation/direct_sound.h"
#include "foundation/numeric_utils.h"
#include "foundation/render_state_guards.h"
#include "foundation/resource_paths.h"
#include "foundation/sound_effect.h"
#include "platform/gfx/gfx.h"
#include "platform/text/text.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] The lists

namespace {

// The lists outlive every static object, so a sprite held by one can still leave them at
// exit, whatever the order of destruction.
struct Lists {
    std::vector<AdvSprite*> sprites;
    // Load searches this list by path, so sprites of the same file share one definition.
    std::vector<AdvSpriteDef*> defs;
    // Serials of the live sprites: a callback may delete the sprite that called it, and
    // this is how the caller finds out without touching freed memory.
    std::unordered_set<uint64_t> live;
    // Raised before use, so the first serial is 1 and a serial is not handed out twice, while the
    // address of a deleted sprite can come back for a new one.
    uint64_t nextSerial = 0;
};
// Creates the lists on first use and never frees them.
Lists& L() {
    static Lists* lists = new Lists;
    return *lists;
}

// Joins two 16-bit words, low half first: 0x0000 then 0x3F80 give 0x3F800000, which is 1.0. Word
// answers 0xFFFF outside the buffer, which makes a NaN here; that and infinities become 0, so a
// bad move cannot spoil a position for good.
float Float(const AdvSpriteDef& def, size_t offset) {
    const uint32_t bits = def.Word(offset) | static_cast<uint32_t>(def.Word(offset + 2)) << 16;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Life and loading

AdvSprite::AdvSprite() : serial_(++L().nextSerial) {
    L().sprites.push_back(this);
    L().live.insert(serial_);
}

AdvSprite::~AdvSprite() {
    ReleaseDef();
    std::erase(L().sprites, this);
    // From here on Call reports the sprite as gone and UpdateAdvSprites passes over it.
    L().live.erase(serial_);
}

void AdvSprite::ReleaseDef() {
    if (!def_) return;
    AdvSpriteDef* def = std::exchange(def_, nullptr);
    if (--def->refCount <= 0) {
        // The definition leaves the list before it is freed, so a later Load cannot find a
        // dangling pointer.
        std::erase(L().defs, def);
        delete def;
    }
}

// The old definition is given up before anything is checked, so a failed load leaves the sprite
// without one and Advance then returns 0. Only scale, colour and filter are reset at the end;
// position, flags and blendMode keep their values.
bool AdvSprite::Load(const char* name, const AdvSpriteLoaders& loaders) {
    ReleaseDef();
    if (!name || !*name) return false;
    const std::string path = GetFileName(PathKind::Sprite, name);
    if (path.empty()) return false;
    auto listed = std::find_if(L().defs.begin(), L().defs.end(), [&](const AdvSpriteDef* d) {
        return CompareNoCase(d->file, path) == 0;
    });
    if (listed != L().defs.end()) {
        def_ = *listed;
        ++def_->refCount;
    } else {
        auto* def = new AdvSpriteDef;
        // A definition that fails to parse was never listed, so it can be deleted here without
        // touching the list.
        if (!ParseAdvSpriteDef(path.c_str(), def, loaders)) {
            delete def;
            return false;
        }
        L().defs.push_back(def);
        def_ = def;
    }
    scaleX = scaleY = 1;
    colour = 0xFFFFFFFF;
    filter = 1;
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Playing labels

bool AdvSprite::HasLabel(const char* name) const {
    return def_ && def_->FindLabel(name) >= 0;
}

// Both checks come before the first write, which is what keeps the sprite unchanged on failure.
// The flags are replaced as a whole: without kAdvRunning in new_flags the Advance below plays
// nothing and page stays -1.
bool AdvSprite::SetAnime(const char* name, uint32_t new_flags, uint32_t step) {
    if (!def_) return false;
    const int32_t start = def_->FindLabel(name);
    if (start < 0) return false;
    // Keeps at most 31 characters. The label was already looked up with the full name, so a cut
    // affects only this copy.
    std::strncpy(label, name, sizeof label - 1);
    label[sizeof label - 1] = '\0';
    labelStart = listCursor = codeCursor = start;
    std::fill(std::begin(move), std::end(move), 0.0f);
    elapsed = listTime = listDuration = pageTime = 0;
    moveSteps = moveDone = 0;
    inList = false;
    page = -1;
    speed = kAdvDefaultSpeed;
    speedFactor = 1;
    flags = new_flags;
    list_pages_ = 0;
    pass_timed_ = false;
    // Counted before Advance, so a callback that called SetAnime is seen by the waiting Call as
    // having restarted the label.
    ++anime_generation_;
    // Callbacks run in here and may delete the sprite, so no member may be touched after this
    // call.
    Advance(step);
    return true;
}

AdvSprite::Outcome AdvSprite::Call(const Callback& callback, uint32_t value) {
    if (!callback.function) return Outcome::kGoOn;
    // Copied to locals because the sprite may be freed when the callback returns.
    const uint64_t serial = serial_, generation = anime_generation_;
    const int32_t result = callback.function(this, value, callback.user);
    // The order of the tests matters: members may be read only once the serial is known to be
    // live, and a restart outranks the result. A callback that starts another label and returns 0
    // therefore neither stops nor deletes the sprite.
    if (!L().live.contains(serial)) return Outcome::kGone;
    if (anime_generation_ != generation) return Outcome::kRestarted;
    return result == 0 ? Outcome::kStopped : Outcome::kGoOn;
}

// The label-end callback often starts the next label, and a label that ends at once would
// call it again from inside itself, without end: while it runs, a label's end does not call
// it (as if there were none).
AdvSprite::Outcome AdvSprite::CallEnd(uint32_t carried) {
    if (in_end_callback_) return Outcome::kGoOn;
    const uint64_t serial = serial_;
    in_end_callback_ = true;
    const Outcome o = Call(end_, carried);
    if (L().live.contains(serial)) in_end_callback_ = false;
    return o;
}

// After any outcome but kGoOn the caller has to return at once, since the sprite may be freed,
// without a definition, or already playing another label.
AdvSprite::Outcome AdvSprite::Marker(uint32_t index) {
    const Outcome o = Call(event_, index);
    if (o != Outcome::kStopped) return o;
    // The event callback's 0 deletes the sprite; one held inside another object cannot be
    // freed here, so it only loses its definition and so stops being drawn or advanced.
    if (owned_)
        delete this;
    else
        ReleaseDef();
    return Outcome::kGone;
}

// A cue that is out of range or has no sound is silently skipped.
void AdvSprite::PlayCue(uint32_t index) {
    if (index >= static_cast<uint32_t>(def_->soundCount) || !def_->sounds[index]) return;
    DSSound* sound = def_->sounds[index];
    // Set at each play, so a changed master volume takes effect with the next cue. A master of
    // 10000 gives 0 and a master of 0 gives -10000, the span DirectSound uses from full volume to
    // silence.
    sound->SetVolume(GetSoundEffectMasterVolume() - 10000);
    sound->Play(0);
}

// Moves by whole page steps and counts them in moveDone. Mirroring turns the direction of flat
// moves only. Flat moves are truncated toward zero per call, so the grouping matters: with a step
// of 1.5, two calls of one step move 2 pixels, one call of two steps moves 3.
void AdvSprite::ApplyMoveSteps(uint32_t steps) {
    if (steps == 0) return;
    moveDone += steps;
    const float n = static_cast<float>(steps);
    if (def_->is3D) {
        for (int i = 0; i < 3; ++i) position3D[i] += move[i] * n;
        return;
    }
    const float mx = flags & kAdvMirrorX ? -1.0f : 1.0f, my = flags & kAdvMirrorY ? -1.0f : 1.0f;
    x += std::trunc(move[0] * n * mx);
    y += std::trunc(move[1] * n * my);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Reading codes

// The rest of the current list at once: markers fire, sounds are passed over, pages are
// shown in turn, and the move steps still left are applied.
AdvSprite::Outcome AdvSprite::RunRestOfList() {
    if (!inList) return Outcome::kGoOn;
    for (;;) {
        // The loop ends even on a list without an end code, because Word gives kAdvCodeEnd past
        // the buffer.
        const uint16_t w = def_->Word(static_cast<size_t>(listCursor));
        if (w == kAdvCodeListEnd || w == kAdvCodeEnd) break;
        if (w == kAdvCodeMarker || w == kAdvCodeSound) {
            const uint16_t index = def_->Word(static_cast<size_t>(listCursor) + 2);
            // The cursor moves on before the marker fires: afterwards the sprite may be gone, or
            // the cursor may belong to a newly started label.
            listCursor += 4;
            if (w == kAdvCodeMarker)
                if (Outcome o = Marker(index); o != Outcome::kGoOn) return o;
            continue;
        }
        page = w;
        listCursor += 2;
        if (moveDone < moveSteps) ApplyMoveSteps(1);
    }
    if (moveDone < moveSteps) ApplyMoveSteps(moveSteps - moveDone);
    inList = false;
    return Outcome::kGoOn;
}

// Turns the total move into a step per page: 8, -4 after a list of 4 pages gives 2, -1. The cursor
// passes the code word and its operands, 2 + 12 bytes in 3D and 2 + 4 flat. A list without pages
// gives a zero step, which also avoids the division by zero.
void AdvSprite::ReadMove() {
    const size_t at = static_cast<size_t>(codeCursor) + 2;
    float d[3] = {0, 0, 0};
    if (def_->is3D) {
        for (int i = 0; i < 3; ++i) d[i] = Float(*def_, at + 4 * i);
        codeCursor += 14;
    } else {
        d[0] = static_cast<int16_t>(def_->Word(at));
        d[1] = static_cast<int16_t>(def_->Word(at + 2));
        codeCursor += 6;
    }
    const float n = static_cast<float>(list_pages_);
    for (int i = 0; i < 3; ++i) move[i] = list_pages_ ? d[i] / n : 0.0f;
    const bool zero = move[0] == 0 && move[1] == 0 && move[2] == 0;
    moveSteps = zero || !inList ? 0 : list_pages_;
}

// Reads codes up to and including the next page list (and the move that belongs to it).
AdvSprite::Outcome AdvSprite::ReadCommands() {
    for (;;) {
        const size_t at = static_cast<size_t>(codeCursor);
        switch (def_->Word(at)) {
            case kAdvCodeEnd: {
                // The value is the time left over after the last list: 70 ms into a list of 60 ms
                // carries 10, so a label started by the callback can make up for it. The cursor is
                // reset only afterwards, as the callback may have started a label of its own.
                if (Outcome o = CallEnd(static_cast<uint32_t>(std::max<int64_t>(listTime, 0)));
                    o != Outcome::kGoOn)
                    return o;
                codeCursor = labelStart;
                speed = kAdvDefaultSpeed;
                // The leftover time is kept, so a loop does not drift at its seam.
                elapsed = pageTime = listTime;
                listDuration = 0;
                // A pass without a list that takes time would never finish: such a label
                // plays once, as if it did not loop.
                const bool loop = (flags & kAdvLoop) && pass_timed_;
                pass_timed_ = false;
                if (!loop) {
                    // The page is left alone, so the last picture goes on being drawn after the
                    // label has ended.
                    flags &= ~kAdvRunning;
                    return Outcome::kEnded;
                }
                continue;
            }
            case kAdvCodeSpeed:
                // A negative speed would let list times grow without end.
                speed = std::max<int32_t>(0, static_cast<int16_t>(def_->Word(at + 2)));
                codeCursor += 4;
                continue;
            case kAdvCodeList: {
                listCursor = codeCursor + 2;
                size_t p = static_cast<size_t>(listCursor);
                uint32_t pages = 0;
                // Measures the list without playing it. Markers and sounds take two words and no
                // time: page 3, marker 5, page 4 is 8 bytes and 2 pages, so 40 ms at speed 20.
                for (uint16_t w; (w = def_->Word(p)) != kAdvCodeListEnd && w != kAdvCodeEnd;) {
                    if (w == kAdvCodeMarker || w == kAdvCodeSound) {
                        p += 4;
                    } else {
                        ++pages;
                        p += 2;
                    }
                }
                // A list cut off by kAdvCodeEnd leaves the cursor on that code, so the next read
                // ends the label.
                codeCursor = static_cast<int32_t>(def_->Word(p) == kAdvCodeListEnd ? p + 2 : p);
                list_pages_ = pages;
                listDuration = static_cast<int64_t>(pages) * speed;
                pass_timed_ = pass_timed_ || listDuration > 0;
                // The step of an earlier move code is still in force here, so a list without a
                // move of its own goes on moving by it. A move code behind the list replaces it
                // below.
                const bool moving = move[0] != 0 || move[1] != 0 || move[2] != 0;
                moveSteps = moving ? pages : 0;
                moveDone = 0;
                // Must be set before ReadMove, which grants no steps outside a list; list_pages_
                // must be known by then too.
                inList = true;
                if (def_->Word(static_cast<size_t>(codeCursor)) == kAdvCodeMove) ReadMove();
                return Outcome::kGoOn;
            }
            case kAdvCodeMove:
                ReadMove();  // not after a list: nothing to move during
                continue;
            default:
                // Not a command: the codes are ours, so this is a broken buffer; stop.
                flags &= ~kAdvRunning;
                return Outcome::kEnded;
        }
    }
}

// Looks past markers and sounds without firing them or moving the cursor.
bool AdvSprite::PageAhead() const {
    for (size_t p = static_cast<size_t>(listCursor);; p += 4) {
        const uint16_t w = def_->Word(p);
        if (w == kAdvCodeListEnd || w == kAdvCodeEnd) return false;
        if (w != kAdvCodeMarker && w != kAdvCodeSound) return true;
    }
}

// Shows the first page of a new list at once and a further one for each speed period that has
// passed. At speed 20 with pageTime 45 a new list of three pages goes straight to its third: 45,
// then 25, then 5. Markers and sounds fire just before the page they stand in front of.
AdvSprite::Outcome AdvSprite::ShowPages(bool new_list) {
    if (!inList || (!new_list && pageTime <= speed)) return Outcome::kGoOn;
    bool first = new_list;
    for (;;) {
        uint16_t w;
        while ((w = def_->Word(static_cast<size_t>(listCursor))) == kAdvCodeMarker ||
               w == kAdvCodeSound) {
            const uint16_t index = def_->Word(static_cast<size_t>(listCursor) + 2);
            listCursor += 4;
            if (w == kAdvCodeSound) {
                PlayCue(index);
            } else if (Outcome o = Marker(index); o != Outcome::kGoOn) {
                return o;
            }
        }
        if (w == kAdvCodeListEnd || w == kAdvCodeEnd) break;
        // The first page begins with the list, so it uses up no period.
        if (!first) pageTime -= speed;
        first = false;
        page = w;
        listCursor += 2;
        if (moveDone < moveSteps) ApplyMoveSteps(1);
        // Stopping when no page is ahead leaves entries behind the last page to RunRestOfList,
        // where markers still fire but sounds do not play.
        if (pageTime <= speed || !PageAhead()) break;
    }
    if (def_->Word(static_cast<size_t>(listCursor)) == kAdvCodeListEnd) inList = false;
    return Outcome::kGoOn;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Advancing

int32_t AdvSprite::Advance(uint32_t step) {
    if (!def_) return 0;
    // Cleared for idle sprites too, so DrawAdvSprites draws them again in the next frame.
    drawn = false;
    if (labelStart < 0 || !(flags & kAdvRunning)) return 1;
    const double scaled = std::trunc(static_cast<double>(step) * speedFactor);
    // The clocks move by at least 1 ms, even for a step of 0: step 16 at factor 0.5 gives 8, step
    // 1 at 0.5 gives 1.
    const uint32_t d = scaled >= 1 ? static_cast<uint32_t>(std::min(scaled, 4294967295.0)) : 1;
    elapsed += d;
    listTime += d;
    pageTime += d;

    // Uses no member, so it can still be called after a callback deleted the sprite.
    auto result = [](Outcome o) { return o == Outcome::kStopped || o == Outcome::kGone ? 0 : 1; };
    bool new_list = false;
    // A step of 0 goes to the next list whatever the time, which is how SetAnime shows a first
    // page with step 0. Otherwise the list must be exceeded: one of 40 ms still holds at exactly
    // 40.
    if (step == 0 || listTime > listDuration) {
        // A long step can pass several lists: 95 ms into lists of 40 each leaves 55, then 15 in
        // the third. The list passed over still fires its markers and makes its moves in
        // RunRestOfList.
        for (;;) {
            if (Outcome o = RunRestOfList(); o != Outcome::kGoOn) return result(o);
            if (step > 0) {
                listTime -= listDuration;
                pageTime = listTime;
            }
            if (Outcome o = ReadCommands(); o != Outcome::kGoOn) {
                if (o == Outcome::kStopped) flags &= ~kAdvRunning;
                return result(o);
            }
            new_list = true;
            if (step == 0 || listTime <= listDuration) break;
        }
    }

    // Gets the scaled step, after the list was chosen but before its page is shown. A label that
    // ended in this call has already returned, so it gets no update.
    if (Outcome o = Call(update_, d); o != Outcome::kGoOn) {
        if (o == Outcome::kStopped) flags &= ~kAdvRunning;
        return result(o);
    }
    return result(ShowPages(new_list));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Drawing

void AdvSprite::Draw() {
    // Starting values for the minimum and maximum below; they stay as they are when the page has
    // no cells.
    bounds[0] = bounds[1] = 9999;
    bounds[2] = bounds[3] = 0;
    if (!def_) return;
    GfxDevice* device = D3D_Device();
    const float mx = (flags & kAdvMirrorX ? -1.0f : 1.0f) * scaleX;
    const float my = (flags & kAdvMirrorY ? -1.0f : 1.0f) * scaleY;
    for (const AdvCell& cell : def_->cells) {
        if (cell.page != page) continue;
        // An image's own mode 2 or 3 wins over the sprite's blendMode. Mode 2 adds the picture,
        // mode 3 darkens what is behind by its colour, and other values blend by alpha.
        int32_t mode = def_->imageModes[cell.image];
        if (mode != 2 && mode != 3) mode = blendMode;
        if (device) {
            const uint32_t src = mode == 2 ? kBlendOne : mode == 3 ? kBlendZero : kBlendSrcAlpha;
            const uint32_t dst = mode == 2   ? kBlendOne
                                 : mode == 3 ? kBlendInvSrcColor
                                             : kBlendInvSrcAlpha;
            // Only the factors are set: the caller must have alpha blending enabled and must
            // restore the states, as DrawAdvSprites does for its three render states.
            device->SetRenderState(kRsSrcBlend, src);
            device->SetRenderState(kRsDestBlend, dst);
            if (filter != 0) {
                device->SetSamplerState(0, kSampMagFilter, filter);
                device->SetSamplerState(0, kSampMinFilter, filter);
            }
        }
        // Mirroring flips around the origin: with x 100 and scale 1, offsets 10 to 30 become 90 to
        // 70. Left may then exceed right, which is why the bounds compare both edges.
        const float rect[4] = {x + mx * cell.dest[0], y + my * cell.dest[1], x + mx * cell.dest[2],
                               y + my * cell.dest[3]};
        D3DTexture::DrawRect(def_->textures[cell.image], rect, cell.source, colour);
        // A looping move takes a sprite anywhere: the bounds saturate at 32 bits.
        int32_t edge[4];
        for (int i = 0; i < 4; ++i) edge[i] = TruncToInt32(rect[i]);
        bounds[0] = std::min({bounds[0], edge[0], edge[2]});
        bounds[1] = std::min({bounds[1], edge[1], edge[3]});
        bounds[2] = std::max({bounds[2], edge[0], edge[2]});
        bounds[3] = std::max({bounds[3], edge[1], edge[3]});
    }
    drawn = true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The live sprites

AdvSprite* CreateAdvSprite(const char* name) {
    auto* sprite = new AdvSprite;
    // Lets Marker delete the sprite when its event callback returns 0, so the creator's pointer
    // can go stale during an advance.
    sprite->owned_ = true;
    if (!sprite->Load(name)) {
        delete sprite;
        return nullptr;
    }
    return sprite;
}

void DeleteAdvSprite(AdvSprite* sprite) {
    delete sprite;
}

void UpdateAdvSprites(uint32_t step) {
    if (step == 0) {
        for (AdvSprite* s : L().sprites) s->drawn = false;
        return;
    }
    // Works on a copy, because callbacks may create or delete sprites and so change the list.
    // Sprites created meanwhile wait for the next update.
    std::vector<std::pair<AdvSprite*, uint64_t>> sprites;
    sprites.reserve(L().sprites.size());
    for (AdvSprite* s : L().sprites) sprites.emplace_back(s, s->serial_);
    // The serial is tested before the pointer is used; the pointer alone could belong to a new
    // sprite at a reused address.
    for (auto [s, serial] : sprites)
        if (L().live.contains(serial)) s->Advance(step);
}

// Looks first whether anything is left to draw, so that no states are changed for nothing.
void DrawAdvSprites() {
    bool any = false;
    for (const AdvSprite* s : L().sprites)
        any = any || (s->Def() && (s->flags & kAdvShown) && !s->drawn);
    if (!any) return;
    // The sprites blend over what is drawn; the states of the callers come back afterwards.
    const RenderStateItem states[] = {
        {kRsAlphaBlendEnable, 1}, {kRsSrcBlend, kBlendSrcAlpha}, {kRsDestBlend, kBlendInvSrcAlpha}};
    RenderStateBlockGuard guard(states, 3);
    // The list itself can be walked here, since Draw runs none of the sprite callbacks.
    for (AdvSprite* s : L().sprites)
        if (s->Def() && (s->flags & kAdvShown) && !s->drawn) s->Draw();
}

// This is the list itself, not a copy: creating or deleting a sprite while walking it invalidates
// the iterators.
const std::vector<AdvSprite*>& AdvSpriteList() {
    return L().sprites;
}
const std::vector<AdvSpriteDef*>& AdvSpriteDefList() {
    return L().defs;
}
