// Modal loops of the dialogs: the window they are drawn in (their own, or the game's through
// the device's Present), Dear ImGui contexts with a CJK font whose glyphs are loaded as the
// texts need them, SDL events turned into pointer, keyboard and dialog actions, and the
// hooks the tests drive them with.
//
// Index of this file:
// [SECTION] Surfaces
// [SECTION] State
// [SECTION] Fonts and style
// [SECTION] Opening and closing a surface
// [SECTION] Frames
// [SECTION] Keyboard and events
// [SECTION] Timers
// [SECTION] The position and the modal loop
// [SECTION] Test hooks
#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gl/gl_context.h"
#include "platform/system/driver_allocation.h"
#include "platform/system/system.h"
#include "platform/text/font.h"
#include "platform/text/text.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window.h"

namespace platform::ui {

// ---------------------------------------------------------------------------------------
// [SECTION] Surfaces

struct Surface {
    // Borrowed: the surface lives on RunModal's stack and ends before the dialog's procedure
    // results are returned.
    Dialog* dialog = nullptr;
    // After a successful OpenSurface either this or `window` is set, not both; the code below
    // tells the two kinds of surface apart by it.
    GfxDevice* device = nullptr;    // over the game
    std::function<void()> present;  // shows the game's picture, else the device's Present
    Window* window = nullptr;       // a window of its own
    GlContext* context = nullptr;
    ImGuiContext* imgui = nullptr;
    // Set by the first DrawFrame, because the backend needs a current GL context to start.
    // CloseSurface shuts the backend down only when this is set.
    bool backend_ready = false;

    // One flag for each code point below 0x10000 that a text has needed. Flags are not cleared
    // while the surface lives, so a text that goes away and comes back causes no new atlas.
    std::vector<bool> glyphs = std::vector<bool>(0x10000, false);
    // Dear ImGui keeps only a pointer to the glyph ranges until the atlas is built, so they need
    // storage that outlasts the call that adds the font.
    ImVector<ImWchar> ranges;
    bool atlas_dirty = true;
    uint32_t seen_version = ~0u;
    const Dialog* seen_page = nullptr;

    // -FLT_MAX is Dear ImGui's value for "no pointer", so nothing is hovered until the first mouse
    // event.
    float mouse_x = -FLT_MAX, mouse_y = -FLT_MAX;
    // `mouse_held` follows the button; `mouse_latch` remembers a press until a frame has used it,
    // even when the release has come by then.
    bool mouse_held[5] = {}, mouse_latch[5] = {};
    float wheel = 0;
    // Indexed by SDL scancode, with the same size as Dear ImGui's KeysDown, which DrawFrame fills
    // from it.
    bool keys[512] = {};
    bool show_focus = false;
    uint64_t last_counter = 0;

