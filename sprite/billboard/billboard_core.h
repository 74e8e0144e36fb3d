// BillboardCore: the sprite engine's manager. One object for the whole program owns the list
// of live sprites and the list of shared animation files, the renderer with its buffers and
// device state block, the sound cache, and the two callbacks that convert between the render
// target's pixels and the game's 800 x 600 client space.
//
// Callers: the frame driver calls Update(dt, false, 0) once a frame; the battle takes the
// sprites over (SetSkipNextUpdate(true) every frame, NextFrame and UpdateBillboards in its
// fixed steps, BuildDrawList per render number and Draw with the pass masks 17, 2, 8, 4);
// the program calls ReleaseAll before the device goes away.
//
// Main thread only. Callbacks of sprites may add and remove sprites during UpdateBillboards:
// the walk starts again from the front, and stamps keep every sprite to one advance a call.
// The draw list holds plain pointers to sprites, so any change of the sprite list makes it
// undrawable until it is built again.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "foundation/transform_snapshot.h"
#include "platform/audio/audio.h"
#include "platform/math/math.h"
#include "sprite/billboard/sprite_renderer.h"
#include "sprite/sound/sound_cache.h"

class AnimePlayer;
class Billboard;
class Share;

// Writes the converted point into `out` and returns it; `size` is the render target's size.
using CoordinateCallback = platform::Vec2* (*)(platform::Vec2* out, const platform::Vec2* in,
                                               const platform::Vec2* size, uintptr_t user);
struct CoordinatePair {
    CoordinateCallback callback = nullptr;
    uintptr_t user = 0;
};

platform::Vec2* DefaultRenderToClient(platform::Vec2* out, const platform::Vec2* in,
                                      const platform::Vec2* size, uintptr_t user);
platform::Vec2* DefaultClientToRender(platform::Vec2* out, const platform::Vec2* in,
                                      const platform::Vec2* size, uintptr_t user);

// Pass masks of the battle's four passes: blend modes 0 and 4, 1, 3, 2.
inline constexpr int32_t kPassOpaque = 17, kPassBlend1 = 2, kPassDarken = 8, kPassAdditive = 4;

class BillboardCoreBase {
  public:
    virtual void ReleaseAll(int unused) = 0;
    virtual bool Update(double dt, bool claim, int32_t group) = 0;
    virtual bool UpdateBillboards(double dt, int32_t group) = 0;
    virtual void NextFrame() = 0;
    virtual bool BuildAndDraw(int32_t mask, int32_t render_number) = 0;
    virtual bool BuildDrawList(int32_t render_number) = 0;
    virtual bool Draw(int32_t mask, int32_t render_number) = 0;
    virtual const CoordinatePair* GetRenderToClient() = 0;
    virtual void SetRenderToClient(CoordinateCallback callback, uintptr_t user) = 0;
    virtual void SetRenderToClient(const CoordinatePair* pair) = 0;
    virtual const CoordinatePair* GetClientToRender() = 0;
    virtual void SetClientToRender(CoordinateCallback callback, uintptr_t user) = 0;
    virtual void SetClientToRender(const CoordinatePair* pair) = 0;
    virtual platform::Vec3* RenderToClient(platform::Vec3* out, const platform::Vec3* in) = 0;
    virtual platform::Vec2* RenderToClient(platform::Vec2* out, const platform::Vec2* in) = 0;
    virtual platform::Vec3* ClientToRender(platform::Vec3* out, const platform::Vec3* in) = 0;
    virtual platform::Vec2* ClientToRender(platform::Vec2* out, const platform::Vec2* in) = 0;
    virtual platform::Vec3* Project(platform::Vec3* out, const platform::Vec3* in) = 0;
    virtual platform::Vec3* Unproject(platform::Vec3* out, const platform::Vec3* in) = 0;
    virtual platform::Vec3* ProjectToClient(platform::Vec3* out, const platform::Vec3* in) = 0;
    virtual platform::Vec3* UnprojectFromClient(platform::Vec3* out, const platform::Vec3* in) = 0;
    virtual bool GetSkipNextUpdate() = 0;
    virtual bool SetSkipNextUpdate(bool skip) = 0;
    virtual double GetShortestPageTime() = 0;
    virtual double GetMaxLag() = 0;
    virtual void SortBillboards(
        const std::function<bool(const Billboard*, const Billboard*)>& less) = 0;
    virtual int32_t GetTextureFormat() = 0;
    virtual void SetTextureFormat(int32_t format) = 0;
    virtual int32_t GetLimitColors() = 0;
    virtual void SetLimitColors(int32_t limit) = 0;
    virtual uint32_t FilterTextureFormat(uint32_t format) = 0;
    virtual bool PlaySound(const char* name, const platform::Buffer3DParams* params,
                           const float* position) = 0;
    virtual void ClearSoundCache() = 0;
    virtual const TransformSnapshot* GetTransformSnapshot() = 0;
    virtual const int32_t* GetRenderTargetSize() = 0;
    virtual TransformSnapshot* CaptureTransforms(TransformSnapshot* out) = 0;
    virtual void PrintInfo() = 0;
    virtual ~BillboardCoreBase() = default;
};

