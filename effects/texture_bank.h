// Effect pictures: where they are found ("bmp\effect\<name>.png"), the texture format they
// are loaded in for the back buffer at hand, and TextureBank, the list in which an effect
// (or the effect engine as a whole) keeps the textures it loaded by name until it is
// cleared. Names come from data; the file layer keeps them inside the game tree.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/d3d_texture.h"
#include "foundation/ref.h"

// The format to load a picture of format `image` in on a back buffer of format
// `back_buffer`: 32-bit back buffers widen the deep and paletted formats to A8R8G8B8,
// 16-bit ones narrow colour to R5G6B5, alpha to A4R4G4B4 and palettes to A1R5G5B5, any other
// back buffer widens palettes only. Formats not named stay as they are.
uint32_t EffectTextureFormatFor(uint32_t back_buffer, uint32_t image);
// The format for the picture file at `path` on the current back buffer; 0 (the picture's
// own) for a file that cannot be read.
uint32_t ChooseEffectTextureFormat(const char* path);

// Loads the effect picture `name` into `out` with the "FieldReduce" reduction; `format` 0
// chooses one (ChooseEffectTextureFormat). False when the load failed (logged by the file
// layer or the loader); `out` is then empty. The reduction factor is restored either way.
bool LoadEffectTexture(Ref<D3DTexture>& out, const char* name, uint32_t flags, uint32_t usage,
                       uint32_t format, uint32_t pool, uint32_t filter);

// Size options of TextureBank::Load.
enum : int32_t { kBankFullSize = 0, kBankFieldReduce = 1, kBankCharReduce = 2 };

class TextureBank {
  public:
    TextureBank() = default;
    TextureBank(const TextureBank&) = delete;
    TextureBank& operator=(const TextureBank&) = delete;
    ~TextureBank() { Clear(); }

    // Loads the effect picture `name` (managed pool, no filtering, the chosen format), reduced
    // by the option's setting (kBankFullSize and any other value: the factor as it is), and
    // keeps it. A picture that cannot be loaded is not kept.
    void Load(const char* name, int32_t option);
    // Keeps the reference (moved in to hand it over, copied to share it); null is ignored.
    void Push(Ref<D3DTexture> texture);
    // Releases every texture.
    void Clear();

    const std::vector<Ref<D3DTexture>>& textures() const { return textures_; }

  private:
    std::vector<Ref<D3DTexture>> textures_;
};

// The effect engine's own bank, made empty on first use.
TextureBank& GetEffectTextureBank();
