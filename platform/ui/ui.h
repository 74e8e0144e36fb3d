// Dialog boxes: modal dialogs laid out as the old resource dialogs were (controls with
// numeric ids at fixed pixel rectangles) and driven by a procedure that receives the events
// a dialog procedure received (init, commands, slider scrolls, destroy). Drawn with Dear
// ImGui, either in a window of their own (before the game window exists) or over the game:
// then they are drawn into the device's window at every Present, over its last frame.
//
// Texts are CP936 bytes as the game keeps them and are converted only to be drawn. In the
// texts of buttons, check boxes, radio buttons, labels and group boxes "&X" makes X the
// access key (shown underlined, chosen with Alt+X; "&&" is a plain "&"), "&@" breaks the
// line, and a part after "\t" is aligned right.
//
// Keyboard: Enter presses the focused push button or else the default button, Escape and
// closing the window send kIdCancel, Tab and Shift+Tab move the focus, Space presses the
// focused control, the arrow keys move a focused slider, radio group or combo box.
//
// Timers: a dialog's procedure may set timers that run while the dialog is shown (in its
// modal loop, after the frame's events); they end with the dialog.
//
// A help box (control kHelpBoxId) shows the help text of the control under the pointer,
// as subclassed controls did: a control of a page inside a tab control writes into the help
// box of the dialog that holds the page and empties it when the pointer leaves; a control
// of a top-level dialog writes into that dialog's own help box, where the text stays until
// another control is hovered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class GfxDevice;

namespace ui {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kHelpBoxId = 1010;

enum class ControlKind {
    Button,
    DefaultButton,  // pressed by Enter
    CheckBox,       // toggles itself when clicked
    RadioButton,    // checks itself and clears the others of its group when clicked
    GroupBox,
    Label,
    HelpBox,  // a sunken label that help texts go into
    TextBox,  // read-only, several lines, scrolls
    Slider,
    ComboBox,    // a drop-down list; items carry a data value
    TabControl,  // items are the tabs; a page dialog may be opened inside
    Edit,        // read-only, one line, white while enabled; takes the focus when clicked
    Canvas,      // shows the rectangles its procedure gives it (SetCanvas)
};

// Style bits of a control.
enum : uint32_t {
    kStyleGroup = 0x1,      // a radio button that starts a new group
    kStyleRight = 0x2,      // text aligned right
    kStyleCenter = 0x4,     // text centred
    kStyleHidden = 0x8,     // starts hidden
    kStyleDisabled = 0x10,  // starts disabled
};

struct ControlDesc {
    ControlKind kind;
    int id;
    const char* text;  // CP936; may be null
    int x, y, width, height;
    uint32_t style = 0;
};

// FocusGained and FocusLost come from edits only, as the old edit notifications did.
enum class Notify { Clicked, SelectionChanged, FocusGained, FocusLost };

// A filled rectangle of a canvas, in pixels of the control (right and bottom excluded):
// a one-pixel line is a rectangle one pixel wide.
struct CanvasRect {
    int left, top, right, bottom;
    uint32_t rgb;  // 0xRRGGBB
    bool operator==(const CanvasRect&) const = default;
};

// The scroll codes of a slider, with the values of the old trackbar notifications.
enum class ScrollCode : int {
    LineUp = 0,
    LineDown = 1,
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4,  // the dragged thumb was released
    ThumbTrack = 5,     // the thumb is being dragged
    Top = 6,
    Bottom = 7,
    EndScroll = 8,
};

class Dialog;

class DialogProc {
  public:
    virtual ~DialogProc() = default;
    virtual void OnInit(Dialog&) {}
    // Button, check box and radio clicks; combo box and tab selections; kIdCancel for
    // Escape and the window's close box.
    virtual void OnCommand(Dialog&, int /*id*/, Notify) {}
    virtual void OnScroll(Dialog&, int /*id*/, ScrollCode, int /*position*/) {}
    // A timer set with Dialog::SetTimer is due.
    virtual void OnTimer(Dialog&, int /*id*/) {}
    virtual void OnDestroy(Dialog&) {}
};

struct Surface;

class Dialog {
  public:
    Dialog(std::string title, int width, int height, const std::vector<ControlDesc>& controls);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const std::string& Title() const { return title_; }
    void SetTitle(std::string_view cp936);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Has(int id) const { return Find(id) != nullptr; }

