// Index of this file:
// [SECTION] Results and the clock
// [SECTION] Placement
// [SECTION] Opening and closing
// [SECTION] Playing
// [SECTION] Sound
// [SECTION] Pictures
// [SECTION] Global instances
#include "foundation/ds_movie.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/direct_sound.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/time_random.h"
#include "platform/movie/movie_decoder.h"
#include "platform/window/window_messages.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] Results and the clock

namespace {

std::function<double()> g_clock;

// The sound runs this far ahead of the picture, in a buffer of one second.
constexpr uint32_t kSoundBytes = kMixRate * 4;
constexpr uint32_t kSoundLead = kMixRate * 4 / 4;

}  // namespace

const char* MovieResultName(int32_t result) {
    switch (result) {
        case kMovieOk:
            return "S_OK";
        case kMovieFalse:
            return "S_FALSE";
        case kMovieFail:
            return "E_FAIL";
        case kMovieOutOfMemory:
            return "E_OUTOFMEMORY";
        case kMovieNotFound:
            return "MOVIE_E_NOTFOUND";
        case kMovieCannotPlay:
            return "MOVIE_E_CANNOTPLAY";
        default:
            return "MOVIE_E_UNKNOWN";
    }
}

void SetMovieClock(std::function<double()> clock) {
    g_clock = std::move(clock);
}

double MovieClock() {
    return g_clock ? g_clock() : static_cast<double>(GetTimeSeconds());
}

// ---------------------------------------------------------------------------------------
// [SECTION] Placement

MovieRect LetterboxMovie(int w, int h, const MovieRect& a) {
    const int64_t W = a.width(), H = a.height();
    if (w <= 0 || h <= 0) return a;
    const int64_t fit_h = W * h / w;
    if (H < fit_h) {
        const int64_t narrow = int64_t{w} * H / h;
        const int32_t left = static_cast<int32_t>(a.left + (W - narrow) / 2);
        return {left, a.top, static_cast<int32_t>(left + narrow), a.bottom};
    }
    if (W < int64_t{w} * H / h) {
        const int32_t top = static_cast<int32_t>(a.top + (H - fit_h) / 2);
        return {a.left, top, a.right, static_cast<int32_t>(top + fit_h)};
    }
    return a;
}

MovieRect DSMovie::Place(int w, int h, const MovieRect& area, bool fullscreen) const {
    // Centred in the client area; in full screen at the movie's own size.
    const int32_t width = fullscreen ? w : area.width();
    const int32_t height = fullscreen ? h : area.height();
    const int32_t client_w = std::max(area.right, area.width());
    const int32_t client_h = std::max(area.bottom, area.height());
    const int32_t left = (client_w - width) / 2, top = (client_h - height) / 2;
    return {left, top, left + width, top + height};
}

