#include "effects/texture_bank.h"

#include "foundation/d3d_application.h"
#include "foundation/resource_paths.h"
#include "foundation/transform_snapshot.h"  // TextureReductionGuard
#include "sprite/adv/adv_sprite.h"          // the picture format rules the sprites share

uint32_t EffectTextureFormatFor(uint32_t back_buffer, uint32_t image) {
    return MapImageFormat(back_buffer, image);
}

uint32_t ChooseEffectTextureFormat(const char* path) {
    uint32_t back_buffer = platform::kFmtUnknown;
    if (platform::GfxDevice* device = D3D_Device())
        back_buffer = device->PresentParams().back_buffer_format;
    else if (const D3DApplication* app = D3DApp())
        back_buffer = app->presentParams.back_buffer_format;
    return EffectTextureFormatFor(back_buffer, ReadImageFileFormat(path));
}

namespace {

// The guard's kinds 1 and 2 are the bank's options "FieldReduce" and "CharReduce"; its kind
// -1 leaves the factor as it is.
constexpr int32_t kLeaveReduction = -1;

platform::GfxResult LoadReduced(const char* name, int32_t reduction, Ref<D3DTexture>& out,
                                uint32_t flags, uint32_t usage, uint32_t format, uint32_t pool,
                                uint32_t filter) {
    const char* path = GetFileName(PathKind::EffectImage, name ? name : "");
    if (format == 0) format = ChooseEffectTextureFormat(path);
    TextureReductionGuard reduce(reduction, 1);
    return D3D_LoadTextureOrNone(path, out.out(), flags, usage, format, pool, filter);
}

}  // namespace

bool LoadEffectTexture(Ref<D3DTexture>& out, const char* name, uint32_t flags, uint32_t usage,
                       uint32_t format, uint32_t pool, uint32_t filter) {
    return !platform::GfxFailed(
               LoadReduced(name, kBankFieldReduce, out, flags, usage, format, pool, filter)) &&
           out;
}

void TextureBank::Load(const char* name, int32_t option) {
    Ref<D3DTexture> texture;
    // Any other option leaves the reduction factor as it is.
    const int32_t reduction =
        option == kBankFieldReduce || option == kBankCharReduce ? option : kLeaveReduction;
    if (!platform::GfxFailed(LoadReduced(name, reduction, texture, 0, 0, 0, platform::kPoolManaged,
                                         kD3DXFilterNone)) &&
        texture)
        textures_.push_back(std::move(texture));
}

void TextureBank::Push(Ref<D3DTexture> texture) {
    if (texture) textures_.push_back(std::move(texture));
}

void TextureBank::Clear() {
    // Released one by one from a moved-out list, so a texture whose release reaches the bank
    // again finds it already empty.
    std::vector<Ref<D3DTexture>> old = std::move(textures_);
    textures_.clear();
    old.clear();
}

TextureBank& GetEffectTextureBank() {
    // The texture list is made before the bank, so it outlives the bank at exit; the
    // shutdown empties the bank before the device goes.
    static struct {
        const std::vector<D3DTexture*>& list = D3D_TextureList();
        TextureBank bank;
    } holder;
    return holder.bank;
}
