// The battle's debug overlay text: an output stream whose buffer turns everything written
// into positioned lines, drawn once a frame with a shadow or an outline so that they stay
// readable over the scene, and FrameTimeAverager, the frame times of the last second for
// the frame-rate line.
//
// Position codes inside the written text: the byte 0xFF, a letter, a decimal number and a
// NUL. 'h' sets the home x and the current x, 'p' the current x, 'H' the home y and the
// current y, 'P' the current y. A line break (CR, LF or CR LF) moves to (home x, current y +
// line height). Text between codes and breaks becomes a line at the current position when
// the stream is flushed.
//
//   layer << DebugTextAt('h', 0) << DebugTextAt('H', 80) << "camera " << x << std::flush;
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "foundation/d3d_font.h"

struct DebugTextLine {
    virtual ~DebugTextLine() = default;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t textColour = 0xFFFFFFFF;
    uint32_t outlineColour = 0xFF000000;
    uint32_t formatFlags = 256;
    std::string text;
};

class DebugTextLayer;

// The layer's stream buffer: it keeps the written characters until a flush and the layer's
// write position.
class DebugTextBuf : public std::streambuf {
  public:
    explicit DebugTextBuf(DebugTextLayer& layer) : layer_(layer) {}

    int32_t homeX = 0, homeY = 0;
    int32_t currentX = 0, currentY = 0;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    DebugTextLayer& layer_;
    std::string pending_;
};

// A position code for the layer's stream.
struct DebugTextAt {
    char code;  // 'h', 'p', 'H' or 'P'
    int32_t value;
};
std::ostream& operator<<(std::ostream& out, const DebugTextAt& at);

class DebugTextLayer : public std::ostream {
  public:
    DebugTextLayer();
    // Releases the font (an exception is logged, not passed on).
    ~DebugTextLayer() override;
    DebugTextLayer(const DebugTextLayer&) = delete;
    DebugTextLayer& operator=(const DebugTextLayer&) = delete;

    // Formats into at most 4095 characters (longer text is cut) and adds it as a line at
    // (x, y); returns the new line count.
    int32_t Printf(int32_t x, int32_t y, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Adds one line of plain text (never a format).
    int32_t AddLine(int32_t x, int32_t y, const std::string& text);
    // Marks the font for making again when the height changed.
    void SetLineHeight(int32_t height);
    // No line in use; the current position back to the home position.
    void ClearLines();
    // While enabled: makes the font when needed and draws every line. Then ClearLines.
    // Always true.
    bool Render();

    DebugTextBuf& buffer() { return buf_; }
    int32_t lineCount() const { return count_; }
    const DebugTextLine& line(int32_t i) const { return lines_[static_cast<size_t>(i)]; }

    LogFont logFont;
    int32_t lineHeight = 16;
    uint32_t textColour = 0xFFFFFFFF;
    bool enabled = false;  // lines are drawn only while set
    bool outline = false;  // an outline instead of a shadow
    bool fontDirty = true;
    D3DFont* font = nullptr;  // counted

  private:
    void DrawText(int32_t x, int32_t y, uint32_t colour, const std::string& text);

    DebugTextBuf buf_;
    int32_t count_ = 0;
    std::vector<DebugTextLine> lines_;  // kept and reused between frames
};

// The frame times of the last second, oldest first.
class FrameTimeAverager {
  public:
    void Add(double seconds);
    void Reset();
    // Frames in the last second.
    int32_t frames() const { return static_cast<int32_t>(times_.size()); }
    // Their mean time in seconds, or -1 when none.
    double mean() const {
        return times_.empty() ? -1.0 : sum_ / static_cast<double>(times_.size());
    }
    double sum() const { return sum_; }

  private:
    std::deque<double> times_;
    double sum_ = 0;
    int32_t additions_ = 0;  // since the sum was last recomputed
};
