// Index of this file:
// [SECTION] Reading from memory
// [SECTION] Opening
// [SECTION] Packets
// [SECTION] Pictures
// [SECTION] Sound
// [SECTION] Rewinding
#include "platform/movie/movie_decoder.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/movie/movie_internal.h"

namespace platform {

namespace {

// Pictures larger than this on a side are no movie of ours but a damaged header.
constexpr int kMaxSide = 4096;
// Sample frames per second that ReadAudio delivers, in interleaved 16-bit stereo, whatever the
// stream itself holds.
constexpr int kOutRate = 44100;
// Size of the first read buffer only: FFmpeg may put another in its place, which is why ~Impl
// frees io->buffer.
constexpr size_t kIoBuffer = 32768;

std::string ErrorText(const MovieLibraries& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, text, sizeof text);
    return text;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Reading from memory

struct MemoryFile {
    // The whole movie stays in memory for the decoder's life, since packets are read from it on
    // demand.
    std::vector<uint8_t> bytes;
    // Stays within 0..bytes.size(); SeekMemory refuses targets outside that range.
    size_t position = 0;
};

// FFmpeg's read callback. A short read is allowed: at position 90 of 100 bytes a request for 32
// returns 10, and the next call reports the end. The end must be AVERROR_EOF, not 0.
int ReadMemory(void* opaque, uint8_t* buffer, int size) {
    auto* file = static_cast<MemoryFile*>(opaque);
    if (file->position >= file->bytes.size()) return AVERROR_EOF;
    const size_t n = std::min(static_cast<size_t>(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const int64_t size = static_cast<int64_t>(file->bytes.size());
    int64_t target = 0;
    // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off before comparing.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // A question about the size, not a move: the position stays as it is.
            return size;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = static_cast<int64_t>(file->position) + offset;
            break;
        case SEEK_END:
            target = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    // A target equal to the size is valid; the next read then reports the end.
    if (target < 0 || target > size) return AVERROR(EINVAL);
    file->position = static_cast<size_t>(target);
    return target;
}

// The video decoder's threads (FFmpeg's own, by frame or by slice as the codec can): a few,
// so the next pictures are decoded beside the game's thread; none when the process may run
// on one core only.
int VideoThreads() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // Counts the cores this process may use, not those installed; if the question fails, one is
    // assumed. 16 usable cores give 4 threads.
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(usable, 1, 4);
}

// A movie is one file: the containers that name further files or addresses are refused them.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    // Any error code makes the demuxer's nested open fail.
    return AVERROR(EPERM);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Opening

struct MovieDecoder::Impl {
    explicit Impl(std::shared_ptr<const MovieLibraries> libraries)
        : keep(std::move(libraries)), av(*keep) {}
    // Not copyable: it owns raw FFmpeg objects, and io holds the address of file.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Must be declared before av, which refers into it, because members are initialised in
    // declaration order. Members are destroyed after the destructor's body, so the libraries are
    // still held while it calls them.
    std::shared_ptr<const MovieLibraries> keep;
    const MovieLibraries& av;
    // Its address is the callbacks' opaque pointer, so an Impl has to stay where it was allocated.
    MemoryFile file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    // Stream numbers in the container; a negative one means there is no such stream and matches no
    // packet.
    int video_index = -1, audio_index = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;   // to the movie's own size
    SwsContext* resizer = nullptr;  // to another size: kept apart, so neither is rebuilt
    SwrContext* resampler = nullptr;
    // Scratch frame shared by picture and sound decoding; whoever gets a frame in it must move it
    // out or unref it before the next Decode.
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // A container mixes its streams, so packets of the other stream met while reading for one wait
    // here in file order. The queues own them.
    std::deque<AVPacket*> video_packets, audio_packets;
    // Set at the end of the file and after a read error alike, so reading is not tried again until
    // Rewind.
    bool demux_ended = false;
    // Flushed means the decoder was told that no packets follow; ended means it will give no more
    // frames. Between the two it still hands out delayed frames.
    bool video_flushed = false, video_ended = false;
    bool audio_flushed = false, audio_ended = false, resampler_drained = false;
    std::vector<int16_t> samples;  // converted sound not read yet
    // Counts int16 values, not stereo frames, so it advances in steps of two.
    size_t sample_read = 0;
    std::string error;
    // Start time of the video stream in seconds, subtracted from picture times so that they count
    // from zero.
    double start = 0;

    // Also cleans up after an Open that failed halfway: FFmpeg's free functions accept null
    // pointers.
    ~Impl() {
        ClearQueues();
        av.av_packet_free(&packet);
        av.av_frame_free(&frame);
        av.swr_free(&resampler);
        av.sws_freeContext(scaler);
        av.sws_freeContext(resizer);
        av.avcodec_free_context(&video);
        av.avcodec_free_context(&audio);
        // The container goes before io, because it reads through it. It does not close io itself,
        // as that was supplied from outside.
        av.avformat_close_input(&format);
        if (io) {
            // Freeing the context does not free its buffer, so that has to go first.
            av.av_freep(&io->buffer);
            av.avio_context_free(&io);
        }
    }

    void ClearQueues() {
        for (auto* queue : {&video_packets, &audio_packets}) {
            for (AVPacket* p : *queue) av.av_packet_free(&p);
            queue->clear();
        }
    }

    // Keeps the first reason, as later failures are often its consequences. Returns false so that
    // callers can return the call itself.
    bool Fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }

    // Returns an opened decoder that the caller owns, or null with the reason in why.
    AVCodecContext* OpenCodec(int index, int threads, std::string* why) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* codec = av.avcodec_find_decoder(par->codec_id);
        if (!codec) {
            *why = std::string("no decoder for ") + av.avcodec_get_name(par->codec_id);
            return nullptr;
        }
        AVCodecContext* ctx = av.avcodec_alloc_context3(codec);
        if (!ctx) {
            *why = "out of memory";
            return nullptr;
        }
        int r = av.avcodec_parameters_to_context(ctx, par);
        // Has to be set before avcodec_open2, which starts the threads.
        ctx->thread_count = threads;
        if (r >= 0) r = av.avcodec_open2(ctx, codec, nullptr);
        if (r < 0) {
            *why = std::string(codec->name) + ": " + ErrorText(av, r);
            // Also sets ctx to null, so the return below reports the failure.
            av.avcodec_free_context(&ctx);
        }
        return ctx;
    }

