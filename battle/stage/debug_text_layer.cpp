/*
 * Collects debug text as positioned lines, draws them when Render is called, and keeps a
 * one-second window of frame times. Streamed characters wait in the buffer until a flush, when
 * sync cuts them at position codes and line breaks and hands the pieces to AddLine; Printf goes to
 * AddLine directly and leaves the write position alone. Render empties the list after drawing, so
 * streamed text must be flushed before Render to show in that frame.
 */
#include "battle/stage/debug_text_layer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/object_lifetime.h"

namespace {

constexpr size_t kPrintfMax = 4096;
constexpr uint32_t kWideCacheSize = 256;
constexpr char kPositionCode = '\xFF';

// The default debug font: anti-aliased GB2312 "黑体" at the layer's line height.
LogFont DefaultDebugFont() {
    // The height stays unset here; Render fills it from lineHeight each time it makes the font.
    LogFont f;
    f.charSet = 134;
    f.quality = kAntialiasedQuality;
    std::memcpy(f.faceName, "\xBA\xDA\xCC\xE5", 4);
    f.weight = 0;
    return f;
}

// The font's markup ("[rrggbb]", backslash) must not eat the debug text: escape it.
std::string Literal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// [SECTION] Stream buffer

DebugTextBuf::int_type DebugTextBuf::overflow(int_type c) {
    // The buffer has no put area, so single characters arrive here and whole runs in xsputn; both
    // append to the same string, which keeps their order.
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize DebugTextBuf::xsputn(const char* s, std::streamsize n) {
    pending_.append(s, static_cast<size_t>(n));
    return n;
}

int DebugTextBuf::sync() {
    const std::string text = std::move(pending_);
    pending_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t stop = pos;
        while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n' &&
               text[stop] != kPositionCode)
            ++stop;
        // Adding a line does not move the current position: text flushed later without a break or
        // code in between starts at the same point. With home (0, 80) and line height 16,
        // "ab\r\ncd" gives "ab" at (0, 80) and "cd" at (0, 96).
        if (stop > pos) layer_.AddLine(currentX, currentY, text.substr(pos, stop - pos));
        if (stop >= text.size()) break;
        const char c = text[stop];
        if (c == kPositionCode) {
            const char letter = stop + 1 < text.size() ? text[stop + 1] : '\0';
            if (letter == 'h' || letter == 'p' || letter == 'H' || letter == 'P') {
                // The number runs up to the NUL. If a flush cuts the code short, the rest of the
                // text is taken as the number, and end + 1 then ends the loop.
                size_t end = text.find('\0', stop + 2);
                if (end == std::string::npos) end = text.size();
                const int32_t value = static_cast<int32_t>(
                    std::strtol(text.substr(stop + 2, end - stop - 2).c_str(), nullptr, 10));
                switch (letter) {
                    case 'h':
                        homeX = currentX = value;
                        break;
                    case 'p':
                        currentX = value;
                        break;
                    case 'H':
                        homeY = currentY = value;
                        break;
                    default:
                        currentY = value;
                        break;
                }
                pos = end + 1;
            } else {
                pos = stop + 1;  // only the 0xFF is skipped; what follows is text
            }
            continue;
        }
        currentX = homeX;
        currentY += layer_.lineHeight;
        pos = (c == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? stop + 2 : stop + 1;
    }
    return 0;
}

std::ostream& operator<<(std::ostream& out, const DebugTextAt& at) {
    out << kPositionCode << at.code << at.value << '\0';
    return out;
}

// [SECTION] Layer

DebugTextLayer::DebugTextLayer() : std::ostream(nullptr), buf_(*this) {
    // The base is built before buf_ exists, so it starts with a null buffer and its bad bit set;
    // rdbuf attaches the member and clears that state.
    rdbuf(&buf_);
    logFont = DefaultDebugFont();
}

DebugTextLayer::~DebugTextLayer() {
    SafeRelease(font);
}

int32_t DebugTextLayer::AddLine(int32_t x, int32_t y, const std::string& text) {
    // Slots past count_ are leftovers of earlier frames. Every field is written again below, so
    // nothing old shows through.
    if (static_cast<size_t>(count_) >= lines_.size()) lines_.emplace_back();
    DebugTextLine& line = lines_[static_cast<size_t>(count_)];
    line.x = x;
    line.y = y;
    line.textColour = textColour;
    line.outlineColour = 0xFF000000;
    line.formatFlags = 256;
    line.text = text;
    return ++count_;
}

int32_t DebugTextLayer::Printf(int32_t x, int32_t y, const char* format, ...) {
    char text[kPrintfMax];
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n < 0) text[0] = '\0';
    }
    return AddLine(x, y, text);
}

void DebugTextLayer::SetLineHeight(int32_t height) {
    if (height == lineHeight) return;
    lineHeight = height;
    fontDirty = true;
}

void DebugTextLayer::ClearLines() {
    count_ = 0;
    // Only the position is reset; characters not yet flushed stay pending and come out with the
    // next flush.
    buf_.currentX = buf_.homeX;
    buf_.currentY = buf_.homeY;
}

void DebugTextLayer::DrawText(int32_t x, int32_t y, uint32_t colour, const std::string& text) {
    font->colour = colour;
    font->Draw(x, y, text.c_str(), nullptr);
}

bool DebugTextLayer::Render() {
    if (enabled) {
        if (fontDirty || !font) {
            SafeRelease(font);
            LogFont f = logFont;
            f.height = lineHeight;
            D3DFont* made = nullptr;
            const platform::GfxResult r = D3D_CreateFont(&made, f, kWideCacheSize);
            // After a failure font stays null, so the next enabled Render tries again although
            // fontDirty is cleared.
            if (platform::GfxFailed(r)) {
                if (made) made->Release();
                made = nullptr;
            }
            font = made;
            fontDirty = false;
        }
        if (font) {
            for (int32_t i = 0; i < count_; ++i) {
                const DebugTextLine& l = lines_[static_cast<size_t>(i)];
                const std::string text = Literal(l.text);
                if (!outline) {
                    DrawText(l.x + 1, l.y + 1, l.outlineColour, text);
                    DrawText(l.x + 2, l.y + 1, l.outlineColour, text);
                } else {
                    for (int dy : {-1, 1})
                        for (int dx : {-1, 0, 1, 2})
                            DrawText(l.x + dx, l.y + dy, l.outlineColour, text);
                    for (int dx : {-1, 2}) DrawText(l.x + dx, l.y, l.outlineColour, text);
                }
                // Drawn twice, one pixel apart, to thicken the strokes; the outline therefore
                // reaches from -1 to +2 in x but only from -1 to +1 in y.
                DrawText(l.x, l.y, l.textColour, text);
                DrawText(l.x + 1, l.y, l.textColour, text);
            }
        }
    }
    ClearLines();
    return true;
}

// [SECTION] Frame times

void FrameTimeAverager::Add(double seconds) {
    sum_ += seconds;
    times_.push_back(seconds);
    if (sum_ > 1.0) {
        if (++additions_ > 10) {
            // Recomputed now and then so that rounding does not pile up.
            sum_ = 0;
            for (double t : times_) sum_ += t;
            additions_ = 0;
        }
        // Drops the oldest times until the rest fit into one second. A single time above 1.0
        // empties the window, and mean then gives -1.
        while (sum_ > 1.0 && !times_.empty()) {
            sum_ -= times_.front();
            times_.pop_front();
        }
    }
    if (times_.empty()) {
        sum_ = 0;
        additions_ = 0;
    }
}

void FrameTimeAverager::Reset() {
    times_.clear();
    sum_ = 0;
    additions_ = 0;
}
