/*
 * Breaks message text into lines and turns each into positioned draws, stepping by whole
 * characters because single-byte and double-byte ones are mixed. LayoutMessageLine makes one line
 * per call and is called again with the same cursor until that stands past the end of the text.
 * Number marks are replaced through FormatGlobalWord, both during layout and in GetGlobalWord, and
 * EscapeFontMarkup prepares finished text for the font. The word functions return pointers into
 * static buffers, which their next call overwrites.
 */
#include "shell/adventure/message_layout.h"

#include <cstdio>
#include <cstring>

#include "foundation/log.h"
#include "platform/text/text.h"
#include "shell/script/game_variables.h"

namespace {

// GB2312 bytes of "　‘〈《『【〔「（［｛“".
constexpr std::string_view kOpeningChars =
    "\xA1\xA1\xA1\xAE\xA1\xB4\xA1\xB6\xA1\xBA\xA1\xBE\xA1\xB2\xA1\xB8\xA3\xA8\xA3\xDB\xA3\xFB"
    "\xA1\xB0";
// GB2312 bytes of
// "’”′″、。々〉》」』】〕ぁぃぅぇぉっゃゅょゎ゛゜ゝゞァィゥェォッャュョヮヵヶ·ーヽヾ！％），．：；？］｝‥".
constexpr std::string_view kBarredChars =
    "\xA1\xAF\xA1\xB1\xA1\xE4\xA1\xE5\xA1\xA2\xA1\xA3\xA1\xA9\xA1\xB5\xA1\xB7\xA1\xB9\xA1\xBB"
    "\xA1\xBF\xA1\xB3\xA4\xA1\xA4\xA3\xA4\xA5\xA4\xA7\xA4\xA9\xA4\xC3\xA4\xE3\xA4\xE5\xA4\xE7"
    "\xA4\xEE\xA9\x61\xA9\x62\xA9\x66\xA9\x67\xA5\xA1\xA5\xA3\xA5\xA5\xA5\xA7\xA5\xA9\xA5\xC3"
    "\xA5\xE3\xA5\xE5\xA5\xE7\xA5\xEE\xA5\xF5\xA5\xF6\xA1\xA4\xA9\x60\xA9\x63\xA9\x64\xA3\xA1"
    "\xA3\xA5\xA3\xA9\xA3\xAC\xA3\xAE\xA3\xBA\xA3\xBB\xA3\xBF\xA3\xDD\xA3\xFD\xA8\x45";

// Whether the character at text[i] is one of the set's characters (all double-byte).
bool InSet(std::string_view set, std::string_view text, size_t i) {
    if (i >= text.size() || platform::CharLength(text, i) != 2) return false;
    // Steps of two keep the comparison on character boundaries, so the second byte of one entry
    // and the first of the next never form a match.
    for (size_t k = 0; k + 1 < set.size(); k += 2)
        if (set[k] == text[i] && set[k + 1] == text[i + 1]) return true;
    return false;
}

// The first single-byte `c` at or after `from`, stepping whole characters; npos when none.
size_t FindChar(std::string_view text, size_t from, char c) {
    // A second byte that happens to equal c is stepped over, not found.
    for (size_t i = from; i < text.size(); i += platform::CharLength(text, i))
        if (text[i] == c && platform::CharLength(text, i) == 1) return i;
    return std::string_view::npos;
}

char g_word[80];
std::string g_prepared;

}  // namespace

// For f = 20: H = 26, L = 39, R = 10 and G = 156 + 19 = 175, plus the height of the strip below
// the view. The divisions truncate.
MessageMetrics MessageMetrics::For(int32_t f, int32_t screen_height, int32_t view_bottom) {
    MessageMetrics m;
    m.H = f * 26 / 20;
    m.L = static_cast<int32_t>(1.5 * m.H);
    m.R = (2 * m.H) / 5;
    m.G = 4 * m.L + m.L / 2 + (screen_height - view_bottom);
    return m;
}

bool IsOpeningChar(std::string_view text, size_t i) {
    return InSet(kOpeningChars, text, i);
}

