// Full-window movie playback in two variants with one interface: DSMovie places the picture
// as a child video window would (native size centred in full screen, else the target's size
// centred), DSMovie9 letterboxes it into the target keeping its aspect. Each variant has one
// global instance. The pictures come from platform/movie's decoder into a texture that the
// frame code draws into the back buffer; the sound streams into a buffer of our mixer.
//
// Time: a movie runs on the movie clock (SetMovieClock; the real clock by default), and the
// caller advances it with UpdateMovies and draws the current picture with DrawMovies. Events
// (the end of the stream) are queued and announced by posting kMovieNotifyMessage to the
// owner window, whose procedure hands them to DSMovie_OnNotify; HandleEvent runs them
// through the event callback, then loops or stops the movie.
//
// A movie without an owner window takes the program's main window; without one it queues
// its events until HandleEvent is called. A file that cannot be opened or decoded fails
// Open with a log line; one that fails midway ends at once as if its stream were over.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ref.h"

namespace platform {
class GfxDevice;
enum class GfxByteOrder;
struct Window;
class MovieDecoder;
class MovieFrame;
struct MoviePicture;
enum class MovieTexels;
}  // namespace platform
struct D3DTexture;
class DSSound;

// Results, logged by name as "%s: %s".
inline constexpr int32_t kMovieOk = 0;
inline constexpr int32_t kMovieFalse = 1;
inline constexpr int32_t kMovieFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kMovieOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kMovieNotFound = static_cast<int32_t>(0x80070002u);
// The file is there but is no movie we can play.
inline constexpr int32_t kMovieCannotPlay = static_cast<int32_t>(0x80040200u);
const char* MovieResultName(int32_t result);

// Posted to the owner window when events wait (WM_USER + 91).
inline constexpr uint32_t kMovieNotifyMessage = 1115;
// The stream has ended.
inline constexpr int32_t kMovieEventComplete = 1;

// Called for every event; 0 ends the handling of that notification (later events wait).
using MovieEventCallback = std::function<int32_t(int32_t event)>;

struct MovieRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const MovieRect&) const = default;
};

class MovieBase;
using MovieWindowMap = std::map<const platform::Window*, MovieBase*>;

class MovieBase {
  public:
    virtual ~MovieBase();

    platform::Window* window = nullptr;
    bool loop = false;
    bool playing = false;
    MovieEventCallback eventCallback;

    // Builds the player for the file of `path` (read through the file layer); `rect` is the
    // target (null: the whole picture area). On failure the movie is closed, the failure
    // logged as "<Class>::Open: <name>" and returned.
    int32_t Open(const char* path, platform::Window* owner, const MovieRect* rect);
    // Starts from the current position; kMovieFalse (and playing set) without a graph.
    int32_t Play(bool loop_flag);
    void HandleEvent();
    void Close();
    // Attenuation in hundredths of a decibel: 0 when set or when there is no sound, 1 when
    // the buffer refused it (logged).
    int32_t SetVolume(int32_t attenuation);

    // Advances to the movie clock: the picture due, the sound ahead, the end of the stream.
    // True when a new picture became current.
    bool Update(double now);
    // Seconds until the next picture is due at `now` (0 when one is due or the movie waits
    // for its end event).
    double NextDue(double now) const;
    // Draws the current picture into its rectangle on the device.
    void Draw();

    bool IsOpen() const { return decoder_ != nullptr; }
    const MovieRect& pictureRect() const { return picture_; }
    int nativeWidth() const { return native_width_; }
    int nativeHeight() const { return native_height_; }
    // Pictures shown, and those replaced before they could be drawn.
    uint64_t picturesShown() const { return shown_; }
    uint64_t picturesDropped() const { return dropped_; }
    size_t queuedEvents() const { return events_.size(); }
    // Whether a picture is current (the first comes with the first Update).
    bool HasPicture() const { return have_picture_; }
    // The current picture's pixels (A8R8G8B8), converted when asked; valid until the next
    // Update. Null before the first picture.
    const platform::MoviePicture* currentPicture() const;

