// Movie files decoded with FFmpeg (libavformat, libavcodec, libswscale, libswresample): the
// first video stream as pictures in A8R8G8B8 at the movie's own size, the first audio stream
// as 44.1 kHz 16-bit stereo for our mixer. The file is read from memory, so a movie can come
// from an archive as every other file does; a container that would open further files or
// addresses (playlists, references) is refused that access.
//
// Demuxed packets wait in one queue a stream, so video and audio are taken in whatever
// order the player needs them. A picture is decoded ahead and converted only when it is
// shown, straight into the memory it is shown from (a texture's), in the byte order that
// memory wants. One decoder belongs to one thread at a time; the video is decoded by a few
// of FFmpeg's own worker threads (by frame or slice), which end with the decoder.
//
// The libraries are not linked: they are loaded at the first `Open` (a program that plays
// no movie never loads them). When one is missing or lacks a function, every `Open` fails
// with the reason, as for a file that cannot be played.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace platform {

struct MovieLibraries;

struct MoviePicture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top-down
    double time = 0;             // presentation time in seconds from the start
};

// How a converted picture's texels lie in memory: kBgra the bytes B, G, R, A (A8R8G8B8
// texels), kRgba the bytes R, G, B, A (A8B8G8R8 texels).
enum class MovieTexels { kBgra, kRgba };

// A decoded picture, held unconverted until it is shown (or dropped unseen).
class MovieFrame {
  public:
    MovieFrame() = default;
    ~MovieFrame();
    MovieFrame(const MovieFrame&) = delete;
    MovieFrame& operator=(const MovieFrame&) = delete;

    bool empty() const { return frame_ == nullptr; }
    // Presentation time in seconds from the start.
    double time() const { return time_; }

  private:
    friend class MovieDecoder;
    std::shared_ptr<const MovieLibraries> libraries_;  // what frees the frame
    AVFrame* frame_ = nullptr;
    double time_ = 0;
};

class MovieDecoder {
  public:
    // Opens a movie held in memory; null with the reason in `error` when it is no movie we
    // can play (no video stream, an unknown codec, damaged headers).
    static std::unique_ptr<MovieDecoder> Open(std::vector<uint8_t> bytes, std::string* error);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    int width() const;
    int height() const;
    // The stream's length in seconds (0 when the container does not say).
    double duration() const;
    double frame_rate() const;
    bool has_audio() const;

    // The next picture in presentation order; false at the end of the video or on a decode
    // error (error() then says which).
    bool NextPicture(MoviePicture* picture);
    // The same, decoded into `frame` (what it held is let go) and not converted yet.
    bool DecodePicture(MovieFrame* frame);
    // Converts a decoded picture into width() x height() texels at `out`, rows `pitch` bytes
    // apart; false (error() says why) when its format cannot be converted.
    bool ConvertPicture(const MovieFrame& frame, MovieTexels texels, uint8_t* out, size_t pitch);
    // The same scaled (bilinear) to `width` x `height` texels, e.g. straight to the size the
    // picture is shown at.
    bool ConvertPicture(const MovieFrame& frame, MovieTexels texels, uint8_t* out, size_t pitch,
                        int width, int height);
    // The same without converting the picture (a frame skipped by the player); its time.
    bool SkipPicture(double* time);
    // Up to `frames` stereo frames (two samples each) of audio; fewer at the end, 0 after it.
    size_t ReadAudio(int16_t* out, size_t frames);
    // Back to the start; false when the container cannot seek.
    bool Rewind();

    // Empty while nothing went wrong; the reason of the first decode failure.
    const std::string& error() const;

    struct Impl;  // the libraries' state, inside the decoder's file

  private:
    explicit MovieDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The libraries' versions, for the system report: "avformat 59.27.100, avcodec ...". Loads
// the libraries; their load failure when they cannot be.
std::string MovieLibraryVersions();

// How the libraries are found: `open` takes a soname ("libavcodec.so.59") and gives the
// library's handle, or null with the reason in `why`; `symbol` gives a function of an opened
// library, or null. The default is dlopen and dlsym.
struct MovieSymbolResolver {
    std::function<void*(const char* soname, std::string* why)> open;
    std::function<void*(void* library, const char* name)> symbol;
};

MovieSymbolResolver DefaultMovieSymbolResolver();

// Replaces the resolver (tests: a library that is missing); one without both functions
// restores the default. The libraries are loaded again, through it, at the next `Open`; decoders
// already open keep what they were opened with.
void SetMovieSymbolResolver(MovieSymbolResolver resolver);

}  // namespace platform
