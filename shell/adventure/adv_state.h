// AdventureState: the values of game mode 1, the visual-novel screen, in one program-wide
// record of the main thread: the view the 800 x 600 scene is scaled into, the message
// window's visibility and fade, the reader wait and the wait counter, auto and skip modes,
// the page being filled, the speaker, the running cross-fades, the choice menu being built,
// and the state of the scene's background transition, shake and margin fade.
//
// The pictures themselves (background, stands, face, the text texture and its planes) are
// owned by the scene pictures and the message window; this record only holds their timers
// and flags, so the update and the commands can be tested without a drawing device.
#pragma once

#include <cstdint>

class MenuWindow;

struct ViewRectangle {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// The timed, eased change of the background's placement (native command 27).
struct BaseTransition {
    double duration = 0, timer = 0;  // seconds; runs while the duration is not 0
    int32_t easing = 0;              // 1 sine, 2 one minus cosine, 3 half cosine, else linear
    float fromX = 0, fromY = 0, toX = 0, toY = 0;
    float fromScaleX = 1, fromScaleY = 1, toScaleX = 1, toScaleY = 1;
    float fromRotation = 0, toRotation = 0;
    int32_t fromAlpha = 255, toAlpha = 255;

    // Every start value takes its end value (the transition has arrived).
    void Settle() {
        fromX = toX;
        fromY = toY;
        fromScaleX = toScaleX;
        fromScaleY = toScaleY;
        fromRotation = toRotation;
        fromAlpha = toAlpha;
    }
};

inline constexpr int32_t kBlendAdditive = 2;
inline constexpr int32_t kBlendMultiplicative = 5;

struct AdventureState {
    double ViewScale = 0;  // 0 until the first StartScript
    ViewRectangle ViewRect;

    bool windowVisible = false;
    float windowFadeTimer = 0;  // 0.2 s counting down while the window fades
    bool readerWait = false;
    uint32_t waitCounter = 0;      // ms; the script does not run while it is not 0
    int32_t autoPageTime = 0;      // ms, built by the text layout
    int32_t pageLineCounter = -1;  // -1: the next line starts a new page
    bool autoMode = false;
    bool skipMode = false;
    bool skipping = false;  // recomputed every frame
    bool skipDisabled = false;
    bool backlogFrozen = false;
    bool loadAllowed = false, saveAllowed = false, titleAllowed = false;
    char speakerName[64] = {};
    int32_t fadesRunning = 0;
    int32_t mascotModeMemory = 0;
    MenuWindow* choiceMenu = nullptr;  // the menu the choice commands are filling
    bool choiceCancellable = false;
    double backlogRepeatTimer = 0;
    uint8_t backlogFirstPress = 1;
    bool battleDrawnBehind = false;
    bool restartPending = false;  // system function 53, run when the command has returned

    // Scene pictures.
    BaseTransition transition;
    int32_t baseBlendMode = 1;
    bool flattenAtEnd = false;
    int32_t shakeX = 0, shakeY = 0;
    double shakeDuration = 0, shakeTimer = 0;
    double marginTimer = 1.0;
    int32_t marginDirection = 0;  // 0 uncover, else cover
};

AdventureState& Adv();

// The view of the 800 x 600 scene on a screen: min(width x 0.00125, height / 600), and the
// scaled rectangle centred on the screen.
double ComputeViewScale(uint32_t screen_width, uint32_t screen_height);
ViewRectangle ComputeViewRect(double scale, uint32_t screen_width, uint32_t screen_height);
// Sets ViewScale and ViewRect from the screen size settings.
void UpdateViewFromSettings();

// The message window's hidden fraction, 0 fully shown to 1 fully hidden, from its
// visibility and fade timer.
double MessageHiddenFraction();

// ---------------------------------------------------------------------------------------
// Tests

// Back to the state of a new run.
void ResetAdventureState();