MovieRect DSMovie9::Place(int w, int h, const MovieRect& area, bool) const {
    return LetterboxMovie(w, h, area);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Opening and closing

namespace {

// The picture area: the back buffer, or the settings' default before there is a device.
MovieRect ClientArea() {
    GfxDevice* d = D3D_Device();
    if (!d) return {0, 0, 800, 600};
    const GfxPresentParams& p = d->PresentParams();
    return {0, 0, static_cast<int32_t>(p.back_buffer_width),
            static_cast<int32_t>(p.back_buffer_height)};
}

// The pixels of a decoded picture in A8R8G8B8, for those who read them.
bool ConvertPixels(MovieDecoder& decoder, const MovieFrame& frame, MoviePicture* out) {
    out->width = decoder.width();
    out->height = decoder.height();
    out->time = frame.time();
    out->argb.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    return decoder.ConvertPicture(frame, MovieTexels::kBgra,
                                  reinterpret_cast<uint8_t*>(out->argb.data()),
                                  static_cast<size_t>(out->width) * 4);
}

bool FullScreen() {
    const D3DApplication* app = D3DApp();
    return app && app->device && app->presentParams.windowed == 0;
}

// One map of owner windows to movies a class.
MovieWindowMap& WindowMap(const MovieBase* movie) {
    static MovieWindowMap plain, nine;
    return dynamic_cast<const DSMovie9*>(movie) ? nine : plain;
}

}  // namespace

MovieBase::~MovieBase() {
    Close();
}

int32_t MovieBase::Fail(const char* operation, int32_t result) {
    LogPrintf("%s::%s: %s", ClassName(), operation, MovieResultName(result));
    return result;
}

int32_t MovieBase::Open(const char* path, Window* owner, const MovieRect* rect) {
    Close();
    // A movie never attaches to a window that is not ours: without an owner it takes the
    // main window (or none, and keeps its events until they are handled).
    Window* target = owner ? owner : MainWindow();
    if (!path || !*path || !FileExists(path)) {
        Close();
        return Fail("Open", kMovieNotFound);
    }
    uint32_t size = 0;
    uint8_t* block = LoadWholeFile(path, &size);
    if (!block) return Fail("Open", kMovieNotFound);
    std::vector<uint8_t> bytes(block, block + size);
    FreeFileBlock(block);
    std::string why;
    decoder_ = MovieDecoder::Open(std::move(bytes), &why);
    current_ = std::make_unique<MovieFrame>();
    pending_ = std::make_unique<MovieFrame>();
    pixels_ = std::make_unique<MoviePicture>();
    // The first picture is decoded and converted now: a movie that cannot be played fails here.
    if (decoder_ && (!decoder_->DecodePicture(pending_.get()) ||
                     !ConvertPixels(*decoder_, *pending_, pixels_.get())))
        why = decoder_->error();
    if (!decoder_ || !why.empty()) {
        LogPrintf("%s::Open: %s: %s", ClassName(), FileNamePart(path),
                  why.empty() ? "no picture" : why.c_str());
        Close();
        return Fail("Open", kMovieCannotPlay);
    }
    have_pending_ = true;
    native_width_ = decoder_->width();
    native_height_ = decoder_->height();
    const double rate = decoder_->frame_rate();
    frame_seconds_ = rate > 0 ? 1.0 / rate : 1.0 / 30;
    const MovieRect area = rect ? *rect : ClientArea();
    picture_ = Place(native_width_, native_height_, area, FullScreen());
    if (D3D_Device() && !CreateTexture()) {
        Close();
        return Fail("Open", kMovieFail);
    }
    if (DirectSound* ds = GetDirectSound(); ds && decoder_->has_audio()) {
        if (ds->CreateBuffer(&sound_, kSoundFlagsVolume, MakePcmFormat(2, kMixRate, 16), nullptr,
                             kSoundBytes) != kSoundOk)
            sound_ = nullptr;  // the movie plays without its sound
    }
    window = target;
    registered_ = &WindowMap(this);
    (*registered_)[window] = this;
    return kMovieOk;
}

void MovieBase::Close() {
    if (sound_) {
        sound_->Stop();
        sound_->Release();
        sound_ = nullptr;
    }
    playing = false;
    if (registered_) {
        auto it = registered_->find(window);
        if (it != registered_->end() && it->second == this) registered_->erase(it);
        registered_ = nullptr;
    }
    current_.reset();  // the pictures before the decoder whose buffers they hold
    pending_.reset();
    pixels_.reset();
    decoder_.reset();
    texture_.reset();
    written_.clear();
    pixels_stale_ = texture_stale_ = written_stale_ = true;
    written_refused_ = false;
    have_pending_ = have_picture_ = video_over_ = end_queued_ = false;
    events_.clear();
    window = nullptr;
    loop = false;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Playing

int32_t MovieBase::Play(bool loop_flag) {
    loop = loop_flag;
    if (!decoder_) {
        playing = true;
        return kMovieFalse;
    }
    start_ = MovieClock();
    sound_write_ = 0;
    FeedSound();
    if (sound_ && sound_->Play(kPlayLooping) < 0) Fail("Play", kMovieFail);
    playing = true;
    return kMovieOk;
}

void MovieBase::Queue(int32_t event) {
    events_.push_back(event);
    if (window) PostMessage(window, kMovieNotifyMessage, 0, 0);
}

void MovieBase::Restart(double now) {
    if (!decoder_ || !decoder_->Rewind()) {
        Fail("Play", kMovieFail);
        playing = false;
        return;
    }
    start_ = now;
    video_over_ = end_queued_ = false;
    have_pending_ = decoder_->DecodePicture(pending_.get());
    if (!have_pending_) video_over_ = true;
}

void MovieBase::HandleEvent() {
    while (!events_.empty()) {
        const int32_t code = events_.front();
        events_.pop_front();
        if (eventCallback) {
            // The callback may destroy this movie: it runs from a copy, and after an answer
            // of 0 nothing of the movie is touched.
            const MovieEventCallback callback = eventCallback;
            if (callback(code) == 0) return;
        }
        if (code != kMovieEventComplete) continue;
        if (loop) {
            Restart(MovieClock());
        } else {
            playing = false;
            if (sound_) sound_->Stop();
        }
    }
}

int32_t MovieBase::SetVolume(int32_t attenuation) {
    if (!sound_) return 0;
    const int32_t r = sound_->SetVolume(std::clamp(attenuation, kVolumeMin, kVolumeMax));
    if (r == kSoundOk) return 0;
    Fail("SetVolume", kMovieFail);
    return 1;
}

bool MovieBase::Update(double now) {
    if (!playing || !decoder_) return false;
    const double t = now - start_;
    bool got = false;
    while (!video_over_) {
        if (!have_pending_) {
            if (!decoder_->DecodePicture(pending_.get())) {
                video_over_ = true;
                if (!decoder_->error().empty())
                    LogPrintf("%s::Play: %s", ClassName(), decoder_->error().c_str());
                break;
            }
            have_pending_ = true;
        }
        if (pending_->time() > t) break;
        if (got) ++dropped_;  // replaced before it was drawn (and never converted)
        std::swap(current_, pending_);
        have_pending_ = false;
        got = true;
        last_time_ = current_->time();
    }
    if (got) {
        ++shown_;
        have_picture_ = true;
        pixels_stale_ = texture_stale_ = written_stale_ = true;
    }
    FeedSound();
    if (video_over_ && !end_queued_ &&
        (!decoder_->error().empty() || t >= last_time_ + frame_seconds_)) {
        end_queued_ = true;
        Queue(kMovieEventComplete);
    }
    return got;
}

double MovieBase::NextDue(double now) const {
    if (!playing || !decoder_) return 3600;
    const double t = now - start_;
    if (have_pending_) return std::max(0.0, pending_->time() - t);
    if (video_over_ && !end_queued_) return std::max(0.0, last_time_ + frame_seconds_ - t);
    return 0.1;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Sound

void MovieBase::FeedSound() {
    if (!sound_ || !sound_->buffer || !decoder_) return;
    uint32_t play = 0, write = 0;
    sound_->buffer->GetCurrentPosition(&play, &write);
    uint32_t ahead = (sound_write_ + kSoundBytes - play) % kSoundBytes;
    // Played past what was written (the clock stood still): start again just ahead.
    if (ahead > kSoundBytes / 2) {
        sound_write_ = write;
        ahead = (sound_write_ + kSoundBytes - play) % kSoundBytes;
    }
    if (ahead >= kSoundLead) return;
    const uint32_t bytes = (kSoundLead - ahead) & ~3u;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    if (sound_->buffer->Lock(sound_write_, bytes, &p1, &b1, &p2, &b2, 0) < 0) return;
    for (auto [part, size] : {std::pair{p1, b1}, std::pair{p2, b2}}) {
        if (!part || size == 0) continue;
        auto* samples = static_cast<int16_t*>(part);
        const size_t frames = size / 4;
        const size_t got = decoder_->ReadAudio(samples, frames);
        std::memset(samples + got * 2, 0, (frames - got) * 4);  // silence after the end
    }
    sound_->buffer->Unlock(p1, b1, p2, b2);
    sound_write_ = (sound_write_ + bytes) % kSoundBytes;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Pictures

bool MovieBase::CreateTexture() {
    // The byte order OpenGL keeps as it is (R, G, B, A) first: the other one is reordered
    // texel by texel at every upload by some drivers. Either samples the same colours.
    for (const uint32_t format : {kFmtA8B8G8R8, kFmtA8R8G8B8}) {
        if (GfxFailed(D3D_CreateTexture(texture_.out(), static_cast<uint32_t>(native_width_),
                                        static_cast<uint32_t>(native_height_), 0, format,
                                        kPoolManaged)) ||
            !texture_->texture)
            continue;
        switch (texture_->format) {
            case kFmtA8B8G8R8:
            case kFmtX8B8G8R8:
                texels_ = MovieTexels::kRgba;
                return true;
            case kFmtA8R8G8B8:
            case kFmtX8R8G8B8:
                texels_ = MovieTexels::kBgra;
                return true;
            default:
                break;
        }
    }
    texture_.reset();
    return false;
}

// Converts the current picture straight into the texture's memory.
void MovieBase::Upload() {
    if (!texture_ || !texture_->texture) return;
    texture_stale_ = false;
    GfxLockedRect locked;
    const GfxRect area{0, 0, native_width_, native_height_};
    if (GfxFailed(texture_->texture->LockRect(0, &locked, &area, kLockDiscard))) return;
    const bool converted = decoder_->ConvertPicture(
        *current_, texels_, static_cast<uint8_t*>(locked.bits), static_cast<size_t>(locked.pitch));
    texture_->texture->UnlockRect(0);
    if (!converted) {
        video_over_ = true;  // ends with the end event, as a decode failure does
        LogPrintf("%s::Play: %s", ClassName(), decoder_->error().c_str());
    }
}

const MoviePicture* MovieBase::currentPicture() const {
    if (!have_picture_ || !decoder_) return nullptr;
    if (pixels_stale_) {
        if (!ConvertPixels(*decoder_, *current_, pixels_.get())) return nullptr;
        pixels_stale_ = false;
    }
    return pixels_.get();
}

// The picture drawn opaque over a target wholly in view is the picture scaled to its place:
// swscale scales and converts it straight to that size and it is written into the target,
// without a texture to rasterise. Only where the renderer rasterises on the CPU (there that
// draw costs several times the decoding): with a GPU the draw costs the CPU nothing and the
// texture keeps the movie's own size, so converting and uploading it is cheaper than scaling
// on the CPU. False when drawing stands in: a GPU, the target clipped, states that would
// keep pixels from the draw, or a target refusing such writes.
bool MovieBase::WriteIntoTarget(GfxDevice* d) {
    if (written_refused_ || !d->RasterisesOnCpu()) return false;
    // What could make the draw leave pixels as they were, or change them: a draw stands in.
    uint32_t scissor = 1, stencil = 1, alpha_test = 1, mask = 0, second_stage = 0;
    d->GetRenderState(kRsScissorTestEnable, &scissor);
    d->GetRenderState(kRsStencilEnable, &stencil);
    d->GetRenderState(kRsAlphaTestEnable, &alpha_test);
    d->GetRenderState(kRsColorWriteEnable, &mask);
    d->GetTextureStageState(1, kTssColorOp, &second_stage);
    if (scissor || stencil || alpha_test || (mask & 0xF) != 0xF || second_stage != kTopDisable)
        return false;
    Ref<GfxSurface> target;
    GfxSurfaceDesc desc;
    Viewport view;
    if (GfxFailed(d->GetRenderTarget(0, target.out())) || GfxFailed(target->GetDesc(&desc)) ||
        GfxFailed(d->GetViewport(&view)))
        return false;
    const auto w = static_cast<int32_t>(desc.width), h = static_cast<int32_t>(desc.height);
    if (view.x != 0 || view.y != 0 || view.width != desc.width || view.height != desc.height ||
        picture_.left < 0 || picture_.top < 0 || picture_.right > w || picture_.bottom > h ||
        picture_.width() <= 0 || picture_.height() <= 0)
        return false;
    const size_t pitch = static_cast<size_t>(picture_.width()) * 4;
    if (written_stale_) {
        written_.resize(pitch * static_cast<size_t>(picture_.height()));
        written_stale_ = false;
        written_order_ = target->StoredByteOrder();
        const MovieTexels texels =
            written_order_ == GfxByteOrder::kBgra ? MovieTexels::kBgra : MovieTexels::kRgba;
        if (!decoder_->ConvertPicture(*current_, texels, written_.data(), pitch, picture_.width(),
                                      picture_.height())) {
            video_over_ = true;  // ends with the end event, as a decode failure does
            LogPrintf("%s::Play: %s", ClassName(), decoder_->error().c_str());
            return true;
        }
    }
    const GfxRect place{picture_.left, picture_.top, picture_.right, picture_.bottom};
    if (GfxFailed(target->WriteTexels(place, written_.data(), static_cast<uint32_t>(pitch),
                                      written_order_))) {
        written_refused_ = true;
        return false;
    }
    return true;
}

void MovieBase::Draw() {
    GfxDevice* d = D3D_Device();
    if (!d || !texture_ || !have_picture_) return;  // nothing shown yet
    d->SetRenderState(kRsAlphaBlendEnable, 0);
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsFogEnable, 0);
    d->SetRenderState(kRsCullMode, kCullNone);
    d->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    d->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    d->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    d->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    // A picture at its own size is copied texel for texel: filtering would give the same
    // pixels at a higher price.
    const bool unscaled = picture_.width() == native_width_ && picture_.height() == native_height_;
    const uint32_t filter = unscaled ? kFilterPoint : kFilterLinear;
    d->SetSamplerState(0, kSampMinFilter, filter);
    d->SetSamplerState(0, kSampMagFilter, filter);
    d->SetSamplerState(0, kSampAddressU, kAddressClamp);
    d->SetSamplerState(0, kSampAddressV, kAddressClamp);
    if (WriteIntoTarget(d)) {
        d->SetTextureStageState(0, kTssColorOp, kTopModulate);
        d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        return;
    }
    if (texture_stale_) Upload();
    const float dest[4] = {static_cast<float>(picture_.left), static_cast<float>(picture_.top),
                           static_cast<float>(picture_.right), static_cast<float>(picture_.bottom)};
    const float source[4] = {0, 0, static_cast<float>(native_width_),
                             static_cast<float>(native_height_)};
    D3DTexture::DrawRect(texture_, dest, source, 0xFFFFFFFF);
    d->SetTextureStageState(0, kTssColorOp, kTopModulate);
    d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Global instances

namespace {

std::unique_ptr<DSMovie> g_movie;
std::unique_ptr<DSMovie9> g_movie9;

template <typename T>
int32_t Create(std::unique_ptr<T>& global, const char* path, Window* window,
               const MovieRect* rect) {
    global.reset();
    global = std::make_unique<T>();
    return global->Open(path, window, rect);
}

template <typename T>
void OnNotify(const T* global, Window* window) {
    if (!global) return;
    auto& map = WindowMap(global);
    auto it = map.find(window);
    if (it != map.end()) it->second->HandleEvent();
}

}  // namespace

int32_t DSMovie_Create(const char* path, Window* window, const MovieRect* rect) {
    return Create(g_movie, path, window, rect);
}
void DSMovie_Destroy() {
    g_movie.reset();
}
int32_t DSMovie_Play(bool loop) {
    return g_movie ? g_movie->Play(loop) : 0;
}
bool DSMovie_IsPlaying() {
    return g_movie && g_movie->playing;
}
int32_t DSMovie_SetVolume(int32_t attenuation) {
    return g_movie ? g_movie->SetVolume(attenuation) : 0;
}
void DSMovie_SetCallback(MovieEventCallback callback) {
    if (g_movie) g_movie->eventCallback = std::move(callback);
}
void DSMovie_OnNotify(Window* window) {
    // The old child window was invalidated here; the frame code redraws the picture anyway.
    OnNotify(g_movie.get(), window);
}
DSMovie* GetDSMovie() {
    return g_movie.get();
}

int32_t DSMovie9_Create(const char* path, Window* window, const MovieRect* rect) {
    return Create(g_movie9, path, window, rect);
}
void DSMovie9_Destroy() {
    g_movie9.reset();
}
int32_t DSMovie9_Play(bool loop) {
    return g_movie9 ? g_movie9->Play(loop) : 0;
}
bool DSMovie9_IsPlaying() {
    return g_movie9 && g_movie9->playing;
}
int32_t DSMovie9_SetVolume(int32_t attenuation) {
    return g_movie9 ? g_movie9->SetVolume(attenuation) : 0;
}
void DSMovie9_SetCallback(MovieEventCallback callback) {
    if (g_movie9) g_movie9->eventCallback = std::move(callback);
}
void DSMovie9_OnNotify(Window* window) {
    OnNotify(g_movie9.get(), window);
}
DSMovie9* GetDSMovie9() {
    return g_movie9.get();
}

bool AnyMoviePlaying() {
    return DSMovie_IsPlaying() || DSMovie9_IsPlaying();
}

bool UpdateMovies() {
    const double now = MovieClock();
    bool shown = false;
    if (g_movie9 && g_movie9->playing) shown = g_movie9->Update(now) || shown;
    if (g_movie && g_movie->playing) shown = g_movie->Update(now) || shown;
    return shown;
}

void DrawMovies() {
    if (g_movie9 && g_movie9->playing) g_movie9->Draw();
    if (g_movie && g_movie->playing) g_movie->Draw();
}

double MoviesNextDue() {
    const double now = MovieClock();
    double due = 3600;
    if (g_movie9 && g_movie9->playing) due = std::min(due, g_movie9->NextDue(now));
    if (g_movie && g_movie->playing) due = std::min(due, g_movie->NextDue(now));
    return due;
}