    bool MakeResampler() {
        // Some streams give a channel count without saying which speaker is which; for those the
        // usual layout of that count is assumed, and at least one channel.
        AVChannelLayout in;
        if (audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || audio->ch_layout.nb_channels <= 0)
            av.av_channel_layout_default(&in, std::max(1, audio->ch_layout.nb_channels));
        else if (av.av_channel_layout_copy(&in, &audio->ch_layout) < 0)
            return false;
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        const int r = av.swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kOutRate, &in,
                                             audio->sample_fmt, audio->sample_rate, 0, nullptr);
        // The resampler keeps its own copy of the layout.
        av.av_channel_layout_uninit(&in);
        return r >= 0 && av.swr_init(resampler) >= 0;
    }
};

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as unique_ptr needs to delete it.
MovieDecoder::~MovieDecoder() = default;

// Builds the Impl step by step; on a failure d goes out of scope and ~Impl releases what exists by
// then. The movie's bytes are taken over, not copied, if the caller moves them in.
std::unique_ptr<MovieDecoder> MovieDecoder::Open(std::vector<uint8_t> bytes, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<MovieDecoder>();
    };
    if (bytes.empty()) return fail("the file is empty");
    std::string missing;
    std::shared_ptr<const MovieLibraries> libraries = LoadMovieLibraries(&missing);
    if (!libraries) return fail(missing);
    // Refers to the libraries themselves, not to the shared pointer, so it stays valid when that
    // is moved into the Impl.
    const MovieLibraries& av = *libraries;
    auto d = std::make_unique<Impl>(std::move(libraries));
    d->file.bytes = std::move(bytes);
    auto* buffer = static_cast<unsigned char*>(av.av_malloc(kIoBuffer));
    if (!buffer) return fail("out of memory");
    d->io = av.avio_alloc_context(buffer, static_cast<int>(kIoBuffer), 0, &d->file, ReadMemory,
                                  nullptr, SeekMemory);
    if (!d->io) {
        // Until a context holds the buffer, ~Impl cannot find it, so it is freed here.
        av.av_free(buffer);
        return fail("out of memory");
    }
    d->format = av.avformat_alloc_context();
    if (!d->format) return fail("out of memory");
    // Input and open hook must be in place before avformat_open_input, which already reads from
    // the file.
    d->format->pb = d->io;
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d->format->io_open = RefuseOpen;
    int r = av.avformat_open_input(&d->format, "", nullptr, nullptr);
    if (r < 0) return fail("not a movie: " + ErrorText(av, r));  // frees the context on failure
    // Reads ahead into the streams, as some containers state the picture size only there. The size
    // check has to come after this.
    r = av.avformat_find_stream_info(d->format, nullptr);
    if (r < 0) return fail("the streams cannot be read: " + ErrorText(av, r));
    d->video_index = av.av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d->video_index < 0) return fail("no video stream");
    const AVCodecParameters* vpar = d->format->streams[d->video_index]->codecpar;
    if (vpar->width <= 0 || vpar->height <= 0 || vpar->width > kMaxSide || vpar->height > kMaxSide)
        return fail("a picture of " + std::to_string(vpar->width) + " x " +
                    std::to_string(vpar->height));
    std::string why;
    d->video = d->OpenCodec(d->video_index, VideoThreads(), &why);
    if (!d->video) return fail(why);
    // Naming the video stream prefers sound that belongs to the same programme.
    d->audio_index =
        av.av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, d->video_index, nullptr, 0);
    if (d->audio_index >= 0) {
        d->audio = d->OpenCodec(d->audio_index, 1, &why);
        // A movie whose sound cannot be decoded plays without it.
        if (!d->audio || !d->MakeResampler()) {
            // Undoes whatever part of the sound setup succeeded. With the index negative, DemuxFor
            // drops the sound packets instead of queueing them.
            av.avcodec_free_context(&d->audio);
            av.swr_free(&d->resampler);
            d->audio_index = -1;
        }
    }
    d->frame = av.av_frame_alloc();
    d->packet = av.av_packet_alloc();
    if (!d->frame || !d->packet) return fail("out of memory");
    const AVStream* vs = d->format->streams[d->video_index];
    // Times count in units of the stream's time base: 126000 at 1/90000 is 1.4 seconds.
    if (vs->start_time != AV_NOPTS_VALUE) d->start = vs->start_time * av_q2d(vs->time_base);
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(d)));
}