    // Setters never notify the procedure, as the old control messages did not.
    void SetText(int id, std::string_view cp936);
    std::string Text(int id) const;
    void Enable(int id, bool enabled);
    bool IsEnabled(int id) const;
    void Show(int id, bool shown);
    bool IsVisible(int id) const;
    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;

    void SetSliderRange(int id, int min, int max);
    void SetSliderTicks(int id, int frequency);  // 0: no tick marks
    void SetSliderPos(int id, int position);     // clamped to the range
    int SliderPos(int id) const;
    int SliderMin(int id) const;
    int SliderMax(int id) const;

    // Combo box items and tabs.
    void ClearItems(int id);
    int AddItem(int id, std::string_view cp936, intptr_t data = 0);  // its index, or -1
    int ItemCount(int id) const;
    std::string ItemText(int id, int index) const;
    intptr_t ItemData(int id, int index) const;  // 0 for an index that is not there
    void SetSelection(int id, int index);        // -1 selects nothing
    int Selection(int id) const;                 // -1 when nothing is selected

    void AttachHelpText(int id, std::string_view cp936);

    // What a canvas shows, drawn in order and clipped to it; empty: nothing.
    void SetCanvas(int id, std::vector<CanvasRect> rects);
    const std::vector<CanvasRect>& Canvas(int id) const;

    // Timers. Setting a timer that exists replaces it; the first run is one period from
    // now. Each due timer runs once per pass of the modal loop (a late one is not run
    // twice), after the pass's events, earliest first. While test steps run, time goes on
    // by 1/60 s a pass, so a timer of up to 16 ms runs once in every pass. They stop when
    // the modal loop ends, before the procedure's OnDestroy.
    void SetTimer(int id, int period_ms);
    void KillTimer(int id);
    bool HasTimer(int id) const;

    // The window whose input this dialog receives, as input devices name it: the dialog's
    // own window, or null when it is drawn over the game or not shown.
    void* InputWindow() const;

    // A page shown inside tab control `tab_id`: the dialog owns it and its procedure; the
    // procedure's OnInit runs at once. ClosePage runs the page's OnDestroy and frees both.
    Dialog* OpenPage(int tab_id, std::unique_ptr<Dialog> page, std::unique_ptr<DialogProc> proc);
    void ClosePage();
    Dialog* Page() const { return page_.get(); }
    Dialog* Parent() const { return parent_; }

    // Ends the modal loop with `result` after the current event.
    void End(int result);
    bool Ended() const { return ended_; }
    int Result() const { return result_; }

    // The top-left corner on the screen (a dialog in its own window) or in the game window;
    // false before the dialog is shown.
    bool Position(int* x, int* y) const;
    void MoveTo(int x, int y);

    // What the user does. The drawing calls these; tests may call them directly. Disabled
    // and hidden controls ignore them. SetFocus tells an edit that gains or loses the focus
    // (FocusGained, FocusLost), whoever moves it.
    void UserClick(int id);
    void UserSelect(int id, int index);
    void UserScroll(int id, ScrollCode code, int position);
    void UserHover(int id);        // 0: the pointer is over no control of this dialog
    bool UserAccessKey(char key);  // Alt+key; false when no control has that key
    void UserCancel();
    void UserEnter();
    void UserTab(int step);  // focus to the next (1) or previous (-1) control
    int FocusedControl() const { return focus_; }
    void SetFocus(int id);

    struct Item {
        std::string text;  // CP936
        intptr_t data = 0;
    };
    struct Control {
        ControlDesc desc;
        std::string text;  // CP936
        std::string help;  // CP936
        bool enabled = true, visible = true, checked = false;
        int min = 0, max = 100, pos = 0, ticks = 0;
        std::vector<Item> items;
        int selection = -1;
        std::vector<CanvasRect> canvas;
        uint32_t version = 0;  // bumped by every change of a text
        // The drawing's converted texts, made again when `version` moves on.
        struct Display {
            uint32_t version = ~0u;
            std::string text, right;           // UTF-8, access-key marks taken out
            int key_begin = -1, key_end = -1;  // the access key's bytes in `text`
            std::vector<std::string> items;
        };
        mutable Display display;
    };
    const std::vector<Control>& Controls() const { return controls_; }
    Control* Find(int id);
    const Control* Find(int id) const;
    // Bumped by every change of a text in the dialog or its page (glyphs to load).
    uint32_t TextVersion() const { return text_version_; }

