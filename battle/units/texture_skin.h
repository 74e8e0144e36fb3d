// TEXTURESKIN: a unit shown as one textured quad lying in the board plane (y = 0), cut out
// of a texture by texture coordinates. All texture skins of one texture are gathered into a
// TEXTURESKINS batch, which draws their quads with one call per blend pass: every skin of
// the pass appends its six vertices, and the batch, registered after all of them, flushes.
// The battle keeps the batches in its TextureSkinsRegistry.
//
// A texture skin keeps only a clock; its motions start and end at once.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "battle/units/skin.h"

class ManagedTexture;
class TEXTURESKINS;

// D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1.
struct SkinVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SkinVertex) == 24);
inline constexpr uint32_t kSkinVertexFvf = 0x142;

class TEXTURESKIN : public SKIN {
  public:
    // `uv_size`: width and height of the cut-out in texels (negative width: the whole
    // texture of a batch); `quad_size`: width and depth in board units; `reduction`: 0 none,
    // 1 the field's, 2 the characters' texture reduction. The skin, or null after writing
    // the report into `errors` ("TEXTURESKIN::Create error. Can't load texture. (<name>) ").
    static TEXTURESKIN* Create(BATTLESYSTEM* battle, SkinListener* listener, const char* name,
                               const float* uv_size, const float* quad_size, float u, float v,
                               int32_t reduction, std::ostream& errors);

    TEXTURESKIN(BATTLESYSTEM* battle, SkinListener* listener, const char* name,
                const float* uv_size, const float* quad_size, float u, float v, int32_t reduction,
                std::ostream& errors);
    ~TEXTURESKIN() noexcept(false) override;

    bool OnUpdate(BattleStepRecord* step) override;
    bool OnNotify(int32_t event, int32_t value) override;
    // In the blend pass of its render number: appends its quad to the batch, or draws it
    // with its own texture.
    bool OnBlend(int32_t pass, int32_t layers) override;

    bool IsStatic() override { return true; }
    bool UsesFieldPosition() override { return false; }
    void SetPosition(float x, float y, float z) override;
    float GetSize() override { return size_; }
    void SetSize(float size) override;
    float GetScale() override { return scale_; }
    void SetScale(float scale) override;
    void SetColor(uint32_t rgb) override;
    void SetAlpha(int32_t alpha) override;
    void SetRenderNumber(int32_t number) override { render_number_ = number; }
    void SetOption(bool) override {}
    double GetMotionLength() override { return 0.1; }
    bool StartFrame(const SkinFrame*, bool) override {
        time_ = 0;
        return true;
    }
    double GetTime() override { return time_; }
    void SetTime(double seconds) override { time_ = seconds; }
    void ApplyVisibility() override { visible_ = groupB; }
    void ApplyPlaying(bool, bool) override {}

    TEXTURESKINS* batch() const { return batch_; }
    const float* rect() const { return rect_; }  // umin, vmin, umax, vmax
    const SkinVertex* quad() const { return quad_; }
    uint32_t color() const { return color_; }

  private:
    void Rebuild();

    std::string texture_name_;
    ManagedTexture* own_texture_ = nullptr;  // owned; null when drawn through a batch
    float rect_[4] = {};
    float half_width_ = 0, half_height_ = 0;
    double time_ = 0;
    SkinVertex quad_[6] = {};
    float position_[3] = {};
    float size_ = 1.0f, scale_ = 1.0f;
    uint32_t color_ = 0xFFFFFFFFu;
    bool visible_ = false;
    int32_t render_number_ = 0;
    bool dirty_ = true;
    TEXTURESKINS* batch_ = nullptr;  // not owned
};

// One draw batch per texture, a task of the battle.
class TEXTURESKINS : public BattleTask, public RefCounted {
  public:
    // Throws the error stream after its report ("TEXTURESKINS::Create error. ...").
    TEXTURESKINS(BATTLESYSTEM* battle, const char* name, int32_t reduction, std::ostream& errors);
    ~TEXTURESKINS() noexcept(false) override;
    int32_t Release() override { return RefCounted::Release(); }

    bool OnNotify(int32_t event, int32_t value) override;
    // Draws the quads appended since the last flush in one call.
    bool OnBlend(int32_t pass, int32_t layers) override;

    // The next six vertices of the batch.
    SkinVertex* Append();

    const std::string& textureName() const { return texture_name_; }
    float textureWidth() const { return width_; }
    float textureHeight() const { return height_; }
    int32_t quadCount() const { return quad_count_; }
    size_t capacity() const { return vertices_.size(); }

  private:
    std::string texture_name_;
    ManagedTexture* texture_ = nullptr;  // owned
    float width_ = 0, height_ = 0;
    std::vector<SkinVertex> vertices_;
    int32_t quad_count_ = 0;
};

// The battle's batches, the most recently asked for at the back.
class TextureSkinsRegistry {
  public:
    explicit TextureSkinsRegistry(BATTLESYSTEM* battle) : battle_(battle) {}
    ~TextureSkinsRegistry() { Clear(); }
    TextureSkinsRegistry(const TextureSkinsRegistry&) = delete;
    TextureSkinsRegistry& operator=(const TextureSkinsRegistry&) = delete;

    // The batch of the texture (names compared case-sensitively), made when there is none;
    // null for a null name or when the batch cannot be made (its report is logged).
    TEXTURESKINS* Get(const char* name, int32_t reduction);
    // Deletes every batch.
    void Clear();

    std::deque<TEXTURESKINS*>& queue() { return queue_; }

  private:
    BATTLESYSTEM* battle_;
    std::deque<TEXTURESKINS*> queue_;  // owned; an entry may be null
};

// Draws triangles of skin vertices with the texture, every device state changed given back.
void DrawSkinVertices(ManagedTexture* texture, const SkinVertex* vertices, uint32_t triangles);
