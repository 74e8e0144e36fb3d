// A writer of small movie files for the sample game, the tests and the benchmark: pictures
// from a callback encoded as MPEG-4 video, an optional tone track as 16-bit PCM, in an AVI
// container (the movie folder's default extension), through FFmpeg's own libraries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MovieSpec {
    int width = 320, height = 240;
    int fps = 24;
    int frames = 48;
    int bitrate = 800000;
    bool audio = true;
    int audio_rate = 22050;  // mono; resampled to the mixer's rate on playback
};

// Fills frame `index` (ARGB, rows top-down, width x height).
using MovieFramePainter = std::function<void(int index, std::vector<uint32_t>& argb)>;
// Fills `count` mono samples starting at sample `first`.
using MovieSoundMaker = std::function<void(int64_t first, int count, int16_t* samples)>;

// Writes the movie to a native path; false with the reason.
bool WriteMovie(const std::string& path, const MovieSpec& spec, const MovieFramePainter& paint,
                const MovieSoundMaker& sound, std::string* error);

// A plain test picture: a colour ramp with a bar that moves with the frame index, so every
// frame differs and the index can be read back from the bar's position.
void PaintTestFrame(int index, int width, int height, std::vector<uint32_t>& argb);