  protected:
    // "DSMovie" or "DSMovie9".
    virtual const char* ClassName() const = 0;
    // The picture rectangle for the native size in the target area (`fullscreen`: the
    // device runs full screen).
    virtual MovieRect Place(int width, int height, const MovieRect& area,
                            bool fullscreen) const = 0;

  private:
    void Queue(int32_t event);
    void Restart(double now);
    void FeedSound();
    bool CreateTexture();
    void Upload();
    bool WriteIntoTarget(platform::GfxDevice* d);
    int32_t Fail(const char* operation, int32_t result);

    std::unique_ptr<platform::MovieDecoder> decoder_;
    // Decoded pictures: the one shown and the next one, converted only when shown.
    std::unique_ptr<platform::MovieFrame> current_, pending_;
    mutable std::unique_ptr<platform::MoviePicture> pixels_;  // currentPicture's conversion
    mutable bool pixels_stale_ = true;
    bool have_pending_ = false, have_picture_ = false, video_over_ = false, end_queued_ = false;
    double start_ = 0;
    double frame_seconds_ = 0;
    double last_time_ = 0;
    MovieRect picture_;
    int native_width_ = 0, native_height_ = 0;
    Ref<D3DTexture> texture_;
    platform::MovieTexels texels_{};  // the texture's byte order
    bool texture_stale_ = true;       // converted into the texture only when it is drawn
    // The current picture at its shown size, written straight into the render target while
    // that can stand for drawing it; `written_refused_` once the target refused such writes.
    std::vector<uint8_t> written_;
    bool written_stale_ = true, written_refused_ = false;
    platform::GfxByteOrder written_order_{};  // the order they were converted to
    DSSound* sound_ = nullptr;
    uint32_t sound_write_ = 0;
    std::deque<int32_t> events_;
    MovieWindowMap* registered_ = nullptr;  // the class's map while the movie is open
    uint64_t shown_ = 0, dropped_ = 0;
};

struct DSMovie : MovieBase {
    const char* ClassName() const override { return "DSMovie"; }
    MovieRect Place(int width, int height, const MovieRect& area, bool fullscreen) const override;
};

struct DSMovie9 : MovieBase {
    const char* ClassName() const override { return "DSMovie9"; }
    MovieRect Place(int width, int height, const MovieRect& area, bool fullscreen) const override;
};

// The letterbox of a w x h picture in the area (DSMovie9's placement).
MovieRect LetterboxMovie(int width, int height, const MovieRect& area);

// The global instances. Create destroys the one there, makes a new one and opens it; a
// failed open leaves the closed object as the global movie.
int32_t DSMovie_Create(const char* path, platform::Window* window, const MovieRect* rect);
void DSMovie_Destroy();
int32_t DSMovie_Play(bool loop);
bool DSMovie_IsPlaying();
int32_t DSMovie_SetVolume(int32_t attenuation);
void DSMovie_SetCallback(MovieEventCallback callback);
void DSMovie_OnNotify(platform::Window* window);
DSMovie* GetDSMovie();

int32_t DSMovie9_Create(const char* path, platform::Window* window, const MovieRect* rect);
void DSMovie9_Destroy();
int32_t DSMovie9_Play(bool loop);
bool DSMovie9_IsPlaying();
int32_t DSMovie9_SetVolume(int32_t attenuation);
void DSMovie9_SetCallback(MovieEventCallback callback);
void DSMovie9_OnNotify(platform::Window* window);
DSMovie9* GetDSMovie9();

// Both players at once, for the frame code.
bool AnyMoviePlaying();
// Updates both players at the movie clock's time; true when a new picture is due to be shown.
bool UpdateMovies();
void DrawMovies();
// Seconds until either player's next picture (a large value without a playing movie).
double MoviesNextDue();

// The clock movies run on (null: the real clock).
void SetMovieClock(std::function<double()> clock);
double MovieClock();
