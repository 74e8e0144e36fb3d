// Message text layout: how a scenario text becomes the lines of the message window.
//
// A text is made ready by replacing its "#n" words (GetGlobalWord), then broken into lines of
// at most 2 x C bytes (C = 27 characters, 19 beside a face picture). A text line starts with
// the ideographic space unless its first character opens a quotation or bracket; a line that
// is full may still take one character that must not begin a line. "{base/reading}" writes
// the base in the line and the reading above it in the small ruby font. Everything else is
// written as it is: texts are data, never formats.
//
// The layout is pure: it produces the draws of one line (text, position, colour, font) and
// leaves the drawing to the message window. Texts are CP936 bytes; characters are stepped
// whole, so a trail byte that looks like "{", "}" or "\" is never taken for markup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Sizes of the message window, from the scaled text height F (20 at 800 x 600).
struct MessageMetrics {
    int32_t H = 26;   // text font height, the width of one double-byte character
    int32_t L = 39;   // line pitch
    int32_t R = 10;   // ruby font height
    int32_t G = 175;  // height of the window region (the text texture's upper part)

    static MessageMetrics For(int32_t scaled_text_height, int32_t screen_height,
                              int32_t view_bottom);
};

inline constexpr int32_t kMessageCharsPerLine = 27;
inline constexpr int32_t kMessageCharsBesideFace = 19;

inline constexpr uint32_t kSpeakerColour = 0xFF7FF4FF;
inline constexpr uint32_t kSpeakerBacklogColour = 0xFF60C0C0;
inline constexpr uint32_t kTextColour = 0xFFFFFFFF;
inline constexpr uint32_t kTextBacklogColour = 0xFFC0C0C0;
inline constexpr uint32_t kShadowGrey = 0xFFC0C0C0;

// The ideographic space that indents a text line.
inline constexpr std::string_view kIndentChar = "\xA1\xA1";

// Whether the character at text[i] opens a quotation or bracket (no indent before it), or
// may not begin a line.
bool IsOpeningChar(std::string_view text, size_t i);
bool IsBarredLineStart(std::string_view text, size_t i);

enum class MessageFont { Text, Ruby };

// One text drawn into the window: at (x, y) in grey for the shadow and the mask, and at
// (x, y + G) in its colour.
struct MessageDraw {
    uint32_t colour = 0;
    std::string text;
    int32_t x = 0, y = 0;
    MessageFont font = MessageFont::Text;
    bool operator==(const MessageDraw&) const = default;
};

struct MessageLineSetup {
    MessageMetrics metrics;
    int32_t line = 0;  // lines already on the page
    bool face_shown = false;
    bool backlog_viewing = false;
    bool use_ruby = true;  // "MsgUseRuby"
};

// Where the layout stands in a text, carried from one line to the next. A ruby group whose
// base can never fit on a line is written as plain text: then `plain_slash` and
// `plain_close` mark its "/" and "}" so the reading is skipped when the base ends.
struct MessageCursor {
    size_t position = 0;
    size_t plain_slash = std::string_view::npos;
    size_t plain_close = std::string_view::npos;
};

struct MessageLine {
    std::vector<MessageDraw> draws;  // ruby readings first, the line itself last
    std::string text;                // the line's bytes
    int32_t bytes = 0;
};

// Lays out one line of `text` from the cursor and moves the cursor past what it consumed.
// A speaker line takes the whole name and leaves the cursor where it was. At the end of the
// text the cursor moves one past its length. A text line always consumes at least one byte.
MessageLine LayoutMessageLine(const MessageLineSetup& setup, std::string_view text,
                              MessageCursor* cursor, bool speaker_line);

// The word of "#n": the decimal value of game variable 9 for 0; any other number logs
// "GetGlobalWord: error. no(%d)" and gives the empty word. The result lives in one buffer of
// 80 bytes that the next call overwrites.
const char* FormatGlobalWord(int32_t number);
// The text with every "#" and the digits after it (possibly none) replaced by its word. The
// result lives in one buffer that the next call overwrites; it grows with the text, so no
// text is ever cut.
const char* GetGlobalWord(const char* text);

// The line as the font's markup reads it: "[" and "\" escaped, so a scenario text is drawn
// exactly as written.
std::string EscapeFontMarkup(std::string_view text);
