/*
 * Feeds a whole MPEG stream to a libmpg123 handle, then reads 16-bit samples chunk by chunk into
 * the caller's vector until the input ends. The first format report fixes the rate and channel
 * count that the result carries. On failure the vector is left empty and the caller's format
 * untouched, because the format is written only just before success.
 */
#include "platform/audio/mp3_decoder.h"

#include <mpg123.h>

#include <memory>
#include <mutex>
#include <new>

namespace platform {
namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};

}  // namespace

MpegDecodeResult DecodeMpegAudio(std::span<const uint8_t> stream, uint32_t max_bytes,
                                 WaveFormat* format, std::vector<uint8_t>* pcm) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    pcm->clear();
    if (stream.empty()) return kMpegNoAudio;

    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> h(mpg123_new(nullptr, &err));
    if (!h) return err == MPG123_OUT_OF_MEM ? kMpegOutOfMemory : kMpegNoAudio;
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // Whatever the stream's rate and channels, always 16-bit samples.
    mpg123_format_none(h.get());
    // The format table was just emptied, so each rate is put back for mono and stereo; the decoder
    // then keeps the stream's own rate.
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i)
        mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h.get()) != MPG123_OK ||
        mpg123_feed(h.get(), stream.data(), stream.size()) != MPG123_OK)
        return kMpegNoAudio;

    long rate = 0;
    int channels = 0, encoding = 0;
    bool have_format = false;
    unsigned char chunk[32768];
    for (;;) {
        size_t done = 0;
        int r = mpg123_read(h.get(), chunk, sizeof chunk, &done);
        // Bytes are stored before the result code is looked at, since the last read can deliver
        // data together with an end code.
        if (done) {
            if (!have_format) break;  // cannot happen: data comes after the format
            if (pcm->size() + done > max_bytes) {
                pcm->clear();
                return kMpegTooLong;
            }
            try {
                pcm->insert(pcm->end(), chunk, chunk + done);
            } catch (const std::bad_alloc&) {
                pcm->clear();
                return kMpegOutOfMemory;
            }
        }
        if (r == MPG123_NEW_FORMAT) {
            long new_rate = 0;
            int new_channels = 0;
            mpg123_getformat(h.get(), &new_rate, &new_channels, &encoding);
            // Samples decoded before the change are kept under the first format.
            if (have_format && (new_rate != rate || new_channels != channels)) break;
            rate = new_rate;
            channels = new_channels;
            have_format = true;
            continue;
        }
        if (r == MPG123_OK) continue;
        // The whole stream was fed up front, so a request for more input means its end.
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        if (pcm->empty()) return kMpegNoAudio;
        break;
    }
    const uint32_t frame_bytes = static_cast<uint32_t>(channels) * 2;
    if (!have_format || frame_bytes == 0 || pcm->size() < frame_bytes) {
        pcm->clear();
        return kMpegNoAudio;
    }
    // Cuts a partial last frame: in stereo, 4099 bytes become 4096.
    pcm->resize(pcm->size() / frame_bytes * frame_bytes);
    *format = MakePcmFormat(static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), 16);
    return kMpegOk;
}

}  // namespace platform