bool IsBarredLineStart(std::string_view text, size_t i) {
    return InSet(kBarredChars, text, i);
}

MessageLine LayoutMessageLine(const MessageLineSetup& s, std::string_view text,
                              MessageCursor* cursor, bool speaker_line) {
    constexpr size_t npos = std::string_view::npos;
    const MessageMetrics& m = s.metrics;
    const int32_t chars = s.face_shown ? kMessageCharsBesideFace : kMessageCharsPerLine;
    // Widths are counted in bytes: a double-byte character takes two and is H wide, so one byte
    // stands for H / 2 pixels.
    const int32_t cap = 2 * chars;
    int32_t x = s.face_shown ? 9 * m.H : m.H;
    const int32_t y = m.H / 2 + m.L * s.line;

    MessageLine line;
    uint32_t colour;
    MessageCursor name_cursor;
    // A speaker line runs on a cursor of its own, so the caller's place in the text does not move.
    MessageCursor& c = speaker_line ? name_cursor : *cursor;
    int32_t indent = 0;
    if (speaker_line) {
        x += m.H / 2;
        colour = s.backlog_viewing ? kSpeakerBacklogColour : kSpeakerColour;
    } else {
        colour = s.backlog_viewing ? kTextBacklogColour : kTextColour;
        // The previous line may have ended just before the slash of a base written as plain text;
        // the reading is skipped here, before the end test and the indent look at the position.
        if (c.plain_slash != npos && c.position == c.plain_slash) {
            c.position = c.plain_close + 1;
            c.plain_slash = c.plain_close = npos;
        }
        if (c.position >= text.size()) {
            // One past the size marks the text as finished; this line has no draws.
            c.position = text.size() + 1;
            return line;
        }
        // An opening bracket, quote or wide space at the start of a line takes the place of the
        // indent.
        if (!IsOpeningChar(text, c.position)) {
            line.text = kIndentChar;
            indent = static_cast<int32_t>(kIndentChar.size());
        }
    }
    auto bytes = [&] { return static_cast<int32_t>(line.text.size()); };

    while (c.position < text.size() && bytes() < cap) {
        const size_t at = c.position;
        if (c.plain_slash != npos && at == c.plain_slash) {
            c.position = c.plain_close + 1;
            c.plain_slash = c.plain_close = npos;
        } else if (text[at] == '{' && c.plain_slash == npos &&
                   FindChar(text, at + 1, '/') != npos &&
                   FindChar(text, FindChar(text, at + 1, '/') + 1, '}') != npos) {
            const size_t slash = FindChar(text, at + 1, '/');
            const size_t close = FindChar(text, slash + 1, '}');
            const std::string_view base = text.substr(at + 1, slash - at - 1);
            const std::string_view reading = text.substr(slash + 1, close - slash - 1);
            const int32_t lb = bytes();
            const int32_t bb = static_cast<int32_t>(base.size());
            const int32_t rb = static_cast<int32_t>(reading.size());
            // The last two bytes of the line are held back for a hanging character. With a cap of
            // 40, a group fits only if it ends by byte 38.
            if (lb + bb > cap - 2) {
                // The cursor still stands on the brace, so the next call finds the whole group.
                if (lb > indent) break;  // the group moves whole to the next line
                // Not even an empty line holds the base: it is written as plain text and
                // its reading left out, so the layout always moves on.
                c.plain_slash = slash;
                c.plain_close = close;
                c.position = at + 1;
                continue;
            }
            if (s.use_ruby && rb > 0) {
                const int32_t ruby_y = y - m.R - 1;
                for (size_t k = 0; k < reading.size(); k += platform::CharLength(reading, k)) {
                    const int32_t kk = static_cast<int32_t>(k);
                    int32_t rx;
                    // A reading wider than its base is centred on it and overhangs; otherwise its
                    // characters are spread over the base. With H = 26, R = 10 and a one-character
                    // base, three double-byte characters (30 wide) start at -2, 8 and 18 from the
                    // base's left edge, and two start at 1 and 14.
                    if ((rb * m.R) / 2 > (bb * m.H) / 2)
                        rx = x + (lb * m.H) / 2 + ((bb * m.H) / 2) / 2 + (kk * m.R) / 2 -
                             ((rb * m.R) / 2) / 2;
                    else
                        rx = x + (lb * m.H) / 2 + ((bb * m.H) / 2 * (kk + 1)) / rb - m.R / 2;
                    line.draws.push_back(
                        {colour, std::string(reading.substr(k, platform::CharLength(reading, k))),
                         rx, ruby_y, MessageFont::Ruby});
                }
            }
            line.text.append(base);
            c.position = close + 1;
        } else if (text[at] == '#') {
            if (at + 1 >= text.size()) {
                c.position = at + 1;  // a "#" at the very end has no number to read
            } else {
                const size_t dl = platform::CharLength(text, at + 1);
                // Just one character after the mark is read and consumed here, whereas
                // GetGlobalWord takes a whole run of digits.
                const int32_t number = static_cast<unsigned char>(text[at + 1]) - '0';
                const char* word = FormatGlobalWord(number);
                const int32_t wl = static_cast<int32_t>(std::strlen(word));
                // A word moves whole to the next line, but on a line holding nothing beyond the
                // indent it is written regardless of length, so the layout cannot stall.
                if (wl > 0 && bytes() + wl >= cap - 2 && bytes() > indent) break;
                line.text.append(word, static_cast<size_t>(wl));
                c.position = at + 1 + dl;
            }
        } else {
            const size_t cl = platform::CharLength(text, at);
            if (bytes() >= cap - 2) {
                const size_t next = at + cl;
                // Only a character barred from starting a line may use the reserved column, and
                // only if no second barred one follows, as there is room for just one.
                const bool hangs = IsBarredLineStart(text, at) &&
                                   !(next < text.size() && IsBarredLineStart(text, next));
                if (!hangs) break;
            }
            line.text.append(text.substr(at, cl));
            c.position = at + cl;
        }
        if (c.position >= text.size()) {
            // Marks the end at once, so the caller needs no extra call that yields an empty line.
            c.position = text.size() + 1;
            break;
        }
    }

    line.bytes = bytes();
    line.draws.push_back({colour, line.text, x, y, MessageFont::Text});
    return line;
}

