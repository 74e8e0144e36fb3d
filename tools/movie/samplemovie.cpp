// samplemovie <file.avi>: the sample game's opening movie, two seconds of a lantern rising
// into the night sky over a soft chord.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/movie/movie_writer.h"

namespace {

void PaintFrame(int index, int width, int height, int frames, std::vector<uint32_t>& argb) {
    // Dividing by frames - 1 makes t exactly 1 on the last picture, so at least two frames are
    // needed.
    const float t = static_cast<float>(index) / static_cast<float>(frames - 1);
    // The lantern rises from below the hills to the upper third.
    const float lx = width * 0.5f, ly = height * (0.95f - 0.6f * t), radius = height * 0.08f;
    for (int y = 0; y < height; ++y) {
        const float v = static_cast<float>(y) / static_cast<float>(height);
        const float hill = height * (0.78f + 0.03f * std::sin(0.05f * static_cast<float>(y)));
        for (int x = 0; x < width; ++x) {
            float r = 6 + 40 * v, g = 10 + 30 * v, b = 30 + 60 * v;
            const float dx = static_cast<float>(x) - lx, dy = static_cast<float>(y) - ly;
            const float d = std::sqrt(dx * dx + dy * dy);
            // The glow fades with distance and brightens with t. At the centre its factor is 0.4
            // at first and 1 at the end.
            const float glow = std::exp(-d / (radius * 2.5f)) * (0.4f + 0.6f * t);
            r += 230 * glow;
            g += 140 * glow;
            b += 40 * glow;
            if (d < radius) r = 232, g = 90 + 40 * (1 - d / radius), b = 58;
            // Darkening comes after the lantern is drawn, so the hill covers it while it is still
            // low.
            if (static_cast<float>(y) > hill + 0.04f * static_cast<float>(x) * (1 - t * 0.2f))
                r *= 0.25f, g *= 0.25f, b *= 0.35f;
            // Clamping keeps a channel over 255 from spilling into its neighbour when shifted.
            auto c = [](float f) { return static_cast<uint32_t>(f < 0 ? 0 : f > 255 ? 255 : f); };
            argb[static_cast<size_t>(y) * width + x] = 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplemovie <file.avi>\n");
        return 2;
    }
    MovieSpec spec;
    spec.frames = 48;
    const auto paint = [&](int index, std::vector<uint32_t>& argb) {
        PaintFrame(index, spec.width, spec.height, spec.frames, argb);
    };
    const auto sound = [&](int64_t first, int count, int16_t* samples) {
        for (int i = 0; i < count; ++i) {
            // Time comes from the absolute sample number, so the waves continue unbroken across
            // blocks.
            const double s = static_cast<double>(first + i) / spec.audio_rate;
            // Rises over the first quarter second and falls over the last half. The 2.0 is the
            // movie's length, 48 frames at 24 fps, and must follow it.
            const double fade = std::min(1.0, std::min(s * 4, (2.0 - s) * 2));
            const double chord = std::sin(2 * M_PI * 220 * s) +
                                 0.6 * std::sin(2 * M_PI * 277.2 * s) +
                                 0.5 * std::sin(2 * M_PI * 329.6 * s);
            // The three waves sum to at most 2.1, so the peak of 8400 fits 16 bits.
            samples[i] = static_cast<int16_t>(4000 * std::max(0.0, fade) * chord);
        }
    };
    std::string error;
    if (!WriteMovie(argv[1], spec, paint, sound, &error)) {
        std::fprintf(stderr, "samplemovie: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
