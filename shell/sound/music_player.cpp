// Index of this file:
// [SECTION] Timing and shared settings
// [SECTION] The music window
// [SECTION] The PCM stream device (the stream it reads: music_stream.h)
// [SECTION] The CD device
// [SECTION] The functions of the player
#include "shell/sound/music_player.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "foundation/sound_file.h"
#include "platform/text/text.h"
#include "platform/window/timers.h"
#include "shell/sound/music_stream.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Timing and shared settings

namespace {

// Guards g_timing and g_worker_hook, which may be replaced while the music worker is reading them.
std::mutex g_config_mutex;
MusicTiming g_timing;
std::function<void()> g_worker_hook;
// Shared by both devices. It changes only when a play request gets past a device's early returns,
// so a refused request leaves the old mode.
std::atomic<int> g_loop_mode{1};

// Returns a copy, so callers can wait for as long as it says without holding the lock.
MusicTiming Timing() {
    std::lock_guard lock(g_config_mutex);
    return g_timing;
}

int64_t NowMs() {
    return platform::TimerClockMs();
}

// ---------------------------------------------------------------------------------------
// [SECTION] The music window

class MusicWindow {
  public:
    // g_window deletes the device through this base type, so the destructor has to be virtual.
    virtual ~MusicWindow() = default;

    // WM_CREATE: false fails the creation. WM_DESTROY.
    virtual bool Create() = 0;
    virtual void Destroy() = 0;
    // The meaning of the second argument depends on the device: a pointer to a path for the
    // stream, a track number counted from 1 for the CD.
    virtual intptr_t Play(uintptr_t loop_mode, intptr_t what) = 0;
    virtual intptr_t Stop() = 0;
    virtual intptr_t Pause(bool pause) = 0;
    virtual intptr_t Volume(int volume) = 0;
    virtual intptr_t Position() = 0;
    virtual DSSound* StreamBuffer() { return nullptr; }

    // Requests reach the device as messages and are mapped here to its virtual methods. An unknown
    // message does nothing and returns 0.
    intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
        switch (message) {
            case kMusicPlay:
                return Play(wparam, lparam);
            case kMusicStop:
                return Stop();
            case kMusicPause:
                return Pause(wparam != 0);
            case kMusicVolume:
                return Volume(static_cast<int>(wparam));
            case kMusicPosition:
                return Position();
            default:
                return 0;
        }
    }

    // One fade step. A fade stops at its target in both directions (and within 0..10000),
    // so a fade to half volume ends at half volume.
    void FadeTick() {
        // The sum keeps the fraction that the integer volume drops, so small steps still add up.
        // From 10000 to 5000 in three ticks the step is -1666.67 and the volumes are 8333, 6666
        // and 5000.
        fading += step;
        int value = static_cast<int>(fading);
        value = step < 0 ? std::max(value, target_volume) : std::min(value, target_volume);
        value = std::clamp(value, 0, 10000);
        Send(kMusicVolume, static_cast<uintptr_t>(value), 0);
        // Read back after the message, because the device's Volume is what stores it.
        const int current = current_volume;
        // The tests against 0 and 10000 end a fade whose target lies outside that range and so
        // could never be met exactly.
        if (step == 0 || current == target_volume || (step < 0 && current == 0) ||
            (step > 0 && current == 10000)) {
            // PlayMusic takes a step other than 0 for a running fade and stops the music first, so
            // it has to be cleared along with the timer.
            step = 0;
            platform::KillWindowTimer(this, kMusicFadeTimer);
        }
    }

    // The end of a successful WM_CREATE.
    void Opened() {
        // Play and FadeMusic refuse to work until this is set. The paused flag is left as it is.
        ready = true;
        playing = false;
        target_volume = 10000;
        current_volume = 10000;
    }

    int type = 0;
    void* owner = nullptr;
    bool ready = false;
    // Atomic because the stream's worker sets and clears it while other threads read it.
    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
    // Besides being the end of a fade, this is the volume that StopMusic puts back when it cuts
    // one short.
    int target_volume = 10000;
    std::atomic<int> current_volume{10000};
    double fading = 0;
    double step = 0;                     // 0: no fade running
    std::atomic<int64_t> start_time{0};  // 0: unknown
};

// ---------------------------------------------------------------------------------------
// [SECTION] The PCM stream device (the stream it reads: music_stream.h)