  private:
    friend struct Surface;
    friend int RunModal(Dialog&, DialogProc&, GfxDevice*, std::function<void()>);
    friend void RunDueTimers(Dialog&, int64_t);
    friend int64_t EarliestTimerDue(const Dialog&);
    friend void StopTimers(Dialog&);
    void TextChanged(Control& c);
    void Send(int id, Notify code);
    void NotifyFocus(int id, bool gained);
    std::vector<int> FocusOrder() const;

    std::string title_;
    int width_, height_;
    std::vector<Control> controls_;
    DialogProc* proc_ = nullptr;
    Dialog* parent_ = nullptr;
    int page_tab_ = 0;
    std::unique_ptr<Dialog> page_;
    std::unique_ptr<DialogProc> page_proc_;
    Surface* surface_ = nullptr;  // while shown
    int hovered_ = 0;
    int focus_ = 0;
    bool ended_ = false;
    int result_ = 0;
    uint32_t text_version_ = 0;
    struct Timer {
        int id;
        int period_ms;
        int64_t due_ms;
    };
    std::vector<Timer> timers_;
};

// Runs the dialog modally: in the window of `over` (the game's device) when given, else in
// a window of its own. Over the game, `present` shows the game's last picture (the dialog is
// drawn into it by the device's present overlay); without one the device's Present shows the
// whole back buffer in the whole window. Returns the result given to End, or -1 when the
// dialog cannot be shown.
int RunModal(Dialog& dialog, DialogProc& proc, GfxDevice* over = nullptr,
             std::function<void()> present = {});

// A dialog's frame is being drawn: the pointer's and the keyboard's actions reach the
// procedures from inside it. Nothing may present the device then (its overlay draws the
// dialog), so a procedure that repaints the game hands the repaint to RunBetweenFrames.
bool InDialogFrame();
// Runs `work` at once outside a dialog frame; inside one, right after that frame is done
// (before the modal loop reads the next events), in the order queued.
void RunBetweenFrames(std::function<void()> work);

// ---------------------------------------------------------------------------------------
// Tests and headless runs.
//
// Test steps run one at the start of each frame of whichever modal loop is running, with
// its dialog, before the frame's events are read and it is drawn. A loop that finds no step
// left ends its dialog with kStepsRanOut. Without steps and without a display, a dialog
// answers at once as Enter would (its default button).
using TestStep = std::function<void(Dialog&)>;
inline constexpr int kStepsRanOut = -2;
void QueueTestSteps(std::vector<TestStep> steps);
void ClearTestSteps();
size_t PendingTestSteps();

// The last frame drawn while test steps were queued: ARGB, rows top-down.
struct FramePixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};
const FramePixels& LastFrame();
// Where a control was drawn in the last frame, in window pixels; false when it was not.
bool ControlRectInFrame(const Dialog& dialog, int id, int* x, int* y, int* width, int* height);

// Pointer events as the window would send them, at window pixels of the last frame.
void FeedPointerMove(int x, int y);
void FeedPointerButton(int x, int y, bool down);  // the left button
// Moves the pointer onto the middle of a control drawn in the last frame; false when it
// was not drawn.
bool FeedPointerOnto(const Dialog& dialog, int id);

// Dialog frames asked for while one was being drawn, and refused, since the start.
uint64_t RefusedNestedFrames();

// How the drawing reads a control text. The access key ("&X"), upper case; 0 when it has
// none.
char AccessKey(std::string_view cp936);
// Converts a control text: "&X" loses its "&" (its bytes are kept as the key range), "&&"
// becomes "&", "&@" a line break, and the part after the first "\t" goes to `right`.
void ParseControlText(std::string_view cp936, Dialog::Control::Display* display);

}  // namespace ui
}  // namespace platform
