// A small software painter for the sample game's pictures: colours in floating point,
// shapes with soft (anti-aliased) edges blended over what is there, and the picture taken
// out as ARGB for the picture writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "tools/picture/picture_writer.h"

struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

// 0xRRGGBB with an alpha.
Colour Rgb(uint32_t rgb, float alpha = 1);
Colour Mix(const Colour& a, const Colour& b, float t);

struct Point {
    float x, y;
};

class Canvas {
  public:
    Canvas(int width, int height, Colour fill = {0, 0, 0, 0});

    int width() const { return width_; }
    int height() const { return height_; }

    // Colour stops from top (0) to bottom (1).
    void VerticalGradient(const std::vector<std::pair<float, Colour>>& stops);
    // `c` over the pixel with the coverage.
    void Blend(int x, int y, const Colour& c, float coverage);
    // Adds light: the colour times its alpha and the coverage, added to what is there.
    void Add(int x, int y, const Colour& c, float coverage);

    void Ellipse(float cx, float cy, float rx, float ry, const Colour& c, float soft = 1.0f);
    void Circle(float cx, float cy, float r, const Colour& c, float soft = 1.0f) {
        Ellipse(cx, cy, r, r, c, soft);
    }
    // A radial glow that fades from the centre to the radius, added.
    void Glow(float cx, float cy, float r, const Colour& c);
    void Rect(float left, float top, float right, float bottom, const Colour& c);
    // Filled polygon (even-odd), 4 x 4 samples a pixel.
    void Polygon(const std::vector<Point>& points, const Colour& c);
    // Everything below the curve y = f(x), with a soft edge.
    void FillBelow(const std::function<float(float)>& curve, const Colour& c);
    // A line of the thickness, with round ends.
    void Line(Point a, Point b, float thickness, const Colour& c);

    // The w x h pixels at (sx, sy) of `from` replace those at (dx, dy).
    void Copy(const Canvas& from, int sx, int sy, int w, int h, int dx, int dy);
    // The whole of `from` blended over this with its top-left corner at (dx, dy).
    void Paste(const Canvas& from, int dx, int dy);

    Picture ToPicture() const;

  private:
    int width_, height_;
    std::vector<Colour> pixels_;
};

// Writes the file (and its folders); a failure ends samplegen with a message.
void SaveOrExit(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A small deterministic random-number source.
class Dice {
  public:
    explicit Dice(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 to 1.
    float Unit() { return (Next() & 0xFFFFFF) / 16777216.0f; }
    float Range(float a, float b) { return a + (b - a) * Unit(); }

  private:
    uint32_t state_;
};
