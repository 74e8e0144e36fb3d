// Billboard: one sprite. A flat sprite is drawn in render-target pixels, a 3D one is placed in
// the scene (48 image pixels to a unit) facing the camera. It plays the labelled animations
// of a Share through its AnimePlayer and carries its placement (position, rotation, scale,
// extra matrix), its drawing attributes (colour, blend remap, render number, sort depth,
// depth bias), a 14-bit flag word, four callbacks and its line of the report.
//
// The BillboardCore lists a sprite once its animation is loaded; the destructor takes it out.
// Operations that need the animation fail quietly (0, false, the defaults) before then.
//
// Flag word bits (initial 0x0043):
//   0 visible          1 playing (the label's time advances)     2 mirror x    3 mirror y
//   4 3D sprite laid on the ground-aligned strip (modes 3, 4)    5 with 4: split at the origin
//   6 loop silently    7 catch-up (every passed step entered in one update)
//   8 camera-facing 3D sprite sent as world-space vertices       9 yaw-pitch-roll rotation order
//   10 glow (a second, enlarged additive pass)  11 glow at half-size texture
//   12 sound cues muted                         13 reports its lag to the core
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/math/math.h"
#include "sprite/script/anime_script.h"

class AnimePlayer;
class BillboardCore;
class Share;

inline constexpr uint32_t kKeepFlags = 0xFFFFFFFF;
inline constexpr uint32_t kDefaultBillboardFlags = 0x0043;

enum : uint32_t {
    kFlagVisible = 1u << 0,
    kFlagPlaying = 1u << 1,
    kFlagMirrorX = 1u << 2,
    kFlagMirrorY = 1u << 3,
    kFlagStrip = 1u << 4,
    kFlagSplit = 1u << 5,
    kFlagLoop = 1u << 6,
    kFlagCatchUp = 1u << 7,
    kFlagWorldSpace = 1u << 8,
    kFlagYawPitchRoll = 1u << 9,
    kFlagGlow = 1u << 10,
    kFlagGlowHalfSize = 1u << 11,
    kFlagMuted = 1u << 12,
    kFlagReportLag = 1u << 13,
};

// Bits of the state byte.
enum : uint8_t {
    kStateInitialised = 1 << 0,
    kState3D = 1 << 1,
    kStateEventsSuppressed = 1 << 2,
    kStateSoundsSuppressed = 1 << 3,
    kStatePageChange = 1 << 4,
};

class Billboard;
// A missing function counts as returning 1.
using BillboardAdvanceCallback = int (*)(Billboard* sprite, double dt, void* user);
using BillboardLabelEndCallback = int (*)(Billboard* sprite, double overshoot, void* user);
using BillboardMarkerCallback = int (*)(Billboard* sprite, int32_t marker, void* user);
using BillboardDestroyCallback = void (*)(Billboard* sprite, void* user);

template <typename F>
struct BillboardCallback {
    F function = nullptr;
    void* user = nullptr;
};

// One part of a sprite's placement with its cached matrix.
struct TransformPart {
    enum : uint8_t { kIdentity = 1, kRecompute = 2, kRetest = 4 };
    platform::Matrix matrix = platform::MatrixIdentity();
    uint8_t flags = kIdentity;
    void Mark() { flags |= kRecompute | kRetest; }
};

struct SpriteTransform {
    platform::Matrix matrix = platform::MatrixIdentity();  // scale x rotation x position
    uint8_t flags = TransformPart::kIdentity;
    struct Position : TransformPart {
        float x = 0, y = 0, z = 0;
        bool mirrorX = false, mirrorY = false;
    } position;
    struct Rotation : TransformPart {
        float x = 0, y = 0, z = 0;
        bool yawPitchRoll = false;
    } rotation;
    struct Scale : TransformPart {
        float uniform = 1, x = 1, y = 1;
    } scale;
    void Mark() { flags |= TransformPart::kRecompute | TransformPart::kRetest; }
    // Recomputes what is marked; returns the matrix.
    const platform::Matrix& Update();
    const platform::Matrix& PositionMatrix();
    const platform::Matrix& RotationMatrix();
    const platform::Matrix& ScaleMatrix();
    bool RotationIsIdentity();
};

class Billboard {
  public:
    Billboard();
    virtual ~Billboard();
    Billboard(const Billboard&) = delete;
    Billboard& operator=(const Billboard&) = delete;