class BillboardCore final : public BillboardCoreBase {
  public:
    BillboardCore();
    ~BillboardCore() override;
    BillboardCore(const BillboardCore&) = delete;
    BillboardCore& operator=(const BillboardCore&) = delete;

    void ReleaseAll(int unused) override;
    bool Update(double dt, bool claim, int32_t group) override;
    bool UpdateBillboards(double dt, int32_t group) override;
    void NextFrame() override;
    bool BuildAndDraw(int32_t mask, int32_t render_number) override;
    bool BuildDrawList(int32_t render_number) override;
    bool Draw(int32_t mask, int32_t render_number) override;
    const CoordinatePair* GetRenderToClient() override { return &render_to_client_; }
    void SetRenderToClient(CoordinateCallback callback, uintptr_t user) override;
    void SetRenderToClient(const CoordinatePair* pair) override;
    const CoordinatePair* GetClientToRender() override { return &client_to_render_; }
    void SetClientToRender(CoordinateCallback callback, uintptr_t user) override;
    void SetClientToRender(const CoordinatePair* pair) override;
    platform::Vec3* RenderToClient(platform::Vec3* out, const platform::Vec3* in) override;
    platform::Vec2* RenderToClient(platform::Vec2* out, const platform::Vec2* in) override;
    platform::Vec3* ClientToRender(platform::Vec3* out, const platform::Vec3* in) override;
    platform::Vec2* ClientToRender(platform::Vec2* out, const platform::Vec2* in) override;
    platform::Vec3* Project(platform::Vec3* out, const platform::Vec3* in) override;
    platform::Vec3* Unproject(platform::Vec3* out, const platform::Vec3* in) override;
    platform::Vec3* ProjectToClient(platform::Vec3* out, const platform::Vec3* in) override;
    platform::Vec3* UnprojectFromClient(platform::Vec3* out, const platform::Vec3* in) override;
    bool GetSkipNextUpdate() override { return skip_next_update_; }
    bool SetSkipNextUpdate(bool skip) override;
    double GetShortestPageTime() override { return shortest_page_time_; }
    double GetMaxLag() override { return max_lag_; }
    void SortBillboards(
        const std::function<bool(const Billboard*, const Billboard*)>& less) override;
    int32_t GetTextureFormat() override { return texture_format_; }
    void SetTextureFormat(int32_t format) override { texture_format_ = format; }
    int32_t GetLimitColors() override;
    void SetLimitColors(int32_t limit) override;
    uint32_t FilterTextureFormat(uint32_t format) override;
    bool PlaySound(const char* name, const platform::Buffer3DParams* params,
                   const float* position) override;
    void ClearSoundCache() override;
    const TransformSnapshot* GetTransformSnapshot() override { return &renderer_.frame; }
    const int32_t* GetRenderTargetSize() override { return &renderer_.targetWidth; }
    TransformSnapshot* CaptureTransforms(TransformSnapshot* out) override;
    void PrintInfo() override;

    // The sprite list.
    void AddBillboard(Billboard* sprite);
    bool RemoveBillboard(Billboard* sprite);
    bool IsListed(const Billboard* sprite) const;
    const std::list<Billboard*>& Billboards() const { return billboards_; }
    int32_t ListChanges() const { return list_changes_; }
    uint32_t UpdateStamp() const { return update_stamp_; }
    uint32_t FrameStamp() const { return frame_stamp_; }

    // The share list.
    Share* LoadShare(const char* file, std::string* relative_name);
    Share* CreateShare(const uint8_t* data, size_t size, const char* share_name,
                       const char* folder);
    void AddShare(Share* share);
    bool RemoveShare(Share* share);
    const std::list<Share*>& Shares() const { return shares_; }

    // Animations of sprites.
    bool LoadAnime(Billboard* sprite, const char* file, uint32_t flags);
    bool DuplicateBillboard(Billboard* sprite, Billboard* source, uint32_t flags);
    Share* LoadExtraShare(AnimePlayer* player, const char* file);
    Share* ExtraShareFromBillboard(AnimePlayer* player, Billboard* other);
    bool RegistExtraShare(AnimePlayer* player, Share* share);

    // The world-to-camera rotation of the current camera and its inverse: the build's while
    // one runs, else worked out now.
    platform::Matrix InverseCameraRotation();

    SoundCache& soundCache() { return sound_cache_; }
    SpriteRenderer& renderer() { return renderer_; }
    DrawContext& drawContext() { return context_; }
    DeviceStateBlock& stateBlock() { return state_block_; }

  private:
    void ComputeCameraRotation(platform::Matrix* rotation, platform::Matrix* inverse) const;

    SoundCache sound_cache_;
    std::list<Share*> shares_;
    std::list<Billboard*> billboards_;
    CoordinatePair render_to_client_{DefaultRenderToClient, 0};
    CoordinatePair client_to_render_{DefaultClientToRender, 0};
    uint32_t update_stamp_ = 0;
    int32_t list_changes_ = 0;
    bool skip_next_update_ = false;
    uint32_t frame_stamp_ = 1;
    double shortest_page_time_ = 0.2;
    double max_lag_ = 0;
    int32_t texture_format_ = 0;
    SpriteRenderer renderer_;
    DrawContext context_;
    DeviceStateBlock state_block_;
};

// The one core, made on first use.
BillboardCore* GetBillboardCore();