class StreamMusic : public MusicWindow {
  public:
    bool Create() override {
        if (!GetDirectSound()) return false;
        Opened();
        return true;
    }

    // The worker's function holds a pointer to this object, so it must be joined before the object
    // goes. The fade timer is keyed on the same pointer and goes first.
    void Destroy() override {
        platform::KillWindowTimer(this, kMusicFadeTimer);
        EndWorker(Timing().destroy_wait_ms, "destroy");
        playing = false;
    }

    intptr_t Play(uintptr_t loop_mode, intptr_t what) override {
        if (!ready) return 0;
        // Copied because the worker loads the piece after this call has returned, when the
        // caller's buffer may hold something else.
        const std::string path = what ? reinterpret_cast<const char*>(what) : "";
        {
            std::lock_guard lock(mutex_);
            // A request for the piece already playing leaves it undisturbed. The lock covers
            // name_, which the worker writes, and is dropped before EndWorker because the worker
            // needs mutex_ to finish.
            if (playing && platform::CompareNoCase(path, name_) == 0) return 0;
        }
        EndWorker(Timing().new_piece_wait_ms, "new piece");
        g_loop_mode = static_cast<int>(loop_mode);
        // Set once the old worker has been joined, so a running piece never sees its mode change.
        mode_ = static_cast<int>(loop_mode);
        {
            std::lock_guard lock(wake_mutex_);
            // Cleared before the thread starts. Done afterwards, it could overwrite the true of a
            // worker that ended at once, and EndWorker would wait for ever.
            worker_done_ = false;
        }
        worker_ = std::jthread([this, path](std::stop_token stop) { Run(stop, path); });
        // 1 means only that a worker was started. Loading happens there, and a piece that cannot
        // be loaded shows only in playing staying false.
        return 1;
    }

    intptr_t Stop() override {
        EndWorker(Timing().stop_wait_ms, "stop");
        // These are written after the join, so the worker can no longer set them again.
        playing = false;
        paused = false;
        start_time = 0;
        return 0;
    }

    intptr_t Pause(bool pause) override {
        std::lock_guard lock(mutex_);
        // Before the piece has loaded only the flag changes; Start reads it under the same mutex
        // and then leaves the buffer stopped.
        if (playing && pause != paused && buffer_) {
            if (pause) {
                buffer_->Stop();
            } else {
                // Uses the looping choice made by Start, so a piece meant to play once still ends
                // after a resume.
                buffer_->Play(looping_play_ ? uint32_t{platform::kPlayLooping} : 0u);
            }
        }
        paused = pause;
        if (start_time == 0) start_time = NowMs();
        return 0;
    }

    intptr_t Volume(int volume) override {
        std::lock_guard lock(mutex_);
        // Stored even without a buffer, since Start applies it to the next one it loads.
        current_volume = volume;
        if (buffer_) buffer_->SetVolume(MusicAttenuation(volume));
        return 0;
    }

    intptr_t Position() override {
        // Milliseconds of clock time since start_time, not a place in the wave data.
        return playing && !paused ? static_cast<intptr_t>(NowMs() - start_time) : 0;
    }

    DSSound* StreamBuffer() override {
        std::lock_guard lock(mutex_);
        // The lock covers only the reading of the pointer. The worker still owns the sound and
        // releases it when it ends.
        return buffer_;
    }

    uint64_t Checks() {
        std::lock_guard lock(wake_mutex_);
        return checks_done_;
    }

    bool RunCheck() {
        std::unique_lock lock(wake_mutex_);
        if (!worker_.joinable() || worker_done_) return false;
        // Counted from the checks started, not those done, so a check already under way does not
        // satisfy the caller. With 7 started and 6 done the target is 8, the first check to begin
        // after this call.
        const uint64_t target = checks_started_ + 1;
        kicked_ = true;
        wake_.notify_all();
        // The wait also ends when the worker does or after five seconds; the count is tested once
        // more to tell a finished check from those two cases.
        return done_.wait_for(lock, std::chrono::seconds(5), [&] {
            return checks_done_ >= target || worker_done_;
        }) && checks_done_ >= target;
    }

