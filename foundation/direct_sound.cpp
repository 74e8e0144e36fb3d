// Index of this file:
// [SECTION] Helpers
// [SECTION] The global object and the driver list
// [SECTION] Sound files
// [SECTION] The device and buffers
// [SECTION] Sounds, fades and fire-and-forget deletion
#include "foundation/direct_sound.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/sound_file.h"
#include "platform/audio/mp3_decoder.h"
#include "platform/window/timers.h"

// ---------------------------------------------------------------------------------------
// [SECTION] Helpers

namespace {

// Set and deleted by DirectSound_Create and DirectSound_Destroy alone. Timer callbacks reach their
// sound through it, so a tick that arrives while it is null does nothing.
DirectSound* g_direct_sound = nullptr;
std::vector<SoundDriverInfo> g_drivers;  // filled by the first initialisation, kept to exit

// How much of a WAVE file's head is read when only its header is wanted.
constexpr uint32_t kWaveHeadBytes = 4096;

// Owns one block from LoadWholeFile and frees it on destruction. Pass it by reference: a copy
// would free the same block a second time.
struct FileBlock {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ~FileBlock() { FreeFileBlock(data); }
    std::span<const uint8_t> span() const { return {data, size}; }
    // The old block is freed before the new one is read, so spans taken earlier dangle after a
    // call. A limit of 0 reads the whole file. After a failure `data` is null and the callers
    // leave without using the span.
    bool Load(const char* path, uint32_t limit) {
        FreeFileBlock(data);
        data = LoadWholeFile(path, &size, limit);
        return data != nullptr;
    }
};

// Parses a WAVE file from its head, reading it whole when the chunks needed lie beyond; a
// broken file is logged.
bool ParseWaveFile(const char* path, FileBlock& file, bool* complete, WaveInfo* info) {
    std::string reason;
    WaveParse parsed = ParseWave(file.span(), *complete, info, &reason);
    // `complete` tells the parser whether the bytes end where the file ends. There is one retry at
    // most: the second parse has the whole file, and anything but Ok from it is an error.
    if (parsed == WaveParse::NeedMore) {
        *complete = true;
        if (!file.Load(path, 0)) return false;
        parsed = ParseWave(file.span(), true, info, &reason);
    }
    if (parsed != WaveParse::Ok) {
        LogPrintf("%s:WAVE Error(%s): %s", "dslib", path, reason.c_str());
        return false;
    }
    return true;
}

void LogFailure(const char* operation, int32_t result) {
    LogPrintf("%s: %s", operation, platform::AudioResultName(result));
}

// The decoder's failure as an audio-compression error code.
uint32_t AcmCode(platform::MpegDecodeResult result) {
    // The numbers are indexes into the table of AcmErrorText: 7 is "memory allocation error.", 1
    // is "unspecified error.". Audio over the decoding limit is reported as a memory error.
    switch (result) {
        case platform::kMpegOk:
            return 0;
        case platform::kMpegOutOfMemory:
        case platform::kMpegTooLong:
            return 7;
        default:
            return 1;
    }
}

// Returns how many decoded bytes count, while `data` may be longer. With 1000 bytes decoded, a
// byte_count of 400 returns 400 and gives 400 bytes; a byte_count of 1500 returns 1000 and gives
// 1500, the last 500 zero. The outputs are written only after every step that can fail.
uint32_t LoadMpegData(const char* path, std::span<const uint8_t> frames,
                      platform::WaveFormat* format, std::vector<uint8_t>* data,
                      uint32_t byte_count) {
    platform::WaveFormat pcm_format;
    std::vector<uint8_t> pcm;
    const auto result = platform::DecodeMpegAudio(frames, kMaxDecodedBytes, &pcm_format, &pcm);
    if (result != platform::kMpegOk) {
        LogPrintf("%s:ACM Error(%s): %s", "dslib", path, AcmErrorText(AcmCode(result)));
        return 0;
    }
    uint32_t count = static_cast<uint32_t>(pcm.size());
    if (byte_count && count >= byte_count) count = byte_count;
    if (data) {
        try {
            // One call both cuts and pads: `count` is never above a non-zero byte_count here, so
            // the larger of the two is the length asked for, or the full decoded length when
            // byte_count is 0.
            pcm.resize(std::max(count, byte_count), 0);
        } catch (const std::bad_alloc&) {
            LogPrintf("%s:ACM Error(%s): %s", "dslib", path, AcmErrorText(7));
            return 0;
        }
        *data = std::move(pcm);
    }
    if (format) *format = pcm_format;
    return count;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] The global object and the driver list

int32_t DirectSound_Create(void* window, const platform::AudioGuid* guid) {
    // The old object goes first, with its sounds and device, so two devices of this program are
    // never open together. If the allocation then fails, the global pointer is already null.
    DirectSound_Destroy();
    auto* object = new (std::nothrow) DirectSound;
    if (!object) return kSoundOutOfMemory;
    g_direct_sound = object;
    int32_t result = object->Initialize(window, guid);
    // The object was published before Initialize, so this call can delete it together with
    // whatever part of the set-up succeeded.
    if (platform::AudioFailed(result)) DirectSound_Destroy();
    return result;
}

void DirectSound_Destroy() {
    // The pointer still holds the old address while the destructor runs; sounds deleted there use
    // their `owner`, not the global. Calling this without an object is harmless.
    delete g_direct_sound;
    g_direct_sound = nullptr;
}

DirectSound* GetDirectSound() {
    return g_direct_sound;
}

int DirectSound_GetDriverCount() {
    return static_cast<int>(g_drivers.size());
}

const SoundDriverInfo* DirectSound_GetDriver(int index) {
    if (index < 0 || index >= DirectSound_GetDriverCount()) return nullptr;
    // Points into the vector, so it holds only until the next initialisation with a null GUID
    // clears the list.
    return &g_drivers[static_cast<size_t>(index)];
}

const char* AcmErrorText(uint32_t code) {
    static const char* const kTexts[] = {
        nullptr,
        "unspecified error.",
        "device ID out of range.",
        "driver failed enable.",
        "device already allocated.",
        "device handle is invalid.",
        "no device driver present.",
        "memory allocation error.",
        "function isn't supported.",
        "error value out of range.",
        "invalid flag passed.",
        "invalid parameter passed.",
        "handle being used.",
        "specified alias not found.",
        "bad registry database.",
        "registry key not found.",
        "registry read error.",
        "registry write error.",
        "registry delete error.",
        "registry value not found.",
        "driver does not call DriverCallback.",
    };
    // Codes 1 to 20 have a text. Code 0, whose entry is null, and codes from 21 up fall through,
    // so the result can always be passed to a %s.
    if (code >= 1 && code < std::size(kTexts)) return kTexts[code];
    return "unknown error.";
}

DirectSound::~DirectSound() {
    // The list holds raw pointers, so destroying the members alone would leave the sounds
    // undeleted.
    Cleanup();
}

int32_t DirectSound::Initialize(void* owner_window, const platform::AudioGuid* guid) {
    platform::AudioGuid chosen;
    bool have_guid = guid != nullptr;
    // The device that proved a driver usable is the one kept: closing it waits for the
    // audio thread, and opening the same driver again gains nothing.
    std::unique_ptr<platform::AudioDevice> probed;
    if (guid) {
        chosen = *guid;
    } else {
        // Cleared so that a repeated initialisation does not list a driver twice. The loop stops
        // at the first driver that opens, so the list ends with one entry or none; an explicit
        // GUID leaves it untouched.
        g_drivers.clear();
        for (const platform::AudioDriverInfo& info : platform::EnumerateAudioDrivers()) {
            if (info.guid.IsNull()) continue;  // the default entry
            probed = platform::AudioDevice::Create(&info.guid, nullptr);
            if (!probed) continue;
            LogPrintf("Sound Driver Name: %s", info.description.c_str());
            LogPrintf("Driver File Name: %s", info.module.c_str());
            // Each version word holds two 16-bit numbers: high 0x00050002 and low 0x00030004 are
            // logged as 5.02.03.0004.
            LogPrintf("Driver Version: %d.%02d.%02d.%04d",
                      static_cast<int>(info.version_high >> 16),
                      static_cast<int>(info.version_high & 0xFFFF),
                      static_cast<int>(info.version_low >> 16),
                      static_cast<int>(info.version_low & 0xFFFF));
            g_drivers.push_back(
                {info.description, info.module, info.version_high, info.version_low});
            chosen = info.guid;
            have_guid = true;
            break;
        }
    }
    window = owner_window;
    driverGuid = chosen;

    // Stays good when the probed device is reused, since Create is not called then. If no driver
    // opened, Create gets a null pointer instead of a GUID nobody chose.
    int32_t result = platform::kAudioOk;
    device = probed ? std::move(probed)
                    : platform::AudioDevice::Create(have_guid ? &driverGuid : nullptr, &result);
    // Each step runs only if the one before succeeded, and `result` keeps the first failure. The
    // priority level comes before SetFormat because DirectSound lets a program set the primary
    // buffer's format only from that level up.
    if (device) result = device->SetCooperativeLevel(window, platform::kCoopPriority);
    if (!platform::AudioFailed(result)) primaryBuffer = device->CreatePrimaryBuffer(&result);
    if (!platform::AudioFailed(result))
        result = primaryBuffer->SetFormat(platform::MakePcmFormat(2, 44100, 16));
    if (platform::AudioFailed(result)) LogFailure("DirectSound::Initialize", result);
    return result;
}

// Sound buffers and the primary buffer were made from the device, so they are released before it.
// A second call finds nothing left and does nothing.
void DirectSound::Cleanup() {
    DeleteAllSounds();
    primaryBuffer.reset();
    device.reset();
}

void DirectSound::DeleteAllSounds() {
    // Each deleted sound takes itself out of the list, which is what ends the loop. Its destructor
    // locks `soundsLock` again on this thread, so the mutex has to be recursive.
    std::lock_guard lock(soundsLock);
    while (!sounds.empty()) delete sounds.front();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Sound files

uint32_t DirectSound::LoadWaveData(const char* path, platform::WaveFormat* format,
                                   std::vector<uint8_t>* data, uint32_t byte_count) {
    // Only the head is needed without a data output, and with a byte count only that much
    // of the samples; the head is allowed room for chunks before the samples.
    const bool head_only = byte_count != 0 || data == nullptr;
    // Added in 64 bits so that a huge byte count is clamped instead of wrapping. A byte_count of
    // 1000 reads up to 5096 bytes; 0 without `data` reads up to 4096; 0 with `data` gives limit 0,
    // the whole file.
    const uint32_t limit =
        head_only ? std::min<uint64_t>(uint64_t{byte_count} + kWaveHeadBytes, UINT32_MAX) : 0;
    FileBlock file;
    if (!file.Load(path, limit)) return 0;
    // A file exactly as long as the limit counts as incomplete, because more might follow. That
    // costs at most one extra read.
    bool complete = limit == 0 || file.size < limit;
    auto load_all = [&] {
        complete = true;
        return file.Load(path, 0);
    };

    if (DetectSoundFile(file.span()) == SoundFileKind::Mpeg) {
        // The PCM size is known only after decoding, so MPEG audio is read and decoded in full
        // even when just the format or a few bytes are wanted.
        if (!complete && !load_all()) return 0;
        MpegExtent extent = FindMpegAudio(file.span());
        return LoadMpegData(path, file.span().subspan(extent.offset, extent.length), format, data,
                            byte_count);
    }

    WaveInfo info;
    if (!ParseWaveFile(path, file, &complete, &info)) return 0;
    std::string reason;
    // MPEG audio inside a WAVE file: the decoder gets the data chunk alone, but all of it. A
    // partial head is therefore replaced by the whole file and parsed again.
    if (info.mpeg) {
        if (!complete) {
            if (!load_all()) return 0;
            ParseWave(file.span(), true, &info, &reason);
        }
        return LoadMpegData(path, file.span().subspan(info.data_offset, info.data_size), format,
                            data, byte_count);
    }
    const uint32_t wanted = byte_count ? std::min(byte_count, info.data_size) : info.data_size;
    // With a byte_count of 1000 the head is 5096 bytes. Samples starting at 4500 leave 596 in it,
    // fewer than wanted, so the whole file is read; samples starting at 4096 or earlier fit.
    if (data && !complete && file.size - info.data_offset < wanted) {
        // The samples start further in than the head that was read.
        if (!load_all()) return 0;
        ParseWave(file.span(), true, &info, &reason);
    }

    const uint32_t result = byte_count ? byte_count : info.data_size;
    if (data) {
        // The chunk's declared size may exceed what the file holds, so the copy is bounded by the
        // bytes really read as well as by the chunk and the output.
        const size_t available = file.size > info.data_offset ? file.size - info.data_offset : 0;
        const size_t copied = std::min<size_t>({info.data_size, result, available});
        try {
            // The whole output is filled with silence first: 8-bit PCM is unsigned with its middle
            // at 0x80, wider samples are signed around 0. With 600 bytes of samples and a
            // byte_count of 1000, 600 are copied, 400 stay silent and 1000 is returned.
            data->assign(result, info.format.bits_per_sample == 8 ? 0x80 : 0);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        if (copied) std::memcpy(data->data(), file.data + info.data_offset, copied);
    }
    if (format) *format = info.format;
    return result;
}

bool FindWaveData(const char* path, WaveInfo* info) {
    FileBlock file;
    if (!file.Load(path, kWaveHeadBytes)) return false;
    bool complete = file.size < kWaveHeadBytes;
    // A bare MPEG file is refused before the WAVE parser sees it, so it is not logged as broken.
    // The offsets left in `info` count from the start of the file and stay valid after the block
    // is freed.
    if (DetectSoundFile(file.span()) == SoundFileKind::Mpeg) return false;
    return ParseWaveFile(path, file, &complete, info) && !info->mpeg;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The device and buffers

void DirectSound::Register(DSSound* sound) {
    // The counter and the list change together under the lock. Ids count up and are not handed out
    // again on deletion, so a late tick for a deleted sound does not match a newer one.
    std::lock_guard lock(soundsLock);
    sound->id = nextId++;
    sounds.push_back(sound);
}

int32_t DirectSound::CreateBuffer(DSSound** sound, uint32_t buffer_flags,
                                  const platform::WaveFormat& format, const void* data,
                                  uint32_t size) {
    if (!device || !sound) return kSoundFail;
    int32_t result = platform::kAudioOk;
    auto buffer = device->CreateBuffer({buffer_flags, size, format}, &result);
    if (!buffer) {
        LogFailure("DirectSound::CreateBuffer", result);
        return result;
    }
    if (data) {
        void* part = nullptr;
        uint32_t part_size = 0;
        // The lock starts at 0 and covers the entire buffer, so it cannot wrap and no second part
        // is asked for.
        result =
            buffer->Lock(0, size, &part, &part_size, nullptr, nullptr, platform::kLockEntireBuffer);
        if (platform::AudioFailed(result)) {
            LogFailure("DirectSound::CreateBuffer", result);
            return result;
        }
        // The length is the locked size, so `data` must hold at least the buffer's full size;
        // LoadSound pads its samples for this.
        std::memcpy(part, data, part_size);
        buffer->Unlock(part, part_size, nullptr, 0);
    }
    auto* created = new (std::nothrow) DSSound;
    if (!created) return kSoundOutOfMemory;
    created->buffer = std::move(buffer);
    created->flags = buffer_flags;
    created->owner = this;
    // Comes last: once listed, the sound can be found from another thread, so its buffer and owner
    // must be in place. Every earlier failure leaves `*sound` unchanged.
    Register(created);
    *sound = created;
    return kSoundOk;
}

int32_t DirectSound::DuplicateBuffer(DSSound* source, DSSound** sound) {
    if (!sound) return kSoundOk;
    // HasSound compares addresses without reading through them, so a pointer to a deleted sound is
    // refused before `source->buffer` is used.
    if (!device || !source || !HasSound(source)) {
        LogFailure("DirectSound::DuplicateBuffer", platform::kAudioInvalidParam);
        return kSoundOk;
    }
    int32_t result = platform::kAudioOk;
    auto buffer = device->DuplicateBuffer(*source->buffer, &result);
    // Null covers both a failed duplicate and a failed allocation; the log line below tells them
    // apart by whether `buffer` exists. The new sound takes over the flags but not the name, and
    // starts with one reference of its own.
    auto* created = buffer ? new (std::nothrow) DSSound : nullptr;
    if (!created) {
        LogFailure("DirectSound::DuplicateBuffer", buffer ? kSoundOutOfMemory : result);
        return kSoundOk;
    }
    created->buffer = std::move(buffer);
    created->flags = source->flags;
    created->owner = this;
    Register(created);
    *sound = created;
    return kSoundOk;
}

int32_t DirectSound::LoadSound(const char* path, DSSound** sound, uint32_t buffer_flags,
                               uint32_t byte_count) {
    if (!device) return kSoundFail;
    // A copy: the path may live in the shared ring of GetFileName.
    const std::string own_path = path ? path : "";
    platform::WaveFormat format;
    std::vector<uint8_t> pcm;
    const uint32_t loaded = LoadWaveData(own_path.c_str(), &format, &pcm, byte_count);
    // Zero also stands for a file without samples, so no empty buffer is created.
    if (loaded == 0) return kSoundFail;
    // The two differ for a short MPEG file: 1000 bytes decoded for a byte_count of 1500 make a
    // 1500-byte buffer that ends in silence.
    const uint32_t size = std::max(loaded, byte_count);
    pcm.resize(size, format.bits_per_sample == 8 ? 0x80 : 0);
    return CreateBuffer(sound, buffer_flags, format, pcm.data(), size);
}

int32_t LoadSound(const char* path, DSSound** sound, uint32_t flags, uint32_t byte_count) {
    DirectSound* ds = GetDirectSound();
    return ds ? ds->LoadSound(path, sound, flags, byte_count) : kSoundFail;
}

int32_t PlaySoundFile(const char* path, int32_t volume, DSSound** sound, uint32_t flags) {
    DirectSound* ds = GetDirectSound();
    if (!ds) return kSoundFail;
    DSSound* loaded = nullptr;
    const int32_t result = ds->LoadSound(path, &loaded, flags, 0);
    if (platform::AudioFailed(result)) return result;
    // Set before playback starts, so the beginning is not heard at another volume.
    loaded->SetVolume(volume);
    if (sound) {
        *sound = loaded;
    } else {
        // The sound may already be deleted when this returns, so `loaded` is not touched again.
        // The result below is that of loading: a failed start is only logged.
        loaded->PlayAndDelete();
    }
    return result;
}

DSSound* DirectSound::FindSound(const char* text) {
    if (!text) return nullptr;
    // SetName changes names under the same lock. The pointer returned carries no reference, so it
    // is good only as long as something else keeps the sound alive.
    std::lock_guard lock(soundsLock);
    for (DSSound* s : sounds)
        if (s->name && *s->name == text) return s;
    return nullptr;
}

bool DirectSound::HasSound(const DSSound* sound) {
    std::lock_guard lock(soundsLock);
    return std::find(sounds.begin(), sounds.end(), sound) != sounds.end();
}

bool DirectSound::HasSound(const DSSound* sound, int32_t sound_id) {
    std::lock_guard lock(soundsLock);
    // The id is read only after the address was found in the list, so freed memory is not touched.
    // If sound 5 is deleted and sound 8 gets its address, asking for id 5 gives false.
    return std::find(sounds.begin(), sounds.end(), sound) != sounds.end() && sound->id == sound_id;
}

size_t DirectSound::SoundCount() {
    std::lock_guard lock(soundsLock);
    return sounds.size();
}

DSSound* DirectSound::FindByTimer(void* timer_window, uint32_t timer_id) {
    // Timer ids are unique only within a window, so the window has to match too. Id 9003 then
    // belongs to the sound with id 3.
    if (timer_window != window) return nullptr;
    for (DSSound* s : sounds)
        if (s->TimerId() == timer_id) return s;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Sounds, fades and fire-and-forget deletion

DSSound::~DSSound() {
    if (buffer) buffer->Stop();
    buffer.reset();
    name.reset();
    if (owner) {
        // Timer callbacks hold this lock while they look up and use a sound, so the timer and the
        // list entry go together from their point of view.
        std::lock_guard lock(owner->soundsLock);
        platform::KillWindowTimer(owner->window, TimerId());
        auto& list = owner->sounds;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

int32_t DSSound::Release() {
    const int32_t count = --refCount;
    // The count is kept in a local because the object no longer exists when it is returned.
    if (count == 0) delete this;
    return count;
}

int32_t DSSound::SetName(const char* text) {
    std::lock_guard lock(owner->soundsLock);
    // Cleared before copying, so after a failure the sound is unnamed instead of keeping its old
    // name.
    name.reset();
    if (!text) return kSoundOutOfMemory;
    try {
        name.emplace(text);
    } catch (const std::bad_alloc&) {
        return kSoundOutOfMemory;
    }
    return kSoundOk;
}

int32_t DSSound::SetVolume(int32_t volume) {
    return buffer->SetVolume(volume);
}

int32_t DSSound::GetVolume(int32_t* volume) {
    return buffer->GetVolume(volume);
}

int32_t DSSound::Play(uint32_t play_flags) {
    return buffer->Play(play_flags);
}

int32_t DSSound::Stop() {
    return buffer->Stop();
}

int32_t DSSound::GetCurrentPosition(uint32_t* play_cursor, uint32_t* write_cursor) {
    // Read into locals first, so a failure leaves the caller's values alone and either pointer may
    // be null.
    uint32_t play = 0, write = 0;
    const int32_t result = buffer->GetCurrentPosition(&play, &write);
    if (platform::AudioFailed(result)) {
        LogFailure("DSSound::GetCurrentPosition", result);
        return kSoundOk;
    }
    if (play_cursor) *play_cursor = play;
    if (write_cursor) *write_cursor = write;
    return kSoundOk;
}

uint32_t DSSound::Fade(int32_t target, uint32_t milliseconds) {
    int32_t volume = 0;
    buffer->GetVolume(&volume);
    fadeStepsLeft = kFadeSteps;
    // From 0 to -2550 each step is -25 and the fade ends at -2500. A difference below 100 gives
    // step 0, and the volume does not move.
    fadeStep = (target - volume) / kFadeSteps;
    // A fade shorter than the steps still steps, every millisecond.
    const uint32_t period = std::max<uint32_t>(milliseconds / kFadeSteps, 1);
    // Uses the sound's single timer, so a running fade or deletion check is replaced. 2000 ms
    // gives a tick every 20 ms; 50 ms gives one every 1 ms, so about 100 ms in all.
    return platform::SetWindowTimer(owner->window, TimerId(), period, OnFadeTimer);
}

void DSSound::SetPlayEndTimer() {
    platform::SetWindowTimer(owner->window, TimerId(), kPlayEndTimerMs, OnPlayEndTimer);
}

int32_t DSSound::PlayAndDelete() {
    const int32_t result = buffer->Play(0);
    if (platform::AudioFailed(result)) {
        LogFailure("DSSound::PlayAndDelete", result);
        // The caller has given its reference away in either case, so a sound that cannot start is
        // deleted at once, and the result does not tell the two cases apart.
        delete this;
        return kSoundOk;
    }
    deleteWhenDone = true;
    SetPlayEndTimer();
    return kSoundOk;
}

namespace {

// Runs `f` on the live sound a timer belongs to, under the list lock; ticks of sounds that
// are gone do nothing.
template <class F>
void WithTimerSound(void* timer_window, uint32_t timer_id, F f) {
    DirectSound* ds = GetDirectSound();
    if (!ds) return;
    // Held while `f` runs, so no other thread can finish deleting the sound meanwhile. `f` may
    // delete it itself: the destructor then locks again on the same thread.
    std::lock_guard lock(ds->soundsLock);
    if (DSSound* s = ds->FindByTimer(timer_window, timer_id)) f(s);
}

}  // namespace

void DSSound::OnFadeTimer(void* timer_window, uint32_t timer_id) {
    WithTimerSound(timer_window, timer_id, [&](DSSound* s) {
        int32_t volume = 0;
        s->buffer->GetVolume(&volume);
        // The step is added to the volume read back at this tick, so a volume set during the fade
        // shifts the rest of it instead of being overwritten.
        s->buffer->SetVolume(volume + s->fadeStep);
        if (--s->fadeStepsLeft > 0) return;
        // The fade's timer is killed before the deletion check is set. Both have the same id, so
        // the other order would kill the check and the sound would never be deleted.
        platform::KillWindowTimer(timer_window, timer_id);
        if (s->deleteWhenDone) s->SetPlayEndTimer();
    });
}

void DSSound::OnPlayEndTimer(void* timer_window, uint32_t timer_id) {
    WithTimerSound(timer_window, timer_id, [](DSSound* s) {
        uint32_t status = 0;
        // A status that cannot be read counts as ended, so such a sound does not stay for good.
        // One still playing waits for the next tick; the destructor kills the timer.
        if (platform::AudioFailed(s->buffer->GetStatus(&status)) ||
            !(status & platform::kStatusPlaying))
            delete s;
    });
}