    virtual bool LoadAnime(const char* file, uint32_t flags);
    virtual bool DuplicateAnime(Billboard* source, uint32_t flags);
    virtual bool CopyFrom(Billboard* source, uint32_t flags);
    virtual bool LoadTextures();
    virtual Share* AddExtraShareFromFile(const char* file);
    virtual Share* AddExtraShare(Billboard* other);
    virtual bool RemoveExtraShare(Share* share);
    virtual bool RemoveExtraShares();
    virtual bool ReplaceImage(const char* graph, const char* image, Share* share);
    virtual bool ReplaceImageAll(const char* graph, const char* image);
    virtual bool ReplaceImageAt(const char* old_image, const char* new_image, Share* share);
    virtual bool ReplaceImageAtAll(const char* old_image, const char* new_image);
    virtual bool RestoreImage(const char* graph, Share* share);
    virtual bool RestoreImageAll(const char* graph);
    virtual bool RestoreImageAt(const char* image, Share* share);
    virtual bool RestoreImageAtAll(const char* image);
    virtual bool RestoreImages(Share* share);
    virtual bool RestoreImagesAll();
    // Destroys the sprite; null-safe (a static helper takes the pointer for that).
    virtual void Release();
    virtual bool SetAnime(const char* label, uint32_t flags, double start_time);
    virtual const char* GetAnimeLabel();
    virtual bool IsExistAnime(const char* label);
    virtual int32_t GetStoreAnimeCount();
    virtual const char* GetStoreAnime(int32_t index);
    virtual double GetPlayTime();
    virtual bool SeekAnime(double time);
    virtual double GetLabelTime();
    virtual double GetLag();
    virtual double GetLabelDuration();
    virtual const AnimeMarkerTable* GetMarkerTimes();
    virtual int32_t GetPage();
    virtual double GetPageTime();
    virtual float GetYaw();
    virtual int SetWorldPosition(const float* p);
    virtual int SetScreenPosition(const float* p);
    virtual int SetClientPosition(const float* p);
    virtual int SetPosition(const float* p);
    virtual int SetRenderPosition(const float* p);
    virtual int SetScale(float uniform);
    virtual int SetScaleXY(const float* xy);
    virtual int SetRotation(const float* angles);
    virtual void SetExtraMatrix(const platform::Matrix* m);
    virtual void SetYaw(float angle);
    virtual void SetBlendRemap(int32_t row);
    virtual void SetColor(uint32_t argb);
    virtual void SetUpdateGroup(int32_t group);
    virtual void SetRenderNumber(int32_t number);
    virtual void SetSortDepth(float depth);
    virtual const uint32_t* GetFlags();
    virtual int GetFlagBit0();
    virtual int GetFlagBit1();
    virtual int GetFlagBit2();
    virtual int GetFlagBit3();
    virtual int GetFlagBit4();
    virtual int GetFlagBit5();
    virtual int GetFlagBit6();
    virtual int GetFlagBit7();
    virtual int GetFlagBit8();
    virtual int GetFlagBit9();
    virtual int GetFlagBit10();
    virtual int GetFlagBit11();
    virtual int GetFlagBit12();
    virtual int GetFlagBit13();
    virtual int SetFlags(const uint32_t* flags);
    virtual int SetFlagBit0(bool on);
    virtual int SetFlagBit1(bool on);
    virtual int SetFlagBit2(bool on);
    virtual int SetFlagBit3(bool on);
    virtual int SetFlagBit4(bool on);
    virtual int SetFlagBit5(bool on);
    virtual int SetFlagBit6(bool on);
    virtual int SetFlagBit7(bool on);
    virtual int SetFlagBit8(bool on);
    virtual int SetFlagBit9(bool on);
    virtual int SetFlagBit10(bool on);
    virtual int SetFlagBit11(bool on);
    virtual int SetFlagBit12(bool on);
    virtual int SetFlagBit13(bool on);
    // Hooks, empty here.
    virtual void OnAdvanced(double dt, bool animate);
    virtual bool IsDrawn(bool visible);
    virtual void OnLabelEnd(double overshoot);
    virtual void OnEvent(int32_t marker);
    virtual bool IsPlaying();
    virtual void SetPlaying(bool on);
    virtual void PrintInfo();

    // Null-safe destruction through the virtual destructor.
    static void Release(Billboard* sprite);

    // Position queries: world (3D: the position; flat: unprojected), screen (3D: projected;
    // flat: the position) and client (the screen position in the 800 x 600 client space).
    platform::Vec3 WorldPosition();
    platform::Vec3 ScreenPosition();
    platform::Vec3 ClientPosition();
    // The world matrix of a 3D sprite: image y turned up, scale, rotation, mirrors, facing
    // the camera (the inverse camera rotation; null works it out from the current camera),
    // position, extra matrix.
    platform::Matrix CameraFacingMatrix(const platform::Matrix* inverse_camera);
    bool IsInitialised() const { return state & kStateInitialised; }
    bool Is3D() const { return state & kState3D; }
    int GetFlagBit(int bit);
    int SetFlagBit(int bit, bool on);
    // A number no other sprite of this run has had: the player's check that a sprite a
    // callback may have destroyed is still the same one.
    uint64_t serial() const { return serial_; }

    BillboardCore* core;
    Share* share = nullptr;  // one reference
    std::string name;
    std::string label;  // the label that plays, "" when none
    int32_t blendRemap = 0;
    uint32_t color = 0xFFFFFFFF;
    platform::Matrix extraMatrix = platform::MatrixIdentity();
    float yaw = 0;
    platform::Matrix yawMatrix = platform::MatrixIdentity();
    int32_t updateGroup = 0;
    int32_t renderNumber = 0;
    float sortDepth;  // the quiet NaN: none
    // One bias per blend mode 0..5; null uses the renderer's defaults.
    std::unique_ptr<float[]> depthBias;
    std::unique_ptr<platform::Buffer3DParams> sound3D;
    BillboardCallback<BillboardAdvanceCallback> advanceCallback;
    BillboardCallback<BillboardLabelEndCallback> labelEndCallback;
    BillboardCallback<BillboardMarkerCallback> markerCallback;
    BillboardCallback<BillboardDestroyCallback> destroyCallback;
    uint32_t flags = kDefaultBillboardFlags;
    uint8_t state = kState3D;
    std::vector<bool> bitStack;
    SpriteTransform transform;
    std::unique_ptr<AnimePlayer> player;

  private:
    bool Ready() const;
    template <typename Op>
    bool EachHandle(Op op);
    uint64_t serial_;
};

// Loads the file into the sprite; on failure releases the sprite and returns null. A null
// sprite or name gives null.
Billboard* CreateBillboard(Billboard* sprite, const char* file, uint32_t flags);

// The quiet NaN that marks unset values (bits 0x7FC00000).
float UnsetFloat();