  private:
    // Asks the worker to end and waits for it. It is never killed (it may hold the file
    // layer's lock): past the wait, the delay is logged and the wait goes on.
    void EndWorker(uint32_t wait_ms, const char* why) {
        // Covers both a worker never started and one already joined.
        if (!worker_.joinable()) return;
        playing = false;
        // This also wakes the worker from its pause between checks, because that wait was given
        // the stop token.
        worker_.request_stop();
        std::unique_lock lock(wake_mutex_);
        // wait_ms limits only the time until the delay is logged, not the whole wait.
        if (!done_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                            [&] { return worker_done_; })) {
            LogPrintf(
                "StreamMusic: the music thread has not ended %u ms after the %s request; waiting.",
                wait_ms, why);
            done_.wait(lock, [&] { return worker_done_; });
        }
        lock.unlock();
        // The worker sets worker_done_ as its last step, so this join is short. Afterwards worker_
        // is no longer joinable and can take a new thread.
        worker_.join();
    }

    // The worker: steps 1 to 9 start the piece, then it checks the ring every period until
    // it is asked to stop.
    void Run(std::stop_token stop, std::string path) {
        Start(stop, path);
        // When Start fails, buffer_ is null, so the loop is skipped and Finish runs at once.
        while (!stop.stop_requested() && buffer_) {
            {
                std::lock_guard lock(wake_mutex_);
                ++checks_started_;
            }
            std::function<void()> hook;
            {
                std::lock_guard lock(g_config_mutex);
                // Copied out and called without the lock, so a slow hook does not hold up
                // SetMusicTiming or Timing.
                hook = g_worker_hook;
            }
            if (hook) hook();
            // The stop request is looked at again because the hook may have taken a long time.
            const bool go_on = !stop.stop_requested() && Check();
            std::unique_lock lock(wake_mutex_);
            ++checks_done_;
            done_.notify_all();
            if (!go_on) break;
            // Sleeps for one period unless RunCheck or a stop cuts it short. A kick that came
            // during the check is still set here, so it is not lost. Timing takes g_config_mutex
            // while wake_mutex_ is held, so no code may take the two in the opposite order.
            wake_.wait_for(lock, stop, std::chrono::milliseconds(Timing().check_ms),
                           [&] { return kicked_; });
            kicked_ = false;
        }
        Finish();
    }

    void Start(const std::stop_token& stop, const std::string& path) {
        {
            std::lock_guard lock(mutex_);
            ReleaseStreamLocked();  // left by an earlier worker
            data_size_ = write_position_ = 0;
        }
        WaveInfo info;
        // Returning early leaves buffer_ null, which is how Run learns that there is nothing to
        // play.
        if (!FindWaveData(path.c_str(), &info) || info.data_size == 0) return;
        const uint32_t data_size = info.data_size;
        // A piece shorter than the ring gets a buffer of its own length. Mode 2 gets the full ring
        // whatever the length, because Check goes on refilling in that mode and counts in full
        // ring sizes.
        const uint32_t size =
            mode_ == 2 || data_size >= kMusicRingBytes ? kMusicRingBytes : data_size;
        // The sound is loaded without mutex_, so volume and pause requests do not wait for the
        // file.
        DSSound* sound = nullptr;
        if (platform::AudioFailed(LoadSound(path.c_str(), &sound, kSoundFlagsVolume, size)) ||
            !sound)
            return;

        std::lock_guard lock(mutex_);
        buffer_ = sound;
        // Kept so that ReleaseStreamLocked can ask the device by pointer and id whether it still
        // has this sound.
        buffer_id_ = sound->id;
        data_size_ = data_size;
        // A ring that holds only part of the piece has to loop even in mode 0, or it would fall
        // silent at its end before the rest was written.
        looping_play_ = mode_ != 0 || size < data_size;
        const uint32_t in_buffer = std::min(data_size, size);
        // The next write goes behind what is already loaded; a full ring wraps to 0.
        write_position_ = in_buffer < kMusicRingBytes ? in_buffer : 0;
        buffer_->SetVolume(MusicAttenuation(current_volume));
        std::string playing_name;
        if (!stream_.Open(path, mode_, in_buffer, &playing_name)) {
            ReleaseStreamLocked();
            return;
        }
        // A stop that came while the piece was loading wins: the piece does not start.
        if (stop.stop_requested()) return;
        // A piece loaded while paused keeps its buffer stopped but still counts as playing, which
        // is what lets Pause(false) start it.
        if (!paused) {
            buffer_->Play(looping_play_ ? uint32_t{platform::kPlayLooping} : 0u);
            start_time = NowMs();
        }
        playing = true;
        name_ = playing_name;
    }

    // One look at the ring: refills what has been played, in blocks of at least 16 KB.
    bool Check() {
        std::lock_guard lock(mutex_);
        if (!buffer_) return false;
        uint32_t status = 0, play = 0;
        buffer_->buffer->GetStatus(&status);
        if (status & platform::kStatusPlaying) buffer_->GetCurrentPosition(&play, nullptr);
        // There is nothing to refill when the whole piece is in the buffer or the buffer is
        // stopped. The result is still true, so the worker lives on and can serve a resume.
        if ((data_size_ < kMusicRingBytes && mode_ != 2) || !(status & platform::kStatusPlaying))
            return true;
        // The bytes from the last write up to the play cursor, across the wrap. With the write at
        // three quarters of the ring and the cursor at one quarter, 1/4 + 1 - 3/4 leaves half the
        // ring. Adding the ring size first keeps the unsigned subtraction from going below zero.
        const uint32_t free = (play + kMusicRingBytes - write_position_) % kMusicRingBytes;
        if (free < kMusicRefillBytes) return true;
        void* part1 = nullptr;
        void* part2 = nullptr;
        uint32_t bytes1 = 0, bytes2 = 0;
        // A failed lock returns false, which ends the worker and with it the piece.
        if (platform::AudioFailed(
                buffer_->buffer->Lock(write_position_, free, &part1, &bytes1, &part2, &bytes2, 0)))
            return false;
        // When the region crosses the end of the ring, the lock splits it and the second part
        // starts at offset 0. Filling them in this order keeps the stream in sequence.
        stream_.Fill(static_cast<uint8_t*>(part1), bytes1);
        if (part2) stream_.Fill(static_cast<uint8_t*>(part2), bytes2);
        buffer_->buffer->Unlock(part1, bytes1, part2, bytes2);
        // The region began at the write position and was exactly as long as the distance to the
        // cursor, so it ends here.
        write_position_ = play;
        return true;
    }

    // The caller must hold mutex_. Calling it with nothing loaded does no harm, as buffer_ is
    // tested first.
    void ReleaseStreamLocked() {
        stream_.Close();
        // The device deletes every sound when it goes; a stream outliving it holds nothing.
        DirectSound* ds = GetDirectSound();
        if (buffer_ && ds && ds->HasSound(buffer_, buffer_id_)) {
            buffer_->Stop();
            buffer_->Release();
        }
        buffer_ = nullptr;
    }

    // The two locks are taken one after the other, never nested. worker_done_ is set last, so
    // whoever sees it true finds the sound released and playing off.
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            ReleaseStreamLocked();
            playing = false;
        }
        std::lock_guard lock(wake_mutex_);
        worker_done_ = true;
        done_.notify_all();
    }

    // Shared with the worker, under mutex_ (the flags are atomic).
    std::mutex mutex_;
    // Null while no piece is loaded.
    DSSound* buffer_ = nullptr;
    int32_t buffer_id_ = -1;
    MusicStream stream_;
    uint32_t data_size_ = 0;
    // The ring offset of the next refill, always below the ring size.
    uint32_t write_position_ = 0;
    bool looping_play_ = false;
    std::string name_;
    // Atomic because the worker reads it in Start before taking mutex_.
    std::atomic<int> mode_{1};

    // The worker's life and checks, under wake_mutex_.
    std::jthread worker_;
    std::mutex wake_mutex_;
    std::condition_variable_any wake_;
    std::condition_variable_any done_;
    bool kicked_ = false;
    // True until the first worker starts, so RunCheck then returns at once.
    bool worker_done_ = true;
    uint64_t checks_started_ = 0;
    uint64_t checks_done_ = 0;
};

