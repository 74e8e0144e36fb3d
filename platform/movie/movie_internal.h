// The FFmpeg functions the movie decoder calls, resolved at the first movie instead of being
// linked: the five and the hundred libraries only they pull in cost every start-up tens of
// milliseconds in the dynamic loader, and most runs never play a movie. The headers give the
// types and the struct layouts, which hold for the sonames the build found (a new major
// version is a new soname, so a mismatched library is never picked up).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace platform {

// The libraries, in the order of the table below; the sonames come from the build.
enum MovieLibrary : int { kAvFormat, kAvCodec, kAvUtil, kSwScale, kSwResample, kMovieLibraryCount };

// X(library, function) for every function the decoder calls.
#define VORN_MOVIE_FUNCTIONS(X)                \
    X(kAvFormat, avformat_version)             \
    X(kAvFormat, avio_alloc_context)           \
    X(kAvFormat, avio_context_free)            \
    X(kAvFormat, avformat_alloc_context)       \
    X(kAvFormat, avformat_open_input)          \
    X(kAvFormat, avformat_find_stream_info)    \
    X(kAvFormat, avformat_close_input)         \
    X(kAvFormat, av_find_best_stream)          \
    X(kAvFormat, av_read_frame)                \
    X(kAvFormat, av_seek_frame)                \
    X(kAvFormat, avformat_seek_file)           \
    X(kAvCodec, avcodec_version)               \
    X(kAvCodec, avcodec_find_decoder)          \
    X(kAvCodec, avcodec_get_name)              \
    X(kAvCodec, avcodec_alloc_context3)        \
    X(kAvCodec, avcodec_parameters_to_context) \
    X(kAvCodec, avcodec_open2)                 \
    X(kAvCodec, avcodec_free_context)          \
    X(kAvCodec, avcodec_send_packet)           \
    X(kAvCodec, avcodec_receive_frame)         \
    X(kAvCodec, avcodec_flush_buffers)         \
    X(kAvCodec, av_packet_alloc)               \
    X(kAvCodec, av_packet_free)                \
    X(kAvCodec, av_packet_unref)               \
    X(kAvCodec, av_packet_move_ref)            \
    X(kAvUtil, av_strerror)                    \
    X(kAvUtil, av_malloc)                      \
    X(kAvUtil, av_free)                        \
    X(kAvUtil, av_freep)                       \
    X(kAvUtil, av_frame_alloc)                 \
    X(kAvUtil, av_frame_free)                  \
    X(kAvUtil, av_frame_unref)                 \
    X(kAvUtil, av_frame_move_ref)              \
    X(kAvUtil, av_channel_layout_default)      \
    X(kAvUtil, av_channel_layout_copy)         \
    X(kAvUtil, av_channel_layout_uninit)       \
    X(kSwScale, swscale_version)               \
    X(kSwScale, sws_getCachedContext)          \
    X(kSwScale, sws_freeContext)               \
    X(kSwScale, sws_scale)                     \
    X(kSwResample, swresample_version)         \
    X(kSwResample, swr_alloc_set_opts2)        \
    X(kSwResample, swr_init)                   \
    X(kSwResample, swr_close)                  \
    X(kSwResample, swr_free)                   \
    X(kSwResample, swr_get_out_samples)        \
    X(kSwResample, swr_convert)

// One member a function, named as the function, so the decoder reads as FFmpeg code does.
struct MovieLibraries {
#define VORN_MOVIE_MEMBER(library, name) decltype(&::name) name = nullptr;
    VORN_MOVIE_FUNCTIONS(VORN_MOVIE_MEMBER)
#undef VORN_MOVIE_MEMBER
};

// The table, loaded at the first call through the resolver in force (movie_decoder.h); null
// with the reason in `why` when a library or one of its functions is missing. The outcome
// is kept until the resolver is replaced, so a missing library is looked for once. A decoder
// holds the table it opened with; the libraries are never unloaded.
std::shared_ptr<const MovieLibraries> LoadMovieLibraries(std::string* why);

}  // namespace platform