const char* FormatGlobalWord(int32_t number) {
    if (number == 0) {
        // Number 0 is the value of variable 9 in decimal; other numbers are logged and give an
        // empty word.
        std::snprintf(g_word, sizeof g_word, "%d", GetVar(9));
    } else {
        LogPrintf("GetGlobalWord: error. no(%d)", number);
        g_word[0] = '\0';
    }
    return g_word;
}

const char* GetGlobalWord(const char* text) {
    // The result is built apart from g_prepared, so text may itself point at the previous result.
    std::string out;
    const std::string_view t = text ? text : "";
    size_t i = 0;
    for (;;) {
        const size_t hash = FindChar(t, i, '#');
        if (hash == std::string_view::npos) {
            out.append(t.substr(i));
            break;
        }
        out.append(t.substr(i, hash - i));
        // A mark without digits leaves n at 0 and so reads like "#0": with variable 9 at 12,
        // "a#0b" becomes "a12b".
        uint32_t n = 0;  // wraps on absurdly long numbers instead of overflowing
        i = hash + 1;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') n = n * 10 + (t[i++] - '0');
        out.append(FormatGlobalWord(static_cast<int32_t>(n)));
    }
    g_prepared = std::move(out);
    return g_prepared.c_str();
}

std::string EscapeFontMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i += platform::CharLength(text, i)) {
        const size_t cl = platform::CharLength(text, i);
        // "a[b" becomes "a\[b"; the same byte values inside a double-byte character are left
        // alone, since a backslash there would split it.
        if (cl == 1 && (text[i] == '[' || text[i] == '\\')) out.push_back('\\');
        out.append(text.substr(i, cl));
    }
    return out;
}
