// Background music: one music window at a time, for the device chosen by "MusicDevice" (1
// PCM stream, 2 CD audio). The PCM device streams a WAVE file into a 128 KB ring buffer
// from a worker thread; loop mode 0 plays once, 1 loops, 2 plays an intro file and then
// loops the file whose name has the character before the last "." increased by one
// (bgm01a.wav, then bgm01b.wav). The CD device finds no audio CD here: every play request
// searches the drives again and does nothing.
//
// The rest of the program talks to the music window only through the functions below; the
// window's messages keep their numbers (SendMusicMessage). Fades run on the window's timer 2
// every 50 ms.
//
// The worker shares the playing and paused flags, the loop mode, the current volume, the
// stream buffer, the files and the name of the piece with the main thread, all under one
// lock. It checks for a stop at least every 100 ms and is only ever stopped cooperatively:
// a worker that outlasts a wait is logged and waited for.
#pragma once

#include <cstdint>
#include <functional>

class DSSound;

inline constexpr int kMusicDeviceStream = 1;
inline constexpr int kMusicDeviceCd = 2;

// The music window's messages.
inline constexpr uint32_t kMusicPlay = 1024;  // wParam loop mode; lParam path (PCM) or track (CD)
inline constexpr uint32_t kMusicStop = 1025;
inline constexpr uint32_t kMusicPause = 1026;     // wParam 1 pause, 0 resume
inline constexpr uint32_t kMusicVolume = 1027;    // wParam 0..10000
inline constexpr uint32_t kMusicPosition = 1028;  // milliseconds played, 0 when stopped or paused

inline constexpr uint32_t kMusicFadeTimer = 2;
inline constexpr uint32_t kMusicFadePeriodMs = 50;
inline constexpr uint32_t kMusicRingBytes = 0x20000;
inline constexpr uint32_t kMusicRefillBytes = 0x4000;

// Destroys any music window, then creates one for the device; false for another type, and
// for the PCM device without a DirectSound object.
bool CreateMusicWindows(void* owner, int device_type);
void DestroyMusicWindows();

// Plays music `index` (zero-based; the CD track is index + 1) from `path` with a loop mode;
// with `start` false it is prepared paused, and a resume starts it. 0 without a window.
intptr_t PlayMusic(int index, const char* path, int loop_mode, bool start);
// Ends a fade, stops, and sets the volume the fade was heading for.
intptr_t StopMusic();
void SendMusicParam(bool pause);
void SetMusicVolume(int volume);
// Steps the volume from where it is to the target in 50 ms ticks (at least one); 0 without
// a ready window, else the timer id.
uintptr_t FadeMusic(uint32_t milliseconds, int target_volume);
int GetMusicLoopMode();
uint32_t GetMusicBufferStatus(DSSound* sound);
bool ProbeCdAudio(const char* drive_root);
bool FindCdAudioDrive(const char* drive_root);

// A message to the music window; 0 without one.
intptr_t SendMusicMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

// The music volume as an attenuation in hundredths of a decibel: p = volume / 100 percent;
// -10000 for 0, else (p - 100) x 50.
int32_t MusicAttenuation(int volume);

// State for the options page and tests.
int GetMusicDeviceType();  // 0 without a window
bool IsMusicPlaying();
int GetMusicVolume();
DSSound* GetMusicStreamBuffer();  // the stream's sound, or null (main thread, for reports)

// Tests: the worker's pause between checks and the waits for a worker to end, a count of the
// worker's checks, and a hook run at every check (outside the lock).
struct MusicTiming {
    uint32_t check_ms = 100;
    uint32_t new_piece_wait_ms = 1000;
    uint32_t stop_wait_ms = 4000;
    uint32_t destroy_wait_ms = 1000;
};
void SetMusicTiming(const MusicTiming& timing);
void SetMusicWorkerHook(std::function<void()> hook);
uint64_t MusicWorkerChecks();
// Wakes the worker for a check now and waits until one has run; false when none ran within
// five seconds (no worker, or one that is stuck).
bool RunMusicWorkerCheck();