// ---------------------------------------------------------------------------------------
// [SECTION] The CD device
// There is no audio CD here, so no drive is ever found, no track plays and
// the mixer has no CD line; the state and the fades behave as the callers expect.

class CdMusic : public MusicWindow {
  public:
    // Succeeds even without a drive, so the CD device can be chosen and its volume and fades still
    // answer.
    bool Create() override {
        drive_root_.clear();
        SearchDrives();
        Opened();  // no mixer here, so no CD line to take over
        return true;
    }

    void Destroy() override {
        platform::KillWindowTimer(this, kMusicFadeTimer);
        if (ready) StopCd();
    }

    intptr_t Play(uintptr_t loop_mode, intptr_t what) override {
        if (!ready) return 0;
        // FindCdAudioDrive reports no drive, so the root stays empty and a play request ends here
        // with 0.
        if (drive_root_.empty() && !SearchDrives()) return 0;
        const int track = static_cast<int>(what);
        if (track == 0 || track > tracks_ || track == track_) return 0;
        g_loop_mode = static_cast<int>(loop_mode);
        StopCd();
        track_ = track;
        if (paused) {
            playing = true;
            return 0;
        }
        drive_root_.clear();  // the device cannot be opened: forget the drive
        return 0;
    }

    intptr_t Stop() override {
        if (ready) {
            start_time = 0;
            StopCd();
        }
        return 0;
    }

