// The scene pictures on the drawing device: BASE (the background plane and its texture),
// the stand pictures (sprites placed by slot: -1 left quarter, -2 right quarter, -3 or a
// lone stand centred), the face plane inside the message window, and FADE, a screen-size
// render-target plane that receives captures of the scene. One frame of the scene is
// composed by ComposeAdvScene: underlay, shake, background with its blend mode, stands,
// cross-fade overlay, margin fade, and the end of a flattening transition.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/ref.h"
#include "shell/adventure/scene_pictures.h"
#include "shell/adventure/scene_sprite.h"

struct D3DPlane;
struct D3DTexture;
namespace platform {
class GfxDevice;
class GfxTexture;
}  // namespace platform

class D3DScenePictures : public ScenePictures {
  public:
    ~D3DScenePictures() override;

    bool SetBackground(const char* name) override;
    bool HasBackground() const override { return base_ != nullptr; }
    void ReleaseBackground() override;
    bool LoadIntoBackground(const char* name, int32_t x, int32_t y) override;
    void FillBackground(uint32_t argb) override;
    void SetBackgroundColour(uint32_t argb) override;
    BasePlacement GetBasePlacement() const override;
    void SetBasePivot(float x, float y) override;
    void SetBaseLinearFilter() override;
    void ApplyBaseTransition() override;

    bool SetStandPicture(int32_t slot, const char* name) override;
    bool HasStand(const char* name) const override;
    bool HasStands() const override { return !stands_.empty(); }
    void ClearStandPictures() override;
    void PlayStandAnimation(const char* label) override;

    void SetFace(const char* name) override;
    bool HasFace() const override { return face_ != nullptr; }
    std::string FaceName() const override { return face_ ? face_name_ : std::string(); }

    void ComposeAdvScene(int32_t draw) override;
    void StartSceneFade(uint32_t milliseconds) override;
    void WhitenFade() override;
    bool FlattenScene() override;
    bool FlattenPicture(D3DTexture* picture) override;
    bool BackupScene() override;
    bool RestoreScene() override;
    bool HasSceneBackup() const override { return backup_ != nullptr; }
    void Release() override;

    // The message window draws the face with its planes.
    void DrawFace();

    struct Stand {
        std::unique_ptr<SceneSprite> sprite;
        std::string name;
        int32_t slot = -1;
        uint32_t blink = 0;  // ms until the next wink may come
    };

    // Tests.
    const std::vector<std::unique_ptr<Stand>>& Stands() const { return stands_; }

  private:
    bool SetFade(uint32_t colour);
    void ReleaseFade();
    void PlaceStands();
    // The back buffer (null) or the used part of a picture stretched into the view.
    bool CopyIntoBase(D3DTexture* picture);

    Ref<D3DPlane> base_;
    Ref<D3DPlane> fade_;
    Ref<D3DPlane> face_;
    std::string face_name_;
    Ref<platform::GfxTexture> backup_;
    std::vector<std::unique_ptr<Stand>> stands_;
};

// The program's scene pictures on the device.
D3DScenePictures& DeviceScenePictures();

// Texture stage 0 modulates texture and diffuse in colour and alpha; stage 1 is off.
void SetModulateStages(platform::GfxDevice* device);
