/*
 * Turns a text into drawn lines on the current page. RenderText sends a waiting speaker name
 * first, then calls DrawMessageWindow with one cursor until the text is used up; a call lays out
 * one line, passes its draws to the installed canvas and raises the page counter in the adventure
 * state. That counter places the next line, so later texts continue the same page until it is back
 * at 0 or below.
 */
#include "shell/adventure/message_window.h"

#include <cmath>
#include <string>

#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/scene_pictures.h"
#include "shell/settings/app_settings.h"

namespace {

MessageCanvas* g_canvas = nullptr;

}  // namespace

MessageCanvas* GetMessageCanvas() {
    return g_canvas;
}

// Swaps the pointer without deleting anything; the caller gets the previous canvas back and can
// reinstall it.
MessageCanvas* SetMessageCanvas(MessageCanvas* canvas) {
    MessageCanvas* previous = g_canvas;
    g_canvas = canvas;
    return previous;
}

MessageMetrics CurrentMessageMetrics() {
    const AppSettings& s = Settings();
    return MessageMetrics::For(ComputeScaledTextHeight(s.ScreenWidth, s.ScreenHeight),
                               static_cast<int32_t>(s.ScreenHeight), Adv().ViewRect.bottom);
}

bool DrawMessageWindow(const char* name, const char* text, MessageCursor* cursor) {
    AdventureState& a = Adv();
    const MessageMetrics metrics = CurrentMessageMetrics();
    if (!g_canvas || !g_canvas->EnsureTexture(metrics)) return false;
    if (a.pageLineCounter < 0) a.pageLineCounter = 0;
    if (a.pageLineCounter == 0) {
        g_canvas->ClearTexture();
        a.autoPageTime = static_cast<int32_t>(Settings().MsgAutoInterval) + 1000;
    }

    MessageLineSetup setup;
    setup.metrics = metrics;
    setup.line = a.pageLineCounter;
    setup.face_shown = Scene().HasFace();
    setup.backlog_viewing = Links().backlogViewing();
    setup.use_ruby = Settings().MsgUseRuby != 0;
    const bool speaker = name && *name && a.pageLineCounter == 0;
    MessageCursor none;
    const MessageLine line = LayoutMessageLine(setup, speaker ? name : (text ? text : ""),
                                               cursor ? cursor : &none, speaker);
    if (line.draws.empty()) return true;  // nothing was left at the position
    for (const MessageDraw& draw : line.draws) g_canvas->DrawWindowText(draw, metrics);
    ++a.pageLineCounter;
    // Longer lines earn more time: 54 bytes add 2700 to the value set when the page began.
    a.autoPageTime += 50 * line.bytes;
    return true;
}

bool RenderText(const char* text) {
    AdventureState& a = Adv();
    if (a.speakerName[0] && (a.pageLineCounter == -1 || a.pageLineCounter == 0))
        DrawMessageWindow(a.speakerName, nullptr, nullptr);
    // Copied because the next GetGlobalWord call overwrites its buffer.
    const std::string prepared = GetGlobalWord(text);
    MessageCursor cursor;
    while (cursor.position < prepared.size()) {
        // Without a text texture no line can be drawn: the rest of the text is cut.
        if (!DrawMessageWindow(nullptr, prepared.c_str(), &cursor)) break;
    }
    return true;
}

void RefreshMessageWindow() {
    if (g_canvas) g_canvas->RefreshPlanes();
}

void ReleaseMessageBack() {
    if (g_canvas) g_canvas->ReleaseBack();
}

// Truncation comes before the subtraction: hidden 0.5 gives 255 - 127 = 128, so 0xFF808080.
uint32_t MessagePlaneGrey(double hidden) {
    const uint32_t g = 255 - static_cast<uint32_t>(static_cast<int32_t>(255 * hidden));
    return 0xFF000000u | g << 16 | g << 8 | g;
}

float MessagePlaneOffset(int32_t plane, double hidden) {
    return static_cast<float>(plane == 0 ? -4 * hidden : 4 * hidden);
}

uint32_t MessageBackColour(uint32_t window_colour, double hidden) {
    const uint32_t g = 255 - static_cast<uint32_t>(static_cast<int32_t>(255 * hidden));
    // A window alpha of 128 at hidden 0.5 becomes 128 * 128 / 255 = 64.
    const uint32_t alpha = (window_colour >> 24) * g / 255;
    return alpha << 24 | (window_colour & 0x00FFFFFF);
}