    intptr_t Pause(bool pause) override {
        if (pause == paused) return 0;
        paused = pause;
        if (!pause) {
            playing = false;
            Play(static_cast<uintptr_t>(g_loop_mode.load()), track_);
        }
        return 0;
    }

    intptr_t Volume(int volume) override {
        current_volume = volume;  // no CD line to set
        return 0;
    }

    intptr_t Position() override {
        // A start time of 0 means unknown, and the position is then 0 rather than the whole clock
        // value.
        return playing && !paused && start_time ? static_cast<intptr_t>(NowMs() - start_time) : 0;
    }

  private:
    bool SearchDrives() {
        char root[4] = "a:\\";
        // Tries the roots from a to z and keeps the first one accepted.
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            root[0] = letter;
            if (FindCdAudioDrive(root)) {
                drive_root_ = root;
                return true;
            }
        }
        return false;
    }
    void StopCd() {
        if (playing) {
            playing = false;
            track_ = 0;
        }
    }

    std::string drive_root_;
    int tracks_ = 0;
    int track_ = 0;
};

// ---------------------------------------------------------------------------------------
// [SECTION] The functions of the player

std::unique_ptr<MusicWindow> g_window;
int g_device_type = 0;
std::string g_path;  // the player's own copy of the path of the last play request

// The pointer is compared before anything is called through it, so a tick for a device that has
// been replaced is ignored.
void OnFadeTimer(void* window, uint32_t /*id*/) {
    if (g_window && g_window.get() == window) g_window->FadeTick();
}

}  // namespace

int32_t MusicAttenuation(int volume) {
    // The volume becomes a whole percentage, and each percent below 100 costs 50 hundredths of a
    // decibel: 10000 gives 0, 5000 gives -2500 and 100 gives -4950. Anything under 100 rounds down
    // to 0 percent and gets -10000, DirectSound's silence.
    const int p = std::clamp(volume, 0, 10000) * 100 / 10000;
    return p == 0 ? -10000 : (p - 100) * 50;
}

bool CreateMusicWindows(void* owner, int device_type) {
    // The old device goes first, even when the new type turns out to be unknown, so a failed
    // creation leaves no music device at all.
    DestroyMusicWindows();
    g_device_type = device_type;
    std::unique_ptr<MusicWindow> window;
    if (device_type == kMusicDeviceStream) {
        window = std::make_unique<StreamMusic>();
    } else if (device_type == kMusicDeviceCd) {
        window = std::make_unique<CdMusic>();
    } else {
        return false;
    }
    window->type = device_type;
    window->owner = owner;
    if (!window->Create()) return false;
    // Stored only after Create has succeeded, so the other functions never meet a device that
    // failed to open.
    g_window = std::move(window);
    return true;
}

void DestroyMusicWindows() {
    if (!g_window) return;
    // Needs g_window, so it has to run before the reset. It also ends a running fade.
    StopMusic();
    g_window->Destroy();
    g_window.reset();
}

