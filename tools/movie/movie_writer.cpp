/*
 * Paints, encodes and muxes a movie one picture at a time, so only a single picture and its block
 * of sound are held in raw form. WriteMovie sets up the encoders first, then opens the file and
 * writes the header, loops over the frames, drains the encoders and writes the trailer; FFmpeg
 * needs that order. A local Writer owns the FFmpeg objects, so an early return releases whatever
 * exists by then. Both encoders pass through Writer::Send, which shares one packet between them.
 */
#include "tools/movie/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>

namespace {

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The pointers start out null and FFmpeg's free functions accept null, so the destructor works
// after a failure at any step. The streams belong to the format context and are freed with it.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Set only after avio_open succeeds, so the destructor closes just what was opened. The close
    // comes before the context that holds pb is freed.
    bool opened = false;

    ~Writer() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends a frame (null: the end) and writes every packet that comes out.
    int Send(AVCodecContext* ctx, AVStream* stream, AVFrame* f) {
        // One frame may yield no packet or several, so the loop runs until the encoder asks for
        // more input (EAGAIN) or has been drained (EOF). Both count as success.
        int r = avcodec_send_frame(ctx, f);
        if (r < 0) return r;
        for (;;) {
            r = avcodec_receive_packet(ctx, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            // The encoder counts in its own time base, but the muxer may choose another for the
            // stream when it writes the header. Without the rescale, playback would run at the
            // wrong speed.
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The call takes over the packet's data and leaves the packet blank, which is why the
            // next round can reuse it.
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) return r;
        }
    }
};

}  // namespace

