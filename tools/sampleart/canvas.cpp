/*
 * Keeps a row-major array of floating-point colours whose channels are not multiplied by alpha,
 * and paints shapes into it. Most shapes clip their bounding box to the canvas, work out each
 * pixel's coverage and pass it to Blend, while Glow goes through Add instead. VerticalGradient and
 * Copy write the pixels directly and ignore what was there. Each call works on the result of the
 * one before, so the order of calls decides what lies on top. ToPicture rounds the finished canvas
 * to 8-bit channels, and SaveOrExit puts encoded bytes on disk.
 */
#include "tools/sampleart/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

// Bits above the low 24 are ignored, so alpha comes only from the second argument: 0xFF8000 gives
// 1, about 0.502 and 0.
Colour Rgb(uint32_t rgb, float alpha) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f,
            alpha};
}

// `t` is not clamped: 0 gives `a`, 1 gives `b`, and values outside that range extrapolate.
Colour Mix(const Colour& a, const Colour& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

Canvas::Canvas(int width, int height, Colour fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

// Needs at least one stop, in ascending order of position.
void Canvas::VerticalGradient(const std::vector<std::pair<float, Colour>>& stops) {
    for (int y = 0; y < height_; ++y) {
        // Dividing by height - 1 puts the last row at exactly 1; a canvas one row high uses 0.
        const float t = height_ > 1 ? static_cast<float>(y) / (height_ - 1) : 0;
        // With a single stop the loop below does not run and this colour fills every row.
        Colour c = stops.front().second;
        for (size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                const float span = stops[i].first - stops[i - 1].first;
                // With stops at 0.5 and 1, a row at 0.75 mixes them half and half. Two stops at
                // the same position would divide by zero, so the later one is taken.
                c = Mix(stops[i - 1].second, stops[i].second,
                        span > 0 ? (t - stops[i - 1].first) / span : 1);
                break;
            }
            c = stops[i].second;
        }
        for (int x = 0; x < width_; ++x) pixels_[static_cast<size_t>(y) * width_ + x] = c;
    }
}

void Canvas::Blend(int x, int y, const Colour& c, float coverage) {
    // Callers may pass coordinates off the canvas; Paste relies on this for its clipping.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    Colour& d = pixels_[static_cast<size_t>(y) * width_ + x];
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    // Alpha of the new colour over the old. On a clear pixel the result is `c` itself with alpha
    // `a`; on an opaque one it is a plain mix by `a`.
    const float out = a + d.a * (1 - a);
    // Both are fully clear, and the divisions below would be by zero.
    if (out <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
    d.a = out;
}

void Canvas::Add(int x, int y, const Colour& c, float coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    Colour& d = pixels_[static_cast<size_t>(y) * width_ + x];
    // Only the sums are capped: red 0.8 plus 0.5 at k = 0.6 would be 1.1 and stays at 1. Alpha
    // rises too, so light shows on a clear canvas.
    const float k = c.a * coverage;
    d.r = std::min(1.0f, d.r + c.r * k);
    d.g = std::min(1.0f, d.g + c.g * k);
    d.b = std::min(1.0f, d.b + c.b * k);
    d.a = std::min(1.0f, d.a + k);
}

// `rx`, `ry` and `soft` are divisors and must be above zero.
void Canvas::Ellipse(float cx, float cy, float rx, float ry, const Colour& c, float soft) {
    const int x0 = static_cast<int>(std::floor(cx - rx - soft)),
              x1 = static_cast<int>(std::ceil(cx + rx + soft));
    const int y0 = static_cast<int>(std::floor(cy - ry - soft)),
              y1 = static_cast<int>(std::ceil(cy + ry + soft));
    for (int y = std::max(0, y0); y <= std::min(height_ - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(width_ - 1, x1); ++x) {
            const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Distance outside the edge in pixels, roughly.
            const float outside = (d - 1) * std::min(rx, ry);
            // Coverage is 0.5 on the outline and falls from 1 to 0 over `soft` pixels across it;
            // with soft = 1, a quarter pixel outside gives 0.25.
            Blend(x, y, c, std::clamp(0.5f - outside / soft, 0.0f, 1.0f));
        }
    }
}

void Canvas::Glow(float cx, float cy, float r, const Colour& c) {
    for (int y = std::max(0, static_cast<int>(cy - r));
         y <= std::min(height_ - 1, static_cast<int>(cy + r)); ++y) {
        for (int x = std::max(0, static_cast<int>(cx - r));
             x <= std::min(width_ - 1, static_cast<int>(cx + r)); ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
            // The squared fall-off leaves a quarter of the light at half the radius and reaches 0
            // at the rim without a visible edge.
            if (d < 1) Add(x, y, c, (1 - d) * (1 - d));
        }
    }
}

void Canvas::Rect(float left, float top, float right, float bottom, const Colour& c) {
    for (int y = std::max(0, static_cast<int>(std::floor(top)));
         y < std::min(height_, static_cast<int>(std::ceil(bottom))); ++y) {
        // The part of this row the rectangle overlaps: a top at 2.25 covers 0.75 of row 2.
        const float cy = std::clamp(
            std::min(y + 1.0f, bottom) - std::max(static_cast<float>(y), top), 0.0f, 1.0f);
        for (int x = std::max(0, static_cast<int>(std::floor(left)));
             x < std::min(width_, static_cast<int>(std::ceil(right))); ++x) {
            const float cx = std::clamp(
                std::min(x + 1.0f, right) - std::max(static_cast<float>(x), left), 0.0f, 1.0f);
            // The product is the exact area covered, so a corner pixel half covered each way gets
            // 0.25.
            Blend(x, y, c, cx * cy);
        }
    }
}

void Canvas::Polygon(const std::vector<Point>& pts, const Colour& c) {
    if (pts.size() < 3) return;
    float minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    for (const Point& p : pts) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    // Counts the edges crossed to the right of the point; an odd number means inside.
    auto inside = [&](float x, float y) {
        bool in = false;
        // `j` trails `i` and starts at the last point, so the closing edge is tested as well.
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Point& a = pts[i];
            const Point& b = pts[j];
            // The strict comparisons count a vertex shared by two edges consistently and skip
            // horizontal edges, which also keeps the division from being by zero.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
    for (int y = std::max(0, static_cast<int>(miny));
         y <= std::min(height_ - 1, static_cast<int>(maxy)); ++y) {
        for (int x = std::max(0, static_cast<int>(minx));
             x <= std::min(width_ - 1, static_cast<int>(maxx)); ++x) {
            int hits = 0;
            // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel each way; 8 hits of 16 give a
            // coverage of 0.5.
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
            Blend(x, y, c, hits / 16.0f);
        }
    }
}

void Canvas::FillBelow(const std::function<float(float)>& curve, const Colour& c) {
    for (int x = 0; x < width_; ++x) {
        // The curve is called once a column, at its centre; a height of 10.25 gives row 10 a
        // coverage of 0.75 and the rows below it 1.
        const float top = curve(x + 0.5f);
        for (int y = std::max(0, static_cast<int>(std::floor(top))); y < height_; ++y)
            Blend(x, y, c, std::clamp(y + 1.0f - top, 0.0f, 1.0f));
    }
}

void Canvas::Line(Point a, Point b, float thickness, const Colour& c) {
    const float r = thickness / 2;
    const int x0 = static_cast<int>(std::min(a.x, b.x) - r - 1),
              x1 = static_cast<int>(std::max(a.x, b.x) + r + 1);
    const int y0 = static_cast<int>(std::min(a.y, b.y) - r - 1),
              y1 = static_cast<int>(std::max(a.y, b.y) + r + 1);
    const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    for (int y = std::max(0, y0); y <= std::min(height_ - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(width_ - 1, x1); ++x) {
            const float px = x + 0.5f - a.x, py = y + 0.5f - a.y;
            // Position along the segment of the point nearest to the pixel. Clamping to the ends
            // makes the round caps, and a segment of no length becomes a dot.
            const float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0;
            const float d = std::hypot(px - t * dx, py - t * dy);
            // Half coverage falls at distance `r`, with a fade one pixel wide around it; the boxes
            // above leave room for it.
            Blend(x, y, c, std::clamp(r - d + 0.5f, 0.0f, 1.0f));
        }
    }
}

// Clear pixels overwrite too, unlike in Paste. Pixels outside either canvas are skipped one by
// one, so the rest stay aligned. There is no buffer: copying within one canvas to an overlapping
// area further down or right reads pixels already replaced.
void Canvas::Copy(const Canvas& from, int sx, int sy, int w, int h, int dx, int dy) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int fx = sx + x, fy = sy + y, tx = dx + x, ty = dy + y;
            if (fx < 0 || fy < 0 || fx >= from.width_ || fy >= from.height_ || tx < 0 || ty < 0 ||
                tx >= width_ || ty >= height_)
                continue;
            pixels_[static_cast<size_t>(ty) * width_ + tx] =
                from.pixels_[static_cast<size_t>(fy) * from.width_ + fx];
        }
    }
}

void Canvas::Paste(const Canvas& from, int dx, int dy) {
    for (int y = 0; y < from.height_; ++y)
        for (int x = 0; x < from.width_; ++x)
            Blend(dx + x, dy + y, from.pixels_[static_cast<size_t>(y) * from.width_ + x], 1);
}

Picture Canvas::ToPicture() const {
    Picture p{static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
              std::vector<uint32_t>(pixels_.size())};
    // Clamping first keeps each channel within 8 bits, so none spills into its neighbour when
    // shifted; 0.5 rounds to 128.
    auto byte = [](float v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    for (size_t i = 0; i < pixels_.size(); ++i) {
        const Colour& c = pixels_[i];
        p.argb[i] = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    return p;
}

void SaveOrExit(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A file that did not open also leaves the stream failed, so this one test catches both cases.
    if (!out) {
        std::fprintf(stderr, "samplegen: cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}