int MovieDecoder::width() const {
    return impl_->video->width;
}

int MovieDecoder::height() const {
    return impl_->video->height;
}

// Seconds, from the video stream if it states a length, else from the container, whose unit is a
// microsecond; 0 when neither knows.
double MovieDecoder::duration() const {
    const AVStream* vs = impl_->format->streams[impl_->video_index];
    if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0)
        return vs->duration * av_q2d(vs->time_base);
    if (impl_->format->duration != AV_NOPTS_VALUE && impl_->format->duration > 0)
        return impl_->format->duration / static_cast<double>(AV_TIME_BASE);
    return 0;
}

// The average rate, or FFmpeg's estimate when there is no average; 0 when unknown. 30000/1001
// gives about 29.97.
double MovieDecoder::frame_rate() const {
    const AVStream* vs = impl_->format->streams[impl_->video_index];
    const AVRational rate = vs->avg_frame_rate.num ? vs->avg_frame_rate : vs->r_frame_rate;
    return rate.den ? av_q2d(rate) : 0;
}

bool MovieDecoder::has_audio() const {
    return impl_->audio != nullptr;
}

const std::string& MovieDecoder::error() const {
    return impl_->error;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Packets

namespace {

// Reads packets until one of `want` is queued; false at the end of the file or on an error.
bool DemuxFor(MovieDecoder::Impl& d, int want) {
    const MovieLibraries& av = d.av;
    // Refers to the queue itself, so the loop condition sees the packets pushed below.
    const std::deque<AVPacket*>& queue = want == d.video_index ? d.video_packets : d.audio_packets;
    while (queue.empty()) {
        if (d.demux_ended) return false;
        const int r = av.av_read_frame(d.format, d.packet);
        if (r < 0) {
            d.demux_ended = true;
            // A plain end of file records no error; Decode relies on that to tell the two apart.
            if (r != AVERROR_EOF) d.Fail("the file cannot be read on: " + ErrorText(av, r));
            return false;
        }
        if (d.packet->stream_index == d.video_index || d.packet->stream_index == d.audio_index) {
            AVPacket* kept = av.av_packet_alloc();
            if (!kept) {
                av.av_packet_unref(d.packet);
                return d.Fail("out of memory");
            }
            // Hands over the data without copying and leaves d.packet blank for the next read.
            av.av_packet_move_ref(kept, d.packet);
            (kept->stream_index == d.video_index ? d.video_packets : d.audio_packets)
                .push_back(kept);
        } else {
            av.av_packet_unref(d.packet);
        }
    }
    return true;
}

// The next decoded frame of a stream into d.frame; false at its end or on an error.
bool Decode(MovieDecoder::Impl& d, AVCodecContext* ctx, int index, std::deque<AVPacket*>& queue,
            bool& flushed, bool& ended) {
    // Asks the decoder for a frame first and feeds it a packet only when it wants more. One packet
    // may yield no frame yet, or several, so the two are not paired.
    const MovieLibraries& av = d.av;
    while (!ended) {
        int r = av.avcodec_receive_frame(ctx, d.frame);
        if (r == 0) return true;
        if (r == AVERROR_EOF) {
            ended = true;
            break;
        }
        if (r != AVERROR(EAGAIN)) {
            ended = true;
            return d.Fail(std::string("the movie cannot be decoded: ") + ErrorText(av, r));
        }
        // A decoder that was drained and still asks for input has nothing left; without this the
        // loop would not end.
        if (flushed) {
            ended = true;
            break;
        }
        // Reads the file only when no packet is waiting from an earlier read for the other stream.
        if (queue.empty() && !DemuxFor(d, index)) {
            // With an error recorded the stream stops at once; at a plain end the decoder is
            // drained first, or its last delayed frames would be lost.
            if (!d.error.empty()) {
                ended = true;
                return false;
            }
            av.avcodec_send_packet(ctx, nullptr);  // drain what the decoder holds
            flushed = true;
            continue;
        }
        AVPacket* p = queue.front();
        queue.pop_front();
        r = av.avcodec_send_packet(ctx, p);
        // The decoder holds its own reference to the data it needs.
        av.av_packet_free(&p);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            ended = true;
            return d.Fail(std::string("the movie cannot be decoded: ") + ErrorText(av, r));
        }
    }
    // False without an error text is the normal end of the stream.
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Pictures

namespace {

double FrameTime(const MovieDecoder::Impl& d) {
    const AVStream* vs = d.format->streams[d.video_index];
    int64_t ts = d.frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = d.frame->pts;
    if (ts == AV_NOPTS_VALUE) return 0;
    return std::max(0.0, ts * av_q2d(vs->time_base) - d.start);
}

}  // namespace

MovieFrame::~MovieFrame() {
    // The frame holds the libraries itself, so it may outlive the decoder that filled it.
    if (frame_) libraries_->av_frame_free(&frame_);
}

// Still decodes the picture, since later ones may be built on it; what is saved is the conversion.
// time may be null.
bool MovieDecoder::SkipPicture(double* time) {
    Impl& d = *impl_;
    const MovieLibraries& av = d.av;
    if (!Decode(d, d.video, d.video_index, d.video_packets, d.video_flushed, d.video_ended))
        return false;
    if (time) *time = FrameTime(d);
    av.av_frame_unref(d.frame);
    return true;
}

bool MovieDecoder::DecodePicture(MovieFrame* frame) {
    Impl& d = *impl_;
    const MovieLibraries& av = d.av;
    // Allocated on first use and kept, so a caller can pass the same MovieFrame again and again.
    if (!frame->frame_) {
        frame->frame_ = av.av_frame_alloc();
        if (!frame->frame_) return d.Fail("out of memory");
        frame->libraries_ = d.keep;
    }
    // Drops the previous picture first: after a false return the frame holds none, and
    // av_frame_move_ref needs an empty target.
    av.av_frame_unref(frame->frame_);
    if (!Decode(d, d.video, d.video_index, d.video_packets, d.video_flushed, d.video_ended))
        return false;
    // Must come before the move, which resets d.frame and its timestamps.
    frame->time_ = FrameTime(d);
    av.av_frame_move_ref(frame->frame_, d.frame);
    return true;
}

bool MovieDecoder::ConvertPicture(const MovieFrame& frame, MovieTexels texels, uint8_t* out,
                                  size_t pitch) {
    // A stream may change its size midway: the pictures keep the size it started with.
    return ConvertPicture(frame, texels, out, pitch, impl_->video->width, impl_->video->height);
}

// out must have room for height rows, pitch bytes apart, at 4 bytes a texel: 640 texels need a
// pitch of at least 2560. The picture is scaled if its own size differs.
bool MovieDecoder::ConvertPicture(const MovieFrame& frame, MovieTexels texels, uint8_t* out,
                                  size_t pitch, int width, int height) {
    Impl& d = *impl_;
    const MovieLibraries& av = d.av;
    const AVFrame* f = frame.frame_;
    if (!f || !f->data[0]) return d.Fail("no picture to convert");
    if (width <= 0 || height <= 0 || pitch < static_cast<size_t>(width) * 4)
        return d.Fail("no room for the converted picture");
    const AVPixelFormat to = texels == MovieTexels::kRgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
    const bool own_size = width == d.video->width && height == d.video->height;
    // A reference to the member, so that the context returned below is stored back. The call may
    // free the old context, and a kept copy of the pointer would dangle.
    SwsContext*& context = own_size ? d.scaler : d.resizer;
    context =
        av.sws_getCachedContext(context, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                width, height, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context) {
        // Ends the pictures here, so a caller's loop stops instead of failing again on each one;
        // Rewind lifts this.
        d.video_ended = true;
        return d.Fail("the picture format cannot be converted");
    }
    uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(pitch), 0, 0, 0};
    av.sws_scale(context, f->data, f->linesize, 0, f->height, planes, strides);
    return true;
}

// Decodes and converts in one call. If the conversion fails, size and time of the picture have
// already been overwritten.
bool MovieDecoder::NextPicture(MoviePicture* picture) {
    MovieFrame frame;
    if (!DecodePicture(&frame)) return false;
    const int w = width(), h = height();
    picture->width = w;
    picture->height = h;
    picture->time = frame.time();
    picture->argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Bytes in the order B, G, R, A read as 0xAARRGGBB in a 32-bit word on a little-endian
    // machine.
    return ConvertPicture(frame, MovieTexels::kBgra,
                          reinterpret_cast<uint8_t*>(picture->argb.data()),
                          static_cast<size_t>(w) * 4);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Sound

namespace {

// Converts more sound into the sample store; false when there is none left.
bool MoreSound(MovieDecoder::Impl& d) {
    const MovieLibraries& av = d.av;
    if (!d.audio || d.resampler_drained) return false;
    // When no frame comes, the rest runs once more with no input, to fetch the tail that the
    // resampler still holds.
    const bool got =
        Decode(d, d.audio, d.audio_index, d.audio_packets, d.audio_flushed, d.audio_ended);
    const int in_samples = got ? d.frame->nb_samples : 0;
    // An upper bound that includes sound held back from earlier calls; 1024 samples at 48000 Hz
    // make about 941 at the output rate.
    const int room = av.swr_get_out_samples(d.resampler, in_samples);
    if (room <= 0) {
        if (got) av.av_frame_unref(d.frame);
        if (!got) d.resampler_drained = true;
        // With a frame taken this is true although nothing was stored, so ReadAudio asks again.
        return got;
    }
    // The store is compacted before it grows.
    if (d.sample_read > 0) {
        d.samples.erase(d.samples.begin(), d.samples.begin() + static_cast<long>(d.sample_read));
        d.sample_read = 0;
    }
    const size_t old = d.samples.size();
    d.samples.resize(old + static_cast<size_t>(room) * 2);
    // Taken after the resize, which may move the store.
    uint8_t* out = reinterpret_cast<uint8_t*>(d.samples.data() + old);
    const int n = av.swr_convert(
        d.resampler, &out, room,
        got ? const_cast<const uint8_t**>(d.frame->extended_data) : nullptr, in_samples);
    if (got) av.av_frame_unref(d.frame);
    // Cuts the store back to what was really written; a negative n is an error and counts as
    // nothing.
    d.samples.resize(old + static_cast<size_t>(std::max(n, 0)) * 2);
    if (!got) d.resampler_drained = true;
    return got || n > 0;
}

}  // namespace

// Counts stereo frames, so out needs room for 2 * frames values. A return below frames means the
// sound has ended or failed, or there is none.
size_t MovieDecoder::ReadAudio(int16_t* out, size_t frames) {
    Impl& d = *impl_;
    size_t done = 0;
    while (done < frames) {
        const size_t available = (d.samples.size() - d.sample_read) / 2;
        if (available == 0) {
            if (!MoreSound(d)) break;
            continue;
        }
        const size_t n = std::min(available, frames - done);
        std::memcpy(out + done * 2, d.samples.data() + d.sample_read, n * 2 * sizeof(int16_t));
        d.sample_read += n * 2;
        done += n;
    }
    return done;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Rewinding

bool MovieDecoder::Rewind() {
    Impl& d = *impl_;
    const MovieLibraries& av = d.av;
    // Some demuxers refuse the first kind of seek, so the second is tried. If both fail, queues,
    // flags and samples stay as they were.
    if (av.av_seek_frame(d.format, -1, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0 &&
        av.avformat_seek_file(d.format, -1, INT64_MIN, 0, 0, 0) < 0)
        return false;
    // These packets belong to the old position.
    d.ClearQueues();
    // Also needed after a normal end: a drained decoder takes no packets until it is flushed.
    av.avcodec_flush_buffers(d.video);
    if (d.audio) {
        av.avcodec_flush_buffers(d.audio);
        // Closing and initialising again drops the sound still held from before the seek; the
        // settings remain.
        av.swr_close(d.resampler);
        av.swr_init(d.resampler);
    }
    d.demux_ended = d.video_flushed = d.video_ended = false;
    d.audio_flushed = d.audio_ended = d.resampler_drained = false;
    d.samples.clear();
    d.sample_read = 0;
    // Fail keeps the first text and Decode stops on a recorded one, so an old error must not
    // survive into the replay.
    d.error.clear();
    return true;
}

std::string MovieLibraryVersions() {
    std::string why;
    const std::shared_ptr<const MovieLibraries> libraries = LoadMovieLibraries(&why);
    // Without the libraries the reason takes the place of the versions.
    if (!libraries) return why;
    const MovieLibraries& av = *libraries;
    // A version is packed into one number, a byte each for minor and micro: 0x010203 reads as
    // 1.2.3.
    auto v = [](unsigned version) {
        return std::to_string(AV_VERSION_MAJOR(version)) + "." +
               std::to_string(AV_VERSION_MINOR(version)) + "." +
               std::to_string(AV_VERSION_MICRO(version));
    };
    return "avformat " + v(av.avformat_version()) + ", avcodec " + v(av.avcodec_version()) +
           ", swscale " + v(av.swscale_version()) + ", swresample " + v(av.swresample_version());
}

}  // namespace platform
