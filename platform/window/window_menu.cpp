/*
 * Draws a menu bar and panels over a window with Dear ImGui and shows message boxes through SDL.
 * Events go in by ForwardEventToOverlay, DrawWindowOverlay builds and renders one frame, and menu
 * choices come out as messages to the window. Menus and panels are registered per window, but
 * there is a single overlay: the first window drawn claims it until ForgetWindow lets it go. Its
 * claims on mouse and keyboard are worked out while drawing and read by the event code between
 * frames. No lock guards this state, so the calls belong on one thread.
 */
#include "platform/window/window_menu.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/system/driver_allocation.h"
#include "platform/text/font.h"
#include "platform/text/text.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_messages.h"

namespace platform {
namespace {

struct Overlay {
    bool ready = false;
    // Stays set once a backend fails to start, so the attempt is not repeated at each frame.
    bool failed = false;
    ImGuiContext* context = nullptr;  // dialogs keep contexts of their own
    Window* window = nullptr;         // the window the overlay was made on
    std::string glyph_text;           // the texts the font atlas was built for
    bool backend_ready = false;       // a frame made the backend's objects
    int bar_height = 0;
    bool menu_open = false;
    bool wants_text = false;  // a panel's text field has the keyboard
    bool wants_mouse = false;
    bool wants_keyboard = false;
    // Index into the bar's popups, -1 for none; kept between frames so that DrawMenuBar can tell
    // opening and closing from staying open.
    int open_popup = -1;
};

Overlay g_overlay;
// Borrowed pointers: a MenuBar must outlive its registration, which ends with
// SetWindowMenu(window, nullptr) or ForgetWindow.
std::map<const Window*, MenuBar*> g_menus;
struct Panel {
    Window* window;
    OverlayPanel panel;
};
std::map<int, Panel> g_panels;
int g_next_panel = 1;

bool HasPanels(const Window* window) {
    for (const auto& [id, p] : g_panels)
        if (p.window == window) return true;
    return false;
}

// Makes the overlay's ImGui context current while it lives, then the one before again.
class OverlayContext {
  public:
    OverlayContext() : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(g_overlay.context);
    }
    ~OverlayContext() { ImGui::SetCurrentContext(previous_); }
    OverlayContext(const OverlayContext&) = delete;
    OverlayContext& operator=(const OverlayContext&) = delete;

  private:
    ImGuiContext* previous_;
};
MessageBoxResponder g_responder;

// The drawn text: access-key marks removed, the shortcut split off.
void SplitLabel(const std::string& cp936, std::string* label, std::string* shortcut) {
    // In UTF-8 the bytes of a multibyte character are all 0x80 or above, so none is taken for an
    // ampersand or a tab. "&Save\tCtrl+S" gives "Save" and "Ctrl+S", "A&&B" gives "A&B", and a
    // lone ampersand at the very end stays.
    std::string text = Cp936ToUtf8(cp936);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            if (text[i + 1] == '&')
                ++i;
            else
                continue;
        }
        out += text[i];
    }
    const size_t tab = out.find('\t');
    *label = tab == std::string::npos ? out : out.substr(0, tab);
    *shortcut = tab == std::string::npos ? std::string() : out.substr(tab + 1);
}

// Includes submenus not yet opened, so opening one needs no new font atlas.
void CollectText(const std::vector<MenuItem>& items, std::string* text) {
    for (const MenuItem& item : items) {
        *text += Cp936ToUtf8(item.text);
        CollectText(item.items, text);
    }
}

// Builds the font atlas for the texts the bar shows (a full CJK range would take far longer
// to build than the whole start-up is allowed).
void BuildFont(const std::string& text) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    builder.AddText(text.c_str());
    // Static because the atlas keeps a pointer to the ranges and reads them when it is built,
    // which can be after this function returns.
    static ImVector<ImWchar> ranges;
    ranges.clear();
    builder.BuildRanges(&ranges);
    FontRequest request;
    request.face_name = "\xBA\xDA\xCC\xE5";  // the GB2312 bytes of the bold sans face name
    request.char_set = kCharSetGb2312;
    FontMatch match;
    ImFont* font = nullptr;
    if (MatchFont(request, &match)) {
        ImFontConfig config;
        config.FontNo = match.index;
        font = io.Fonts->AddFontFromFileTTF(match.path.c_str(), 16.0f, &config, ranges.Data);
    }
    if (!font) io.Fonts->AddFontDefault();
    // The backend makes its objects at its first frame; after that a new atlas is uploaded
    // here, as the next frame would not (Dear ImGui aborts on an atlas left unbuilt).
    if (g_overlay.backend_ready) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    // Recorded even when the default font had to serve, so a missing font is not searched for
    // again at each frame.
    g_overlay.glyph_text = text;
}