bool WriteMovie(const std::string& path, const MovieSpec& spec, const MovieFramePainter& paint,
                const MovieSoundMaker& sound, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    Writer w;
    int r = avformat_alloc_output_context2(&w.format, nullptr, "avi", path.c_str());
    if (r < 0 || !w.format) return fail("no AVI muxer: " + ErrorText(r));
    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!vcodec) return fail("no MPEG-4 encoder");
    w.video_stream = avformat_new_stream(w.format, nullptr);
    w.video = avcodec_alloc_context3(vcodec);
    if (!w.video_stream || !w.video) return fail("out of memory");
    w.video->width = spec.width;
    w.video->height = spec.height;
    // One tick is one picture, so the frame index serves directly as the timestamp: at 24 fps,
    // picture 24 is shown at one second.
    w.video->time_base = AVRational{1, spec.fps};
    w.video->framerate = AVRational{spec.fps, 1};
    w.video->pix_fmt = AV_PIX_FMT_YUV420P;
    w.video->bit_rate = spec.bitrate;
    // At most one second lies between key frames, which bounds how far a seek has to decode.
    // Without B-frames, packets leave in display order.
    w.video->gop_size = spec.fps;
    w.video->max_b_frames = 0;
    w.video->thread_count = 1;
    // The flag has to be set before avcodec_open2, since the encoder decides there where its
    // headers go.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(w.video, vcodec, nullptr)) < 0) return fail("mpeg4: " + ErrorText(r));
    // Copied after the open, because opening can fill in extra data that the muxer needs.
    avcodec_parameters_from_context(w.video_stream->codecpar, w.video);
    w.video_stream->time_base = w.video->time_base;
    if (spec.audio) {
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!acodec) return fail("no PCM encoder");
        w.audio_stream = avformat_new_stream(w.format, nullptr);
        w.audio = avcodec_alloc_context3(acodec);
        if (!w.audio_stream || !w.audio) return fail("out of memory");
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = spec.audio_rate;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&w.audio->ch_layout, &mono);
        w.audio->time_base = AVRational{1, spec.audio_rate};
        if ((r = avcodec_open2(w.audio, acodec, nullptr)) < 0) return fail("pcm: " + ErrorText(r));
        avcodec_parameters_from_context(w.audio_stream->codecpar, w.audio);
        w.audio_stream->time_base = w.audio->time_base;
    }
    // The file is created only once the encoders are open, so a missing codec leaves an existing
    // file at this path untouched.
    if ((r = avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
        return fail(path + ": " + ErrorText(r));
    w.opened = true;
    if ((r = avformat_write_header(w.format, nullptr)) < 0) return fail(ErrorText(r));

    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.frame || !w.packet) return fail("out of memory");
    w.frame->format = AV_PIX_FMT_YUV420P;
    w.frame->width = spec.width;
    w.frame->height = spec.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return fail("out of memory");
    // The size stays the same and only the colour format changes. A 0xAARRGGBB word lies in
    // little-endian memory as B, G, R, A, hence BGRA.
    w.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!w.scaler) return fail("no colour conversion");

    // The sound in blocks of one frame's length, interleaved with the pictures.
    const int samples_per_frame = spec.audio ? spec.audio_rate / spec.fps : 0;
    if (spec.audio) {
        w.sound = av_frame_alloc();
        if (!w.sound) return fail("out of memory");
        w.sound->format = AV_SAMPLE_FMT_S16;
        w.sound->sample_rate = spec.audio_rate;
        av_channel_layout_copy(&w.sound->ch_layout, &w.audio->ch_layout);
        w.sound->nb_samples = samples_per_frame;
        if (av_frame_get_buffer(w.sound, 0) < 0) return fail("out of memory");
    }
    std::vector<uint32_t> argb(static_cast<size_t>(spec.width) * spec.height);
    for (int i = 0; i < spec.frames; ++i) {
        // Reset to opaque black, so a painter that covers only part of the picture does not show
        // the one before.
        std::fill(argb.begin(), argb.end(), 0xFF000000u);
        paint(i, argb);
        // The encoder may still hold a reference to the last picture's buffer. This call gives the
        // frame a new one in that case, so the write below cannot change it.
        if (av_frame_make_writable(w.frame) < 0) return fail("out of memory");
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(argb.data())};
        const int strides[1] = {spec.width * 4};
        sws_scale(w.scaler, planes, strides, 0, spec.height, w.frame->data, w.frame->linesize);
        w.frame->pts = i;
        if ((r = w.Send(w.video, w.video_stream, w.frame)) < 0) return fail(ErrorText(r));
        if (spec.audio) {
            if (av_frame_make_writable(w.sound) < 0) return fail("out of memory");
            const int64_t first = int64_t{i} * samples_per_frame;
            auto* samples = reinterpret_cast<int16_t*>(w.sound->data[0]);
            // The block stays silent where the callback writes nothing, or when there is no
            // callback.
            std::fill(samples, samples + samples_per_frame, int16_t{0});
            if (sound) sound(first, samples_per_frame, samples);
            w.sound->pts = first;
            if ((r = w.Send(w.audio, w.audio_stream, w.sound)) < 0) return fail(ErrorText(r));
        }
    }
    // A null frame makes each encoder give up the packets it still holds. This must come before
    // the trailer, which ends the file.
    if ((r = w.Send(w.video, w.video_stream, nullptr)) < 0) return fail(ErrorText(r));
    if (spec.audio && (r = w.Send(w.audio, w.audio_stream, nullptr)) < 0) return fail(ErrorText(r));
    if ((r = av_write_trailer(w.format)) < 0) return fail(ErrorText(r));
    return true;
}

// The buffer must already hold width * height pixels, as it is not resized here. The bar moves 8
// pixels per frame and wraps at the width: at 320, index 39 puts it at 312 and index 40 back at 0.
void PaintTestFrame(int index, int width, int height, std::vector<uint32_t>& argb) {
    const int bar = width > 0 ? (index * 8) % width : 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The ramp reaches 255 in the last column, and max keeps a picture one pixel wide from
            // dividing by zero.
            const uint32_t r = static_cast<uint32_t>(x * 255 / std::max(1, width - 1));
            const uint32_t g = static_cast<uint32_t>(y * 255 / std::max(1, height - 1));
            uint32_t c = 0xFF000000u | r << 16 | g << 8 | 0x40;
            if (x >= bar && x < bar + 8) c = 0xFFFFFFFFu;
            argb[static_cast<size_t>(y) * width + x] = c;
        }
    }
}