    // Over the game: where the dialog's window is, and a move asked for.
    bool placed = false;
    // The top-left corner of the whole window, caption included, in pixels of the game's frame.
    float win_x = 0, win_y = 0;
    bool move_pending = false;
    float move_x = 0, move_y = 0;
    int frame_width = 0, frame_height = 0;
    // Kept in the encoding of Dialog::Title(), not in UTF-8, so that ShowFrame can compare the two
    // directly.
    std::string shown_title;  // a window of its own: the title it shows
};

// ---------------------------------------------------------------------------------------
// [SECTION] State

namespace {

// RunModal takes one step from the front in each pass; a dialog opened inside a step goes on with
// the same queue.
std::deque<TestStep> g_steps;
// Stays set when the queue runs empty, until ClearTestSteps. That is how RunModal tells "the steps
// ran out" from an ordinary run.
bool g_test_mode = false;
// A dialog frame is being drawn: the user actions of the pointer and the keyboard run inside
// it. Work that presents the device (a repaint of the game draws the dialog again through the
// device's overlay) waits in `g_between_frames` until the frame is done.
bool g_in_frame = false;
std::vector<std::function<void()>> g_between_frames;
uint64_t g_refused_frames = 0;
// Also drives DialogClockMs, so timers in tests depend on the number of passes and not on the
// speed of the machine.
uint64_t g_test_passes = 0;  // passes of modal loops run under test steps
FramePixels g_last_frame;
DrawnRects g_last_rects;

// Added to the dialog's height over the game, where Dear ImGui draws the caption; a window of its
// own gets no caption from here.
constexpr float kTitleHeight = 24;

// ---------------------------------------------------------------------------------------
// [SECTION] Fonts and style

// The font file, read once: the face fontconfig picks for Chinese dialog text.
struct FontFile {
    // Set before the first attempt, so a missing or unreadable font is looked for and reported
    // once, not for each dialog.
    bool tried = false;
    std::vector<unsigned char> bytes;
    // Which face to take when the file is a collection of several.
    int index = 0;
};

// Empty `bytes` in the result tell BuildAtlas to use the built-in font. The static object lives
// until the process ends, which lets the atlas of each surface borrow the bytes without a copy.
const FontFile& DialogFont() {
    static FontFile file;
    if (file.tried) return file;
    file.tried = true;
    FontRequest request;
    request.face_name = "\xCB\xCE\xCC\xE5";  // the plain Chinese dialog face
    request.char_set = kCharSetGb2312;
    FontMatch match;
    if (!MatchFont(request, &match)) {
        DebugOutput("ui: no font for dialog texts; using the built-in one\n");
        return file;
    }
    if (FILE* f = std::fopen(match.path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        if (size > 0) {
            file.bytes.resize(static_cast<size_t>(size));
            // A short read counts as no font at all, so half a file never reaches the font
            // builder.
            if (std::fread(file.bytes.data(), 1, file.bytes.size(), f) != file.bytes.size())
                file.bytes.clear();
        }
        std::fclose(f);
    }
    file.index = match.index;
    if (file.bytes.empty()) DebugOutput(("ui: cannot read the font " + match.path + "\n").c_str());
    return file;
}

// Marks the characters of a text that the atlas lacks. ASCII is skipped because the default ranges
// in BuildAtlas hold it; code points from 0x10000 up have no slot in `glyphs`. Only a newly set
// flag makes the atlas dirty, so changing texts made of known characters costs no rebuild.
void AddGlyphs(Surface& s, const std::string& utf8) {
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        if (c >= 0x80 && c < 0x10000 && !s.glyphs[c]) {
            s.glyphs[c] = true;
            s.atlas_dirty = true;
        }
    }
}

// Walks the texts only when the text version or the page differs from the last walk; otherwise a
// frame pays for two comparisons.
void CollectGlyphs(Surface& s) {
    Dialog& d = *s.dialog;
    if (d.TextVersion() == s.seen_version && d.Page() == s.seen_page) return;
    s.seen_version = d.TextVersion();
    s.seen_page = d.Page();
    for (const Dialog* dialog :
         {static_cast<const Dialog*>(&d), static_cast<const Dialog*>(d.Page())}) {
        if (!dialog) continue;
        AddGlyphs(s, Cp936ToUtf8(dialog->Title()));
        for (const Dialog::Control& c : dialog->Controls()) {
            // Must come before `display` is read, as it converts the control's texts into the
            // UTF-8 that AddGlyphs decodes.
            UpdateDisplay(c);
            AddGlyphs(s, c.display.text);
            AddGlyphs(s, c.display.right);
            for (const std::string& item : c.display.items) AddGlyphs(s, item);
        }
    }
}

// Builds the whole font atlas anew from the flags in `glyphs`. Runs before ImGui::NewFrame, since
// the atlas is locked during a frame, and needs the GL context current once the backend is ready.
void BuildAtlas(Surface& s) {
    s.atlas_dirty = false;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    // The replacement character, which Dear ImGui's UTF-8 decoder yields for malformed bytes.
    builder.AddChar(0xFFFD);
    for (unsigned int c = 0x80; c < 0x10000; ++c)
        if (s.glyphs[c]) builder.AddChar(static_cast<ImWchar>(c));
    // BuildRanges appends to the vector, so the ranges of the previous build have to go first.
    s.ranges.clear();
    builder.BuildRanges(&s.ranges);
    const FontFile& file = DialogFont();
    if (!file.bytes.empty()) {
        ImFontConfig config;
        // The bytes belong to the static FontFile. Were the atlas their owner, its Clear() would
        // free memory that the vector still holds.
        config.FontDataOwnedByAtlas = false;
        config.FontNo = file.index;
        config.PixelSnapH = true;
        io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(file.bytes.data()),
                                       static_cast<int>(file.bytes.size()), kFontPixels, &config,
                                       s.ranges.Data);
    } else {
        io.Fonts->AddFontDefault();
    }
    io.Fonts->Build();
    // Replaces the texture that holds the old glyphs. Before the backend is ready there is none;
    // its first NewFrame uploads the atlas along with its other objects.
    if (s.backend_ready) {
        DriverAllocationScope driver;
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

// Turns 0..255 channels into the 0..1 floats of Dear ImGui, opaque: 240 becomes about 0.94.
ImVec4 Rgb(int r, int g, int b) {
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

void SetStyle() {
    ImGuiStyle& st = ImGui::GetStyle();
    ImGui::StyleColorsLight(&st);
    // Without padding the cursor starts at the corner of the client area, which DrawFrame hands to
    // DrawDialogControls as the origin of the controls.
    st.WindowPadding = ImVec2(0, 0);
    st.WindowRounding = 0;
    st.WindowBorderSize = 1;
    st.FrameRounding = 0;
    st.FrameBorderSize = 1;
    // With the 14-pixel font this makes framed items 14 + 2 * 3 = 20 pixels high.
    st.FramePadding = ImVec2(4, 3);
    st.PopupRounding = 0;
    st.PopupBorderSize = 1;
    st.ScrollbarRounding = 0;
    st.GrabRounding = 0;
    st.WindowTitleAlign = ImVec2(0, 0.5f);
    ImVec4* c = st.Colors;
    c[ImGuiCol_Text] = Rgb(0, 0, 0);
    c[ImGuiCol_TextDisabled] = Rgb(109, 109, 109);
    // The same grey that DrawFrame clears a dialog's own window with; change both together.
    c[ImGuiCol_WindowBg] = Rgb(240, 240, 240);
    c[ImGuiCol_PopupBg] = Rgb(255, 255, 255);
    c[ImGuiCol_Border] = Rgb(122, 122, 122);
    c[ImGuiCol_FrameBg] = Rgb(255, 255, 255);
    c[ImGuiCol_FrameBgHovered] = Rgb(255, 255, 255);
    c[ImGuiCol_FrameBgActive] = Rgb(255, 255, 255);
    c[ImGuiCol_TitleBg] = Rgb(255, 255, 255);
    c[ImGuiCol_TitleBgActive] = Rgb(255, 255, 255);
    c[ImGuiCol_TitleBgCollapsed] = Rgb(255, 255, 255);
    c[ImGuiCol_Button] = Rgb(225, 225, 225);
    c[ImGuiCol_ButtonHovered] = Rgb(229, 241, 251);
    c[ImGuiCol_ButtonActive] = Rgb(204, 228, 247);
    c[ImGuiCol_Header] = Rgb(204, 232, 255);
    c[ImGuiCol_HeaderHovered] = Rgb(229, 243, 255);
    c[ImGuiCol_HeaderActive] = Rgb(204, 232, 255);
    c[ImGuiCol_ScrollbarBg] = Rgb(240, 240, 240);
    c[ImGuiCol_TextSelectedBg] = Rgb(153, 201, 239);
}

// Tells Dear ImGui at which index of KeysDown it finds each key it knows. The indices are
// scancodes because DrawFrame copies `keys`, which is indexed by them. A and C serve the
// select-all and copy shortcuts of text fields.
void MapKeys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Opening and closing a surface

bool OpenSurface(Surface& s, Dialog& d, GfxDevice* over) {
    // Over the game neither window nor context is made: the device's own are used when it
    // presents. Otherwise both are made here and owned by the surface.
    s.dialog = &d;
    if (over) {
        s.device = over;
    } else {
        WindowDesc desc;
        desc.title = Cp936ToUtf8(d.Title());
        s.shown_title = d.Title();
        desc.width = d.Width();
        desc.height = d.Height();
        desc.resizable = false;
        s.window = CreateAppWindow(desc);
        if (!s.window) return false;
        std::string error;
        s.context = CreateGlContext(s.window, &error);
        if (!s.context || !MakeGlContextCurrent(s.context)) {
            DebugOutput(("ui: " + error + "\n").c_str());
            // RunModal does not call CloseSurface after a failed opening, so what exists by now is
            // released here, the context before its window.
            if (s.context) DestroyGlContext(s.context);
            DestroyAppWindow(s.window);
            return false;
        }
        // With an interval of 1 the swap waits for the display and so paces the modal loop;
        // without a visible screen there is nothing to wait for.
        SetGlSwapInterval(VideoIsHeadless() ? 0 : 1);
    }
    // Each surface has a context of its own, so a dialog opened from another one does not disturb
    // its state. CreateContext makes the new context current only if there was none, hence the
    // explicit call after it.
    s.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(s.imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep Dear ImGui from writing its settings and log files into the working
    // directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // A drag that starts on the body of the dialog, beside a control, must not move the window.
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    io.SetClipboardTextFn = [](void*, const char* text) { SDL_SetClipboardText(text); };
    io.GetClipboardTextFn = [](void*) -> const char* {
        // Dear ImGui reads the returned pointer after this function has ended, while SDL's string
        // has to be freed here; the static copy bridges the two. It is valid until the next call.
        static std::string kept;
        char* text = SDL_GetClipboardText();
        kept = text ? text : "";
        SDL_free(text);
        return kept.c_str();
    };
    MapKeys(io);
    SetStyle();
    // The starting point for the time step of the first frame.
    s.last_counter = SDL_GetPerformanceCounter();
    return true;
}

// Presenting is also what draws the dialog over the game: the overlay set by ShowFrame runs within
// it. Called without the overlay it shows the bare picture.
void PresentGame(Surface& s) {
    if (s.present)
        s.present();
    else
        s.device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Takes the surface down from the inside out: backend objects, the Dear ImGui context, the
// overlay, then the GL context and its window. The backend's GL objects can be deleted only while
// the context they were made in exists and is current.
void CloseSurface(Surface& s) {
    if (s.imgui) {
        ImGui::SetCurrentContext(s.imgui);
        if (s.backend_ready) {
            if (s.device) s.device->MakeContextCurrent();
            if (s.context) MakeGlContextCurrent(s.context);
            DriverAllocationScope driver;
            ImGui_ImplOpenGL3_Shutdown();
        }
        ImGui::DestroyContext(s.imgui);
        s.imgui = nullptr;
    }
    if (s.device) {
        // The overlay holds a reference to this surface, which is about to leave RunModal's stack.
        // It must be gone before the next Present, including the one right below.
        s.device->SetPresentOverlay(nullptr);
        PresentGame(s);  // the game's picture again, without the dialog
    }
    if (s.context) DestroyGlContext(s.context);
    if (s.window) DestroyAppWindow(s.window);
    s.context = nullptr;
    s.window = nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Frames

void CaptureFrame(int width, int height) {
    g_last_frame.width = width;
    g_last_frame.height = height;
    // DrawFrame calls this before the buffers are swapped, as the content of a back buffer is
    // undefined after the swap.
    g_last_frame.argb = ReadGlWindowPixels(width, height);
}

// One frame into the framebuffer that is bound, of `width` x `height` pixels. A frame asked
// for while one is being drawn (something presented the device from inside a user action) is
// refused: Dear ImGui cannot begin a frame inside another.
void DrawFrame(Surface& s, int width, int height) {
    if (g_in_frame) {
        // Only the first refusal is logged; the count goes on and is read through
        // RefusedNestedFrames.
        if (g_refused_frames++ == 0)
            DebugOutput("ui: a dialog frame was asked for inside another; it is not drawn\n");
        return;
    }
    // The destructor clears the flag on each way out, also on the early return when the backend
    // does not start. A flag left set would refuse every later frame.
    struct InFrame {
        InFrame() { g_in_frame = true; }
        ~InFrame() { g_in_frame = false; }
    } in_frame;
    ImGui::SetCurrentContext(s.imgui);
    ImGuiIO& io = ImGui::GetIO();
    // New characters are found and the atlas rebuilt before NewFrame, so a text that changed since
    // the last frame has its glyphs in this one.
    CollectGlyphs(s);
    if (s.atlas_dirty || !io.Fonts->IsBuilt()) BuildAtlas(s);
    if (!s.backend_ready) {
        // The driver keeps blocks of shader compilations for the whole process; our own
        // leaks still show outside these calls.
        DriverAllocationScope driver;
        s.backend_ready = ImGui_ImplOpenGL3_Init("#version 330");
    }
    if (!s.backend_ready) return;
    s.frame_width = width;
    s.frame_height = height;
    // At least one pixel each way, so that a minimized or empty target gives Dear ImGui a usable
    // size.
    io.DisplaySize =
        ImVec2(static_cast<float>(std::max(width, 1)), static_cast<float>(std::max(height, 1)));
    uint64_t now = SDL_GetPerformanceCounter();
    double dt = static_cast<double>(now - s.last_counter) /
                static_cast<double>(SDL_GetPerformanceFrequency());
    s.last_counter = now;
    // Tests get a fixed step, so their frames repeat exactly. Otherwise the step is kept in range:
    // a pause of 2 s counts as 0.25 s, and two frames at the same counter value still give 0.0001
    // s, as Dear ImGui needs a step above zero.
    io.DeltaTime = g_test_mode ? 1.0f / 60.0f : static_cast<float>(std::clamp(dt, 1e-4, 0.25));
    io.MousePos = ImVec2(s.mouse_x, s.mouse_y);
    for (int i = 0; i < 5; ++i) {
        // A press shows as down for at least one frame even if the button is up again by now;
        // without the latch that click would be lost.
        io.MouseDown[i] = s.mouse_held[i] || s.mouse_latch[i];
        s.mouse_latch[i] = false;
    }
    io.MouseWheel = s.wheel;
    // The wheel is a sum of movement since the last frame, so it is used up here.
    s.wheel = 0;
    for (int i = 0; i < 512; ++i) io.KeysDown[i] = s.keys[i];
    io.KeyCtrl = s.keys[SDL_SCANCODE_LCTRL] || s.keys[SDL_SCANCODE_RCTRL];
    io.KeyShift = s.keys[SDL_SCANCODE_LSHIFT] || s.keys[SDL_SCANCODE_RSHIFT];
    io.KeyAlt = s.keys[SDL_SCANCODE_LALT] || s.keys[SDL_SCANCODE_RALT];

    {
        DriverAllocationScope driver;
        ImGui_ImplOpenGL3_NewFrame();
    }
    ImGui::NewFrame();
    Dialog& d = *s.dialog;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;
    // Dear ImGui takes the part from "###" on as the window's identity. A changed title therefore
    // keeps the same window, with its position and active control.
    std::string title = Cp936ToUtf8(d.Title()) + "###dialog";
    float w = static_cast<float>(d.Width()), h = static_cast<float>(d.Height());
    bool close_box_open = true;
    if (s.device) {
        if (!s.placed) {
            // Centres the window with its caption, once. In a frame of 800 x 600 a dialog of 400 x
            // 300 lands at x = (800 - 400) / 2 = 200 and y = (600 - 300 - 24) / 2 = 138. A dialog
            // larger than the frame starts at 0, so its caption stays in view.
            s.win_x = std::max(0.0f, std::floor((io.DisplaySize.x - w) / 2));
            s.win_y = std::max(0.0f, std::floor((io.DisplaySize.y - h - kTitleHeight) / 2));
            s.placed = true;
            ImGui::SetNextWindowPos(ImVec2(s.win_x, s.win_y));
        }
        // Applied for one frame only; setting the position in each frame would undo the user's
        // dragging.
        if (s.move_pending) {
            ImGui::SetNextWindowPos(ImVec2(s.move_x, s.move_y));
            s.move_pending = false;
        }
        ImGui::SetNextWindowSize(ImVec2(w, h + kTitleHeight));
        // Dear ImGui makes a caption as high as the font plus twice this padding: 14 + 2 * 5 = 24,
        // which is kTitleHeight. Otherwise the client area would not match the dialog's height.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(8, (kTitleHeight - kFontPixels) / 2));
        ImGui::Begin(title.c_str(), &close_box_open, flags);
        // Begin has laid out the caption by now; the controls are to use the padding of SetStyle
        // again.
        ImGui::PopStyleVar();
        ImVec2 pos = ImGui::GetWindowPos();
        // Read back because Begin may have moved the window with the user's drag; SurfacePosition
        // reports these values.
        s.win_x = pos.x;
        s.win_y = pos.y;
    } else {
        // The system window already provides frame and caption, so the Dear ImGui window is a bare
        // sheet over the whole framebuffer.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin(title.c_str(), nullptr,
                     flags | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    }
    // Right below the caption, or the corner of the framebuffer in a window of its own.
    ImVec2 origin = ImGui::GetCursorScreenPos();
    DrawnRects rects;
    DrawDialogControls(d, origin.x, origin.y, &rects, s.show_focus);
    ImGui::End();
    // Comes after the controls are drawn, and the frame is still completed. If the cancel ends the
    // dialog, the loop notices at its next check.
    if (!close_box_open) d.UserCancel();  // the caption's close box
    ImGui::Render();
    // Over the game the framebuffer holds the game's picture, which must stay visible around the
    // dialog, so it is cleared only for a window of its own.
    if (!s.device) {
        glViewport(0, 0, width, height);
        glClearColor(240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    {
        DriverAllocationScope driver;
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    if (g_test_mode) {
        CaptureFrame(width, height);
        g_last_rects = std::move(rects);
    }
}

// Draws one frame by one of two ways. Over the game it sets the overlay and presents; the overlay
// stays set afterwards, so a present from elsewhere shows the dialog too. In a window of its own
// it draws directly and swaps.
void ShowFrame(Surface& s) {
    if (s.device) {
        s.device->SetPresentOverlay([&s](int width, int height) { DrawFrame(s, width, height); });
        PresentGame(s);
        return;
    }
    if (s.shown_title != s.dialog->Title()) {
        s.shown_title = s.dialog->Title();
        SetWindowTitle(s.window, Cp936ToUtf8(s.shown_title));
    }
    // A user action or a nested dialog may have made another context current since the last frame.
    MakeGlContextCurrent(s.context);
    int w = 0, h = 0;
    GetGlDrawableSize(s.context, &w, &h);
    if (w <= 0 || h <= 0) {
        w = s.dialog->Width();
        h = s.dialog->Height();
    }
    DrawFrame(s, w, h);
    SwapGlContext(s.context);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Keyboard and events

// The control that keyboard actions go to: the focused one of the dialog or of its page.
Dialog::Control* FocusedControl(Dialog& top, Dialog** owner) {
    // The dialog itself goes before its page; a focused id of 0 means no focus. `owner` matters
    // because the id has a meaning only in the dialog that holds the control.
    for (Dialog* d : {&top, top.Page()}) {
        if (d && d->FocusedControl()) {
            *owner = d;
            return d->Find(d->FocusedControl());
        }
    }
    return nullptr;
}

// Turns a key into the action the focused control has for it, through the same User... calls that
// stand for user input elsewhere. Keys without a meaning for the kind of control are dropped.
void KeyOnFocus(Dialog& top, SDL_Scancode key) {
    Dialog* d = nullptr;
    Dialog::Control* c = FocusedControl(top, &d);
    if (!c) return;
    int id = c->desc.id;
    switch (c->desc.kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton:
        case ControlKind::CheckBox:
            if (key == SDL_SCANCODE_SPACE) d->UserClick(id);
            break;
        case ControlKind::RadioButton: {
            if (key == SDL_SCANCODE_SPACE) {
                d->UserClick(id);
                break;
            }
            int step = (key == SDL_SCANCODE_LEFT || key == SDL_SCANCODE_UP)      ? -1
                       : (key == SDL_SCANCODE_RIGHT || key == SDL_SCANCODE_DOWN) ? 1
                                                                                 : 0;
            if (!step) break;
            const auto& controls = d->Controls();
            // The index comes from the distance between pointers, so `c` must point into this very
            // container and its elements must lie side by side.
            int index = static_cast<int>(c - &controls[0]);
            // Looks for the next enabled and visible radio button of the same group. kStyleGroup
            // marks the first button of a group: going forward, that mark belongs to the next
            // group and ends the search before the button is tried; going back, the marked button
            // may still be chosen but not passed. With A (marked), B, C, D (marked), right from C
            // does nothing and left from B chooses A. There is no wrapping around.
            for (int i = index + step; i >= 0 && i < static_cast<int>(controls.size()); i += step) {
                const Dialog::Control& other = controls[static_cast<size_t>(i)];
                if (other.desc.kind != ControlKind::RadioButton) break;
                if (step > 0 && (other.desc.style & kStyleGroup)) break;
                if (other.enabled && other.visible) {
                    d->SetFocus(other.desc.id);
                    d->UserClick(other.desc.id);
                    break;
                }
                if (step < 0 && (other.desc.style & kStyleGroup)) break;
            }
            break;
        }
        case ControlKind::Slider: {
            // A page is a fifth of the range but at least 1: 0..100 gives 20, while 0..3 would
            // give 0 by integer division and the key would have no effect.
            int page = std::max(1, (c->max - c->min) / 5);
            switch (key) {
                case SDL_SCANCODE_LEFT:
                case SDL_SCANCODE_UP:
                    d->UserScroll(id, ScrollCode::LineUp, c->pos - 1);
                    break;
                case SDL_SCANCODE_RIGHT:
                case SDL_SCANCODE_DOWN:
                    d->UserScroll(id, ScrollCode::LineDown, c->pos + 1);
                    break;
                case SDL_SCANCODE_PAGEUP:
                    d->UserScroll(id, ScrollCode::PageUp, c->pos - page);
                    break;
                case SDL_SCANCODE_PAGEDOWN:
                    d->UserScroll(id, ScrollCode::PageDown, c->pos + page);
                    break;
                case SDL_SCANCODE_HOME:
                    d->UserScroll(id, ScrollCode::Top, c->min);
                    break;
                case SDL_SCANCODE_END:
                    d->UserScroll(id, ScrollCode::Bottom, c->max);
                    break;
                default:
                    break;
            }
            break;
        }
        case ControlKind::ComboBox:
        case ControlKind::TabControl: {
            int step = (key == SDL_SCANCODE_LEFT || key == SDL_SCANCODE_UP)      ? -1
                       : (key == SDL_SCANCODE_RIGHT || key == SDL_SCANCODE_DOWN) ? 1
                                                                                 : 0;
            // Left or up at selection 0 would ask for -1, so nothing is sent.
            if (step && c->selection + step >= 0) d->UserSelect(id, c->selection + step);
            break;
        }
        default:
            break;
    }
}

// The keys that the slider case of KeyOnFocus acts on; keep the two in step. HandleEvent uses the
// list to end a scroll on release and to turn the focus ring on.
bool IsSliderKey(SDL_Scancode key) {
    switch (key) {
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
            return true;
        default:
            return false;
    }
}

// SDL reports the pointer in window units while frames are drawn in pixels. With a window 400 wide
// and a drawable 800 wide the factor is 2, so x = 100 becomes 200.
void PointerScale(Surface& s, uint32_t window_id, float* sx, float* sy) {
    *sx = *sy = 1;
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    // The events of the Feed functions carry no window id and end here with a factor of 1: their
    // coordinates are already pixels of the frame.
    if (!w) return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    SDL_GL_GetDrawableSize(w, &dw, &dh);
    if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
        *sx = static_cast<float>(dw) / static_cast<float>(ww);
        *sy = static_cast<float>(dh) / static_cast<float>(wh);
    }
    (void)s;
}

// Returns false for an event the loop must hand back to the game after the dialog.
bool HandleEvent(Surface& s, const SDL_Event& e) {
    Dialog& d = *s.dialog;
    switch (e.type) {
        case SDL_QUIT:
            d.UserCancel();
            // Over the game the request to quit is meant for the game as well, so it is handed
            // back; a dialog in its own window uses it up.
            return !s.device;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                d.UserCancel();
                return !s.device;
            }
            return true;
        case SDL_MOUSEMOTION: {
            float sx, sy;
            PointerScale(s, e.motion.windowID, &sx, &sy);
            s.mouse_x = static_cast<float>(e.motion.x) * sx;
            s.mouse_y = static_cast<float>(e.motion.y) * sy;
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Dear ImGui numbers the buttons left 0, right 1, middle 2. Other buttons only update
            // the position.
            int index = e.button.button == SDL_BUTTON_LEFT     ? 0
                        : e.button.button == SDL_BUTTON_RIGHT  ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                               : -1;
            float sx, sy;
            PointerScale(s, e.button.windowID, &sx, &sy);
            // The position is taken from the button event too, so a click hits the right control
            // even without a movement before it.
            s.mouse_x = static_cast<float>(e.button.x) * sx;
            s.mouse_y = static_cast<float>(e.button.y) * sy;
            if (index >= 0) {
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                s.mouse_held[index] = down;
                if (down) s.mouse_latch[index] = true;
            }
            return true;
        }
        case SDL_MOUSEWHEEL:
            // Several wheel events before one frame add up.
            s.wheel += static_cast<float>(e.wheel.y);
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            SDL_Scancode key = e.key.keysym.scancode;
            bool down = e.type == SDL_KEYDOWN;
            if (key >= 0 && key < 512) s.keys[key] = down;
            if (!down) {
                Dialog* owner = nullptr;
                Dialog::Control* c = FocusedControl(d, &owner);
                // A key held down sends a scroll action for each repeat; its release reports the
                // end with the position reached.
                if (c && c->desc.kind == ControlKind::Slider && IsSliderKey(key))
                    owner->UserScroll(c->desc.id, ScrollCode::EndScroll, c->pos);
                return true;
            }
            ImGui::SetCurrentContext(s.imgui);
            // While a popup such as an open list is shown, keys reach only Dear ImGui, through
            // `keys`. Enter or Escape pressed there must not answer the dialog beneath. The check
            // reads the current context, hence the call before it.
            if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return true;
            // `keys` starts empty with the surface, so a modifier held since before the dialog
            // opened is known only from the event's own state.
            bool alt = s.keys[SDL_SCANCODE_LALT] || s.keys[SDL_SCANCODE_RALT] ||
                       (e.key.keysym.mod & KMOD_ALT);
            bool shift = s.keys[SDL_SCANCODE_LSHIFT] || s.keys[SDL_SCANCODE_RSHIFT] ||
                         (e.key.keysym.mod & KMOD_SHIFT);
            if (alt) {
                char letter = 0;
                // The scancodes of A to Z and of 1 to 9 run in sequence, so C gives 'A' + 2. SDL
                // places 0 after 9, which is why it has a case of its own.
                if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z)
                    letter = static_cast<char>('A' + (key - SDL_SCANCODE_A));
                if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9)
                    letter = static_cast<char>('1' + (key - SDL_SCANCODE_1));
                if (key == SDL_SCANCODE_0) letter = '0';
                if (letter && d.UserAccessKey(letter)) s.show_focus = true;
                // With Alt down the key goes no further, whether or not a control took it:
                // Alt+Enter does not count as Enter.
                return true;
            }
            switch (key) {
                case SDL_SCANCODE_ESCAPE:
                    d.UserCancel();
                    break;
                case SDL_SCANCODE_RETURN:
                case SDL_SCANCODE_KP_ENTER:
                    d.UserEnter();
                    break;
                case SDL_SCANCODE_TAB:
                    d.UserTab(shift ? -1 : 1);
                    s.show_focus = true;
                    break;
                default:
                    KeyOnFocus(d, key);
                    if (IsSliderKey(key)) s.show_focus = true;
                    break;
            }
            return true;
        }
        default:
            return true;
    }
}

// Runs the work that waited for the end of a frame, also what that work queues in turn.
void RunWorkBetweenFrames() {
    while (!g_between_frames.empty()) {
        std::vector<std::function<void()>> work;
        // The list is emptied before its entries run, because an entry may present the device and
        // draw a frame whose actions queue more work. Adding to a vector that is being walked
        // would invalidate the walk.
        work.swap(g_between_frames);
        for (std::function<void()>& w : work) w();
    }
}

// Reads waiting events; a mouse button change ends the batch, so that every press and
// release gets a frame of its own. With `wait_ms` above 0, waits up to that long for the
// first one.
void PumpEvents(Surface& s, int wait_ms, std::vector<SDL_Event>* handed_back) {
    SDL_Event e;
    // Waits for the first event only; the rest of the batch is taken as far as it is there
    // already.
    bool have = wait_ms > 0 ? SDL_WaitEventTimeout(&e, wait_ms) != 0 : SDL_PollEvent(&e) != 0;
    while (have) {
        if (!HandleEvent(s, e)) handed_back->push_back(e);
        // Events behind the one that ended the dialog stay in SDL's queue for whoever reads it
        // next.
        if (s.dialog->Ended()) return;
        // A press and a release waiting together are thus read in two passes with a frame between
        // them, so the control sees the button go down and up.
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) return;
        have = SDL_PollEvent(&e) != 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Timers

int64_t DialogClockMs() {
    // Multiplied before dividing, so rounding does not build up: 1 pass gives 16 ms, 3 give 50 and
    // 60 give exactly 1000.
    if (g_test_mode) return static_cast<int64_t>(g_test_passes * 1000 / 60);
    return static_cast<int64_t>(SDL_GetTicks64());
}

void RunDueTimers(Dialog& d, int64_t now) {
    // Due timers are noted by time and id, not by iterator, because OnTimer may add or kill timers
    // and so change `timers_`. Sorting the pairs puts the lower id first when two are due at the
    // same time.
    std::vector<std::pair<int64_t, int>> due;
    for (const Dialog::Timer& t : d.timers_)
        if (t.due_ms <= now) due.push_back({t.due_ms, t.id});
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        // A timer procedure may end the dialog; the remaining ones then no longer run.
        if (d.Ended()) return;
        auto it = std::find_if(d.timers_.begin(), d.timers_.end(),
                               [id = id](const Dialog::Timer& t) { return t.id == id; });
        // Gone means killed by an earlier timer of this pass; a later due time means set anew.
        if (it == d.timers_.end() || it->due_ms > now) continue;
        // Counted from `now`, so missed periods are dropped and not made up for: due at 100 with a
        // period of 50, and run at 270, a timer fires once and is next due at 320. Set before the
        // call, so that OnTimer can still change or kill it, and `it` is not used after.
        it->due_ms = now + it->period_ms;
        if (d.proc_) d.proc_->OnTimer(d, id);
    }
}

// RunModal derives its waiting time from this, so the page's timers count as well: they too must
// wake the loop.
int64_t EarliestTimerDue(const Dialog& d) {
    int64_t earliest = INT64_MAX;
    for (const Dialog* dialog : {&d, static_cast<const Dialog*>(d.Page())}) {
        if (!dialog) continue;
        for (const Dialog::Timer& t : dialog->timers_) earliest = std::min(earliest, t.due_ms);
    }
    return earliest;
}

void StopTimers(Dialog& d) {
    d.timers_.clear();
    if (d.page_) d.page_->timers_.clear();
}

void* SurfaceInputWindow(const Surface& s) {
    return s.window ? WindowInputHandle(s.window) : nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The position and the modal loop

bool SurfacePosition(const Surface& s, int* x, int* y) {
    if (s.window) {
        SDL_GetWindowPosition(static_cast<SDL_Window*>(WindowInputHandle(s.window)), x, y);
        return true;
    }
    // Over the game there is no position until the first frame has centred the window or
    // MoveSurface has set one; the caller then gets false.
    if (s.device && s.placed) {
        *x = static_cast<int>(s.win_x);
        *y = static_cast<int>(s.win_y);
        return true;
    }
    return false;
}

void MoveSurface(Surface& s, int x, int y) {
    if (s.window) {
        SDL_SetWindowPosition(static_cast<SDL_Window*>(WindowInputHandle(s.window)), x, y);
        return;
    }
    // Marking the window as placed keeps the first frame from centring it, so a move made during
    // OnInit holds. DrawFrame applies the move at its next Begin, while `win_x` and `win_y` change
    // at once and SurfacePosition already answers with the new place.
    s.placed = true;
    s.move_pending = true;
    s.win_x = s.move_x = static_cast<float>(x);
    s.win_y = s.move_y = static_cast<float>(y);
}

namespace {

// Mesa keeps its displays and the names of every function looked up for the whole run; when
// the last OpenGL window of a dialog closes, SDL unloads the driver with them still
// allocated, which reads as a leak of every dialog. Those libraries stay loaded instead.
void KeepGlDriverLoaded() {
    // Opened once for the process and never closed. On a system without these libraries dlopen
    // returns null, which is ignored.
    static void* dispatch = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* display = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    (void)dispatch;
    (void)display;
}

}  // namespace

// Shows the dialog until it has ended and returns its result, or -1 if it could not be shown, in
// which case OnInit and OnDestroy do not run. Calls may nest, as a procedure can open another
// dialog. Each way out after VideoStartup goes through VideoShutdown to keep the two paired.
int RunModal(Dialog& dialog, DialogProc& proc, GfxDevice* over, std::function<void()> present) {
    KeepGlDriverLoaded();
    if (!VideoStartup()) {
        DebugOutput("ui: no video driver; the dialog cannot be shown\n");
        return -1;
    }
    // Under test steps the dialog is drawn even without a screen, since the tests read its frames.
    if (!g_test_mode && VideoIsHeadless()) {
        // Nobody can see or answer the dialog: its default button answers at once, and
        // nothing is drawn (no window, no context, no shaders).
        dialog.proc_ = &proc;
        dialog.ended_ = false;
        // The procedure gets the same order of calls as in the loop below: OnInit, due timers, the
        // end, OnDestroy.
        proc.OnInit(dialog);
        const int64_t now = DialogClockMs();
        if (!dialog.Ended()) RunDueTimers(dialog, now);
        if (!dialog.Ended() && dialog.Page()) RunDueTimers(*dialog.Page(), now);
        // Three tries, each stronger than the last: a procedure may leave the dialog open on Enter
        // and on cancel, but End settles it, so this path cannot hang.
        if (!dialog.Ended()) dialog.UserEnter();
        if (!dialog.Ended()) dialog.UserCancel();
        if (!dialog.Ended()) dialog.End(kIdCancel);
        StopTimers(dialog);
        dialog.ClosePage();
        proc.OnDestroy(dialog);
        VideoShutdown();
        return dialog.Result();
    }
    // An outer dialog may be in use; its context is made current again before returning.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    Surface s;
    s.present = std::move(present);
    if (!OpenSurface(s, dialog, over)) {
        VideoShutdown();
        ImGui::SetCurrentContext(previous);
        return -1;
    }
    // Set before OnInit, so the procedure can already reach the surface, for instance to move it.
    dialog.surface_ = &s;
    dialog.proc_ = &proc;
    dialog.ended_ = false;
    ResetDrawState();
    // The game may hide the pointer over its window; a dialog needs it.
    const int cursor_shown = over ? SDL_ShowCursor(SDL_QUERY) : SDL_ENABLE;
    if (cursor_shown != SDL_ENABLE) SDL_ShowCursor(SDL_ENABLE);
    std::vector<SDL_Event> handed_back;
    proc.OnInit(dialog);
    bool first = true;
    // One pass runs a test step, then events, timers, the frame and the work that waited for it.
    // The end is checked after the stages that can run dialog code, so that nothing more is done
    // for a dialog that has ended.
    while (!dialog.Ended()) {
        if (g_test_mode) {
            ++g_test_passes;
            if (g_steps.empty()) {
                DebugOutput("ui: test steps ran out with a dialog open\n");
                dialog.End(kStepsRanOut);
                break;
            }
            // Taken out of the queue before it runs, because the step may open another dialog,
            // whose loop takes the following steps from the same queue.
            TestStep step = std::move(g_steps.front());
            g_steps.pop_front();
            step(dialog);
            if (dialog.Ended()) break;
        }
        // The first pass does not wait, so the dialog appears at once. Later, a timer due in 30 ms
        // gives 30, an overdue one 0, and no timers at all 100.
        int wait_ms = 0;
        if (!g_test_mode && !first)  // until the next timer, at most 100 ms
            wait_ms = static_cast<int>(
                std::clamp<int64_t>(EarliestTimerDue(dialog) - DialogClockMs(), 0, 100));
        PumpEvents(s, wait_ms, &handed_back);
        if (dialog.Ended()) break;
        const int64_t now = DialogClockMs();
        RunDueTimers(dialog, now);
        if (dialog.Page() && !dialog.Ended()) RunDueTimers(*dialog.Page(), now);
        if (dialog.Ended()) break;
        ShowFrame(s);
        // The frame is over here, so this work may present the device and have the dialog drawn
        // again.
        RunWorkBetweenFrames();
        first = false;
    }
    StopTimers(dialog);  // before the procedures hear of the end
    dialog.ClosePage();
    // The surface is still open and linked to the dialog during this call. The link is cut before
    // CloseSurface takes the surface apart.
    proc.OnDestroy(dialog);
    dialog.surface_ = nullptr;
    ResetDrawState();
    CloseSurface(s);
    if (cursor_shown != SDL_ENABLE) SDL_ShowCursor(cursor_shown);
    VideoShutdown();
    // Has to follow CloseSurface, which makes the closing surface's context current and then
    // destroys it.
    ImGui::SetCurrentContext(previous);
    // Put back only after the loop, which would otherwise read the same events again and again.
    // For a nested dialog over the game, the outer loop receives them next.
    for (SDL_Event& e : handed_back) SDL_PushEvent(&e);
    return dialog.Result();
}

bool InDialogFrame() {
    return g_in_frame;
}

void RunBetweenFrames(std::function<void()> work) {
    // Calling an empty std::function would throw, so it is dropped here and cannot get into the
    // queue.
    if (!work) return;
    // Outside a frame the work is done by the time this returns; inside one it runs later, so it
    // must not refer to locals of the caller.
    if (g_in_frame)
        g_between_frames.push_back(std::move(work));
    else
        work();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Test hooks

uint64_t RefusedNestedFrames() {
    return g_refused_frames;
}

// Adds to steps still waiting. Even an empty list turns test mode on, with its fixed clock and
// captured frames.
void QueueTestSteps(std::vector<TestStep> steps) {
    g_test_mode = true;
    for (TestStep& step : steps) g_steps.push_back(std::move(step));
}

// The count of passes and the last captured frame stay as they are.
void ClearTestSteps() {
    g_steps.clear();
    g_test_mode = false;
}

size_t PendingTestSteps() {
    return g_steps.size();
}

// The object is filled anew by each frame under test, so copy it to compare two frames.
const FramePixels& LastFrame() {
    return g_last_frame;
}

// Answers from the last frame captured in test mode, in whole pixels with fractions cut off. A
// control that was not drawn in it gives false and leaves the outputs untouched.
bool ControlRectInFrame(const Dialog& dialog, int id, int* x, int* y, int* width, int* height) {
    auto it = g_last_rects.find({&dialog, id});
    if (it == g_last_rects.end()) return false;
    *x = static_cast<int>(it->second.x);
    *y = static_cast<int>(it->second.y);
    *width = static_cast<int>(it->second.width);
    *height = static_cast<int>(it->second.height);
    return true;
}

// Goes through SDL's queue, so it takes the same path as real input and has an effect only when
// PumpEvents next runs.
void FeedPointerMove(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// The left button only. A press and a release fed together take two passes of the loop, as each
// ends its batch of events.
void FeedPointerButton(int x, int y, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

bool FeedPointerOnto(const Dialog& dialog, int id) {
    int x, y, w, h;
    if (!ControlRectInFrame(dialog, id, &x, &y, &w, &h)) return false;
    // Aims at the middle: x = 10 with a width of 75 gives 10 + 37 = 47.
    FeedPointerMove(x + w / 2, y + h / 2);
    return true;
}

}  // namespace platform::ui