// False for a second window while the first holds the overlay. A missing GL context does not count
// as a failure: the next draw tries again.
bool EnsureOverlay(Window* window) {
    if (g_overlay.ready) return g_overlay.window == window;
    if (g_overlay.failed) return false;
    SDL_GLContext gl = SDL_GL_GetCurrentContext();
    if (!gl || !window) return false;
    IMGUI_CHECKVERSION();
    g_overlay.context = ImGui::CreateContext();
    OverlayContext current;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    if (!ImGui_ImplSDL2_InitForOpenGL(window->sdl, gl) || !ImGui_ImplOpenGL3_Init("#version 330")) {
        g_overlay.failed = true;
        ImGui::DestroyContext(g_overlay.context);
        g_overlay.context = nullptr;
        return false;
    }
    g_overlay.ready = true;
    g_overlay.window = window;
    return true;
}

void ShutdownOverlay() {
    if (!g_overlay.ready) return;
    {
        // The backends find their data through the current context, so they stop before it is
        // destroyed.
        OverlayContext current;
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(g_overlay.context);
    g_overlay = Overlay{};
}

void DrawItems(Window* window, std::vector<MenuItem>& items) {
    for (MenuItem& item : items) {
        std::string label, shortcut;
        SplitLabel(item.text, &label, &shortcut);
        // No children and id 0 means a separator, children mean a submenu, and the rest are
        // commands.
        if (item.items.empty() && item.id == 0) {
            ImGui::Separator();
        } else if (!item.items.empty()) {
            if (ImGui::BeginMenu(label.c_str(), !item.grayed)) {
                DrawItems(window, item.items);
                ImGui::EndMenu();
            }
        } else if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                                   item.checked, !item.grayed)) {
            PostMessage(window, kMsgCommand, item.id, 0);
        }
    }
}

// Turns Dear ImGui's per-frame answers into menu messages. Opening popup 0 sends the enter-loop
// message and the init message for 0; moving on to popup 1 sends just the init for 1, as
// open_popup is then 0 and not -1; closing posts the exit-loop message. Handlers of the sent
// messages may change item states but must leave the bar and its lists in place, since references
// to them are in use here.
void DrawMenuBar(Window* window, MenuBar& bar) {
    if (!ImGui::BeginMainMenuBar()) return;
    g_overlay.bar_height = static_cast<int>(ImGui::GetWindowSize().y);
    int open = -1;
    for (size_t i = 0; i < bar.popups.size(); ++i) {
        MenuItem& popup = bar.popups[i];
        std::string label, shortcut;
        SplitLabel(popup.text, &label, &shortcut);
        ImGui::PushID(static_cast<int>(i));
        const bool was_open = g_overlay.open_popup == static_cast<int>(i);
        if (ImGui::BeginMenu(label.c_str(), !popup.grayed)) {
            open = static_cast<int>(i);
            if (!was_open) {
                // The states are brought up to date before the items are drawn.
                if (g_overlay.open_popup < 0) SendMessage(window, kMsgEnterMenuLoop, 0, 0);
                g_overlay.open_popup = open;
                SendMessage(window, kMsgInitMenuPopup, i, 0);
            }
            DrawItems(window, popup.items);
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }
    ImGui::EndMainMenuBar();
    if (open < 0 && g_overlay.open_popup >= 0) {
        g_overlay.open_popup = -1;
        PostMessage(window, kMsgExitMenuLoop, 0, 0);
    }
    g_overlay.menu_open = g_overlay.open_popup >= 0;
}

}  // namespace

void ForwardEventToOverlay(const SDL_Event& event) {
    if (!g_overlay.ready) return;
    {
        OverlayContext current;
        ImGui_ImplSDL2_ProcessEvent(&event);
    }
    const bool input = event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN ||
                       event.type == SDL_MOUSEBUTTONUP || event.type == SDL_KEYDOWN ||
                       event.type == SDL_MOUSEWHEEL;
    // A halted game does not draw by itself: the menu asks for the repaints it needs.
    if (input && (g_overlay.menu_open || g_overlay.wants_mouse) &&
        (g_menus.count(g_overlay.window) || HasPanels(g_overlay.window)))
        PostMessage(g_overlay.window, kMsgPaint, 0, 0);
}

// An open menu claims the mouse wherever it is, so a click outside closes the menu and does not
// reach the game.
bool OverlayWantsMouse() {
    return g_overlay.ready && (g_overlay.wants_mouse || g_overlay.menu_open);
}

// Hovering over a panel leaves the keys with the game; just an open menu or an active text field
// takes them.
bool OverlayWantsKeyboard() {
    return g_overlay.ready && (g_overlay.menu_open || g_overlay.wants_text);
}

