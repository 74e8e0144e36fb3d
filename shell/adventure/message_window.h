// The message window of the adventure scene: one page of text (an optional speaker line and
// the lines of the texts shown before the reader wait) drawn into the text texture "MSG",
// shown through three planes that give it a dark outline and shadow ("MSG SHADOW",
// "MSG MASK", "MSG WORD") over a translucent back in the colour "WndColor" ("MSG BACK"), and
// faded and slid when the window is shown or hidden.
//
// The page logic lives here; the texture, its planes, the fonts and the back are held by a
// MessageCanvas, which the drawing code installs. Without one no line can be drawn: the text
// is cut (and the page counters stay as they are), never retried for ever.
#pragma once

#include <cstdint>

#include "shell/adventure/message_layout.h"

class MessageCanvas {
  public:
    virtual ~MessageCanvas() = default;
    // Makes the text texture and its three planes when they are missing; false when they
    // cannot be made (what was made is released again).
    virtual bool EnsureTexture(const MessageMetrics& metrics) = 0;
    virtual bool HasTexture() const = 0;
    // The whole text texture filled with opaque black.
    virtual void ClearTexture() = 0;
    // Draws one text: at (x, y) in grey and at (x, y + G) in its colour.
    virtual void DrawWindowText(const MessageDraw& draw, const MessageMetrics& metrics) = 0;
    // The text texture's saved copy for device resets is no longer needed.
    virtual void DropTextureBackup() = 0;
    // Runs the update of the four window planes with a time step of 0.
    virtual void RefreshPlanes() = 0;
    // Releases MSG BACK; the next draw builds it again (after "WndColor" changed).
    virtual void ReleaseBack() = 0;
    // Releases the texture, its planes, MSG BACK and the text font.
    virtual void Release() = 0;
};

// The installed canvas, or null.
MessageCanvas* GetMessageCanvas();
MessageCanvas* SetMessageCanvas(MessageCanvas* canvas);

// The sizes of the window for the current screen settings and view.
MessageMetrics CurrentMessageMetrics();

// Draws the speaker line when the page has no line yet, then every line of the text with
// its "#n" words replaced. Always true (the script goes on).
bool RenderText(const char* text);
// Lays out and draws one line into the text texture (a speaker line when `name` is given)
// and moves the cursor past what it consumed; false only when the texture cannot be made.
bool DrawMessageWindow(const char* name, const char* text, MessageCursor* cursor);

// Runs the window planes' updates at once, so they show the current visibility.
void RefreshMessageWindow();
void ReleaseMessageBack();

// What MessagePlaneUpdate sets from the hidden fraction b (0 shown, 1 hidden): the grey of
// the text planes, their origin offset (plane 0 MSG SHADOW slides down and right, 1 and 2 up
// and left), and the colour of MSG BACK.
uint32_t MessagePlaneGrey(double hidden);
float MessagePlaneOffset(int32_t plane, double hidden);
uint32_t MessageBackColour(uint32_t window_colour, double hidden);