intptr_t PlayMusic(int index, const char* path, int loop_mode, bool start) {
    g_path = path ? path : "";
    if (!g_window) return 0;
    // Cuts off a running fade and brings the volume to that fade's target, so the new piece does
    // not start at a level halfway.
    if (g_window->step != 0) StopMusic();
    // Set before the play message, because the stream's worker looks at it to decide whether the
    // buffer starts at once.
    g_window->paused = !start;
    platform::KillWindowTimer(g_window.get(), kMusicFadeTimer);
    // The stream gets a pointer into g_path, which outlives the message. The CD counts tracks from
    // 1, so index 0 becomes track 1.
    if (g_window->type == kMusicDeviceStream)
        return g_window->Send(kMusicPlay, static_cast<uintptr_t>(loop_mode),
                              reinterpret_cast<intptr_t>(g_path.c_str()));
    return g_window->Send(kMusicPlay, static_cast<uintptr_t>(loop_mode), index + 1);
}

intptr_t StopMusic() {
    if (!g_window) return 0;
    g_window->step = 0;
    platform::KillWindowTimer(g_window.get(), kMusicFadeTimer);
    const intptr_t result = g_window->Send(kMusicStop, 0, 0);
    // Without this, a fade cut short would leave the next piece at whatever volume the last tick
    // had set.
    g_window->Send(kMusicVolume, static_cast<uintptr_t>(g_window->target_volume), 0);
    return result;
}

void SendMusicParam(bool pause) {
    if (g_window) g_window->Send(kMusicPause, pause ? 1 : 0, 0);
}

void SetMusicVolume(int volume) {
    if (!g_window) return;
    g_window->target_volume = volume;
    g_window->Send(kMusicVolume, static_cast<uintptr_t>(volume), 0);
}

uintptr_t FadeMusic(uint32_t milliseconds, int target_volume) {
    if (!g_window || !g_window->ready) return 0;
    MusicWindow& w = *g_window;
    w.target_volume = target_volume;
    // At least one tick, so a fade shorter than the timer period is done in a single step and the
    // division below never has a zero divisor.
    const uint32_t ticks = std::max<uint32_t>(milliseconds / kMusicFadePeriodMs, 1);
    // The difference becomes a double before the division, because ticks is unsigned and a falling
    // fade has a negative difference. From 10000 to 4000 in 20 ticks the step is -300.
    w.step = static_cast<double>(target_volume - w.current_volume) / ticks;
    w.fading = w.current_volume;
    return platform::SetWindowTimer(&w, kMusicFadeTimer, kMusicFadePeriodMs, OnFadeTimer);
}

int GetMusicLoopMode() {
    return g_loop_mode;
}

uint32_t GetMusicBufferStatus(DSSound* sound) {
    uint32_t status = 0;
    // The status stays 0, with no flag set, when there is no sound or it has no buffer.
    if (sound && sound->buffer) sound->buffer->GetStatus(&status);
    return status;
}

// There is no CD-ROM drive type here: no drive holds an audio CD.
bool FindCdAudioDrive(const char* /*drive_root*/) {
    return false;
}

bool ProbeCdAudio(const char* drive_root) {
    if (!g_window || g_window->type != kMusicDeviceCd || !g_window->ready) return false;
    return FindCdAudioDrive(drive_root);
}

intptr_t SendMusicMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return g_window ? g_window->Send(message, wparam, lparam) : 0;
}

int GetMusicDeviceType() {
    return g_window ? g_window->type : 0;
}
bool IsMusicPlaying() {
    return g_window && g_window->playing;
}
int GetMusicVolume() {
    return g_window ? g_window->current_volume.load() : 0;
}
DSSound* GetMusicStreamBuffer() {
    return g_window ? g_window->StreamBuffer() : nullptr;
}

void SetMusicTiming(const MusicTiming& timing) {
    // The values count from the next time they are read; a wait already under way keeps its old
    // length.
    std::lock_guard lock(g_config_mutex);
    g_timing = timing;
}

void SetMusicWorkerHook(std::function<void()> hook) {
    std::lock_guard lock(g_config_mutex);
    // Takes effect at the worker's next check. The worker runs its own copy, so the old hook may
    // still be running when this returns.
    g_worker_hook = std::move(hook);
}

uint64_t MusicWorkerChecks() {
    // The cast gives null both without a device and with the CD device, so those cases report 0
    // checks.
    auto* stream = dynamic_cast<StreamMusic*>(g_window.get());
    return stream ? stream->Checks() : 0;
}

bool RunMusicWorkerCheck() {
    auto* stream = dynamic_cast<StreamMusic*>(g_window.get());
    // Blocks until the worker has done one more check, and is false when there is no worker to do
    // it.
    return stream && stream->RunCheck();
}