void DrawWindowOverlay(Window* window) {
    auto it = g_menus.find(window);
    MenuBar* bar = it == g_menus.end() ? nullptr : it->second;
    if (!bar && !HasPanels(window)) {
        // Cleared because no frame follows to refresh them; left set, they would keep input from
        // the game.
        g_overlay.wants_mouse = false;
        g_overlay.wants_text = false;
        g_overlay.menu_open = false;
        return;
    }
    DriverAllocationScope driver;  // the driver's own blocks from compiling the bar's shaders
    if (!EnsureOverlay(window)) return;
    OverlayContext current;
    std::string text;
    if (bar) CollectText(bar->popups, &text);
    for (const auto& [id, p] : g_panels)
        if (p.window == window && p.panel.text) text += p.panel.text();
    // Done before NewFrame, since Dear ImGui locks the atlas during a frame, and just when the
    // collected text has changed.
    if (text != g_overlay.glyph_text) BuildFont(text);
    ImGui_ImplOpenGL3_NewFrame();
    g_overlay.backend_ready = true;
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (bar) {
        DrawMenuBar(window, *bar);
    } else {
        g_overlay.bar_height = 0;
        g_overlay.menu_open = false;
    }
    // A panel may remove itself (or another) while it draws.
    std::vector<int> ids;
    for (const auto& [id, p] : g_panels)
        if (p.window == window) ids.push_back(id);
    // Each id is looked up again, so a panel removed by an earlier one is skipped, and a panel
    // added meanwhile waits for the next frame.
    for (int id : ids) {
        auto panel = g_panels.find(id);
        if (panel == g_panels.end() || !panel->second.panel.draw) continue;
        const auto draw = panel->second.panel.draw;  // outlives a panel that removes itself
        draw();
    }
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    g_overlay.wants_mouse = ImGui::GetIO().WantCaptureMouse;
    g_overlay.wants_text = ImGui::GetIO().WantTextInput;
}

int AddOverlayPanel(Window* window, OverlayPanel panel) {
    const int id = g_next_panel++;
    g_panels[id] = Panel{window, std::move(panel)};
    return id;
}

void RemoveOverlayPanel(int id) {
    g_panels.erase(id);
}

// DestroyAppWindow calls this before it destroys the SDL window, so the overlay's backends shut
// down while their window still exists. The overlay goes just when it was made on this window; the
// registrations go in either case.
void ForgetWindow(Window* window) {
    g_menus.erase(window);
    for (auto it = g_panels.begin(); it != g_panels.end();)
        it = it->second.window == window ? g_panels.erase(it) : std::next(it);
    SetWindowProc(window, nullptr);
    if (MainWindow() == window) SetMainWindow(nullptr);
    if (g_overlay.window == window) ShutdownOverlay();
}

void SetWindowMenu(Window* window, MenuBar* menu) {
    if (!window) return;
    if (menu) {
        g_menus[window] = menu;
    } else {
        g_menus.erase(window);
        // With the bar gone, DrawMenuBar will not run to see the popup close, so the exit message
        // that answers the earlier enter message is posted here.
        if (g_overlay.open_popup >= 0) {
            g_overlay.open_popup = -1;
            PostMessage(window, kMsgExitMenuLoop, 0, 0);
        }
        g_overlay.menu_open = false;
        g_overlay.wants_mouse = false;
        g_overlay.bar_height = 0;
    }
}

MenuBar* GetWindowMenu(const Window* window) {
    auto it = g_menus.find(window);
    return it == g_menus.end() ? nullptr : it->second;
}

int MenuBarHeight() {
    return g_overlay.bar_height;
}

bool IsMenuOpen() {
    return g_overlay.menu_open;
}

// A responder, when set, answers first and gets the text as unconverted CP936. The low four bits
// of flags choose the button set: kBoxYesNo alone defaults to yes, with kBoxDefaultSecond to no,
// and other sets show a single OK button.
int ShowMessageBox(Window* window, const std::string& text, const std::string& caption,
                   uint32_t flags) {
    if (g_responder) return g_responder(text, caption, flags);
    const bool yes_no = (flags & 0xF) == kBoxYesNo;
    const bool second_default = (flags & kBoxDefaultSecond) != 0;
    const int default_answer = yes_no ? (second_default ? kBoxIdNo : kBoxIdYes) : kBoxIdOk;
    // Without a display nobody can answer: the default button is the answer.
    if (VideoIsHeadless()) return default_answer;
    const std::string utf8_text = Cp936ToUtf8(text);
    const std::string utf8_caption = Cp936ToUtf8(caption);
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (yes_no) {
        const Uint32 enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape means no whichever button is the default; Enter follows kBoxDefaultSecond.
        const Uint32 escape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[0] = {second_default ? 0u : enter, kBoxIdYes, "\xE6\x98\xAF"};              // "yes"
        buttons[1] = {second_default ? enter | escape : escape, kBoxIdNo, "\xE5\x90\xA6"};  // "no"
        count = 2;
    } else {
        buttons[0] = {
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
            kBoxIdOk, "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{};
    data.flags = (flags & kBoxIconError) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.window = SdlWindowOf(window);
    data.title = utf8_caption.c_str();
    data.message = utf8_text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int answer = 0;
    // SDL reports -1 when the box is closed without a button; that and a box that cannot be shown
    // both count as the default answer.
    if (SDL_ShowMessageBox(&data, &answer) != 0 || answer <= 0) return default_answer;
    return answer;
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
    g_responder = std::move(responder);
}

}  // namespace platform
