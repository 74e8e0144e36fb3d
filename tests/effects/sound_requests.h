// Which sound effects the effects asked for: the global DirectSound runs on a pulled mixer
// and the game tree holds no sound files, so every request logs its failed load, and the log
// tells the requests by name. Made after the effect engine's fixture has cleared the game
// tree; the DirectSound goes when it is destroyed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "platform/audio/audio.h"
#include "tests/support/test_env.h"

class SoundRequests {
  public:
    SoundRequests() {
        platform::SetAudioPulledOutput(true);
        EXPECT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
        Forget();
    }
    ~SoundRequests() { DirectSound_Destroy(); }
    SoundRequests(const SoundRequests&) = delete;
    SoundRequests& operator=(const SoundRequests&) = delete;

    // Counting starts again here (the first line of a run truncates the log).
    static void Forget() {
        ResetLogState();
        LogPrintf("--");
    }
    // How often `name` was asked for since the last Forget.
    static int Count(const std::string& name) {
        const std::string log = vorn_test::ReadLog(), needle = "sound\\" + name + ".wav";
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++n;
        return n;
    }
};
