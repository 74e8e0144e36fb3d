// The pictures of the adventure scene under the message window: the background "BASE",
// the stand pictures of the characters, the speaker's face inside the window, and "FADE",
// the captured image of the scene that cross-fades, shakes and flattening transitions use.
// Their timers and flags are in AdventureState; the layers are held by the one
// ScenePictures object that the drawing code installs. Without one the scene has no
// pictures: every load fails and the commands that need a background yield.
#pragma once

#include <cstdint>
#include <string>

struct D3DTexture;

// Where the background stands, for the transition commands.
struct BasePlacement {
    float x = 0, y = 0;  // position
    float originX = 0, originY = 0;
    float scaleX = 1, scaleY = 1;
    float rotation = 0;
    int32_t alpha = 255;
};

class ScenePictures {
  public:
    virtual ~ScenePictures() = default;

    // Background. A name is a picture of "visual\%s"; null makes an opaque black picture of
    // the screen size. False when no background results (a picture that cannot be loaded
    // leaves none).
    virtual bool SetBackground(const char* name) = 0;
    virtual bool HasBackground() const = 0;
    virtual void ReleaseBackground() = 0;
    // Loads the picture into the background's texture at (x, y); false without a
    // background or when it cannot be loaded.
    virtual bool LoadIntoBackground(const char* name, int32_t x, int32_t y) = 0;
    virtual void FillBackground(uint32_t argb) = 0;
    // The background's colour (it tints the picture).
    virtual void SetBackgroundColour(uint32_t argb) = 0;
    virtual BasePlacement GetBasePlacement() const = 0;
    // Moves the pivot to (x, y) and the position by the same difference.
    virtual void SetBasePivot(float x, float y) = 0;
    virtual void SetBaseLinearFilter() = 0;
    // Places the background from the transition state.
    virtual void ApplyBaseTransition() = 0;

    // Stand pictures. An empty or null name removes the picture of the slot (slot 0: the
    // last one); false when a picture cannot be loaded.
    virtual bool SetStandPicture(int32_t slot, const char* name) = 0;
    virtual bool HasStand(const char* name) const = 0;
    virtual bool HasStands() const = 0;
    virtual void ClearStandPictures() = 0;
    virtual void PlayStandAnimation(const char* label) = 0;

    // Face picture of "face\%s"; a null or empty name or one beginning with "*" removes it.
    virtual void SetFace(const char* name) = 0;
    virtual bool HasFace() const = 0;
    // The name the face shown was set with; empty when none is shown.
    virtual std::string FaceName() const = 0;

    // draw 1: composes the scene on the back buffer; 0: captures it into FADE.
    virtual void ComposeAdvScene(int32_t draw) = 0;
    // Cross-fade from FADE to the live scene over the milliseconds.
    virtual void StartSceneFade(uint32_t milliseconds) = 0;
    // FADE drawn white (it becomes the flattened picture at the end of a transition).
    virtual void WhitenFade() = 0;
    // Replaces the background by the composed screen; false when it cannot be made.
    virtual bool FlattenScene() = 0;
    // Replaces the background by a picture stretched to the view (the title's gallery);
    // false without a picture or when it cannot be made.
    virtual bool FlattenPicture(D3DTexture* /*picture*/) { return false; }
    // The scene captured and kept in system memory (command 32); restored as the
    // background (command 33). False without a background, or without a backup to restore.
    virtual bool BackupScene() = 0;
    virtual bool RestoreScene() = 0;
    virtual bool HasSceneBackup() const = 0;

    // Releases every layer (they are made again on demand).
    virtual void Release() = 0;
};

// The installed pictures; without an installed object, one that has no pictures.
ScenePictures& Scene();
ScenePictures* SetScenePictures(ScenePictures* scene);

// The easing of the background transition: c runs from 1 at the start to 0 at the end
// (timer / duration); kind 1 sine, 2 one minus cosine, 3 half cosine, else linear.
double EaseTransition(int32_t kind, double c);
