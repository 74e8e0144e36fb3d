/*
 * Keeps the run's test settings in one file-wide record and acts on them around the frames of the
 * message loop. ReadTestSwitches comes first: it fills the record and rewinds the position in the
 * input script. BeforeTestFrame then feeds the events that are due and, just before the last
 * frame, asks for the window's picture. AfterTestFrame forces the device loss and, at the frame
 * limit, writes the picture and destroys the main window. FeedTestInputWhileHalted moves through
 * the same script while no frames come.
 */
#include "shell/app/test_switches.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/d3d_application.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/time_random.h"
#include "platform/input/input_feed.h"
#include "platform/input/input_script.h"
#include "platform/window/timers.h"
#include "platform/window/window_capture.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_messages.h"
#include "shell/app/main_window.h"
#include "shell/script/game_variables.h"

using namespace platform;

namespace {

TestSwitches g_switches;
// Index of the next event to feed. Both feeding functions advance it, so an event goes out once
// however often they are called with the same frame count.
size_t g_next_input = 0;
bool g_capture_done = false;
// Set by the picture callback. It is still false at the frame limit when no picture arrived or its
// file could not be written.
bool g_window_captured = false;
constexpr uint32_t kLossTimer = 0x7E57;

// An empty variable counts as unset, so callers need just one null test.
const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Device actions are tried first, and what the input feed does not take is handled here. Commands
// and quit are posted, not sent, so their handlers run later from the message loop and not in the
// middle of feeding. An action that matches no branch does nothing.
void Feed(const TestInputEvent& e) {
    if (FeedDeviceInput(e)) return;
    if (e.action == "char") {
        for (const std::string& word : e.args) FeedText(word.c_str());
    } else if (e.action == "command") {
        PostMessage(GetMainWindow(), kMsgCommand, static_cast<uintptr_t>(e.Number(0)), 0);
    } else if (e.action == "quit") {
        PostMessage(GetMainWindow(), kMsgClose, 0, 0);
    }
}

}  // namespace

const TestSwitches& GetTestSwitches() {
    return g_switches;
}

std::string TestWordsText() {
    std::string words;
    if (g_switches.words)
        for (uint32_t i = g_switches.words_first; i <= g_switches.words_last; ++i)
            words += " " + std::to_string(GetVar(i));
    return words;
}

std::vector<TestInputEvent> ParseTestInput(const std::string& text, std::string* errors) {
    return ParseInputScript(text, {"char", "command", "quit"}, errors);
}

void AttachTestPad() {
    if (g_switches.pad.empty()) return;
    // A pad that cannot be attached is logged and the run goes on without it.
    if (!AttachScriptedPad(g_switches.pad))
        LogPrintf("Test: no virtual pad \"%s\" can be attached", g_switches.pad.c_str());
}

void DetachTestPad() {
    DetachScriptedPad();
}

bool ReadTestSwitches(std::string* error) {
    // Back to the defaults first, so a second call keeps no setting or script position of an
    // earlier one.
    g_switches = TestSwitches{};
    g_next_input = 0;
    g_capture_done = false;
    g_window_captured = false;
    // Text that does not start with a number converts to 0, which means no limit here.
    if (const char* frames = Env("VORN_TEST_FRAMES"))
        g_switches.frames = std::strtoull(frames, nullptr, 10);
    if (const char* capture = Env("VORN_TEST_CAPTURE")) g_switches.capture = capture;
    // Any value except exactly "0" turns the switch on.
    if (const char* shown = Env("VORN_TEST_CAPTURE_WINDOW"))
        g_switches.capture_window = std::strcmp(shown, "0") != 0;
    if (const char* answer = Env("VORN_TEST_ANSWER")) g_switches.answer = answer;
    if (const char* pad = Env("VORN_TEST_PAD")) g_switches.pad = pad;
    if (const char* lose = Env("VORN_TEST_LOSE_DEVICE"))
        g_switches.lose_device_at = std::strtoull(lose, nullptr, 10);
    if (const char* words = Env("VORN_TEST_WORDS")) {
        char* end = nullptr;
        g_switches.words_first = static_cast<uint32_t>(std::strtoul(words, &end, 10));
        // `end` stops at the first character after the number. "3-7" stops at '-' and gives 3 to
        // 7; "5" stops at the end of the text and gives 5 to 5.
        g_switches.words_last = end && *end == '-'
                                    ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10))
                                    : g_switches.words_first;
        // The order is tested first because the subtraction is unsigned and would wrap for a range
        // such as "9-4". A range may hold up to 256 words: "0-255" passes, "0-256" leaves `words`
        // false.
        g_switches.words = g_switches.words_last >= g_switches.words_first &&
                           g_switches.words_last - g_switches.words_first < 256;
    }
    if (const char* voices = Env("VORN_TEST_VOICES"))
        g_switches.voices = std::strcmp(voices, "0") != 0;
    if (const char* step = Env("VORN_TEST_STEP"))
        g_switches.step_ms = static_cast<uint32_t>(std::strtoul(step, nullptr, 10));
    // Effects, items and enemies draw random numbers: a run that compares pictures must
    // draw the same ones every time.
    if (const char* seed = Env("VORN_TEST_SEED"))
        SeedRandomFixed(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)));
    if (const char* input = Env("VORN_TEST_INPUT")) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(input, ec);
        std::ifstream file(path, std::ios::binary);
        // On some systems a directory opens like a file and fails only when read, so it is tested
        // separately. In that case the stream is good and errno says nothing useful, hence EISDIR
        // for the message.
        if (!file || std::filesystem::is_directory(path, ec)) {
            if (error)
                *error = "VORN_TEST_INPUT: the input file " + path.string() + " cannot be read (" +
                         std::strerror(file ? EISDIR : errno) + ")";
            return false;
        }
        std::stringstream text;
        text << file.rdbuf();
        std::string errors;
        g_switches.input = ParseTestInput(text.str(), &errors);
        if (!errors.empty()) LogPrintf("Test input: lines skipped:\n%s", errors.c_str());
    }
    if (!g_switches.answer.empty()) {
        // Any answer other than "yes" counts as no.
        const int answer = g_switches.answer == "yes" ? kBoxIdYes : kBoxIdNo;
        // The low four bits of the flags select the set of buttons. Only a yes/no box can take the
        // chosen answer; the others are answered with OK.
        SetMessageBoxResponder([answer](const std::string&, const std::string&, uint32_t flags) {
            return (flags & 0xF) == kBoxYesNo ? answer : kBoxIdOk;
        });
    }
    return true;
}

// `frames_presented` counts the frames already shown. With a limit of 10 the picture is requested
// when it is 9, because the frame about to run is the tenth.
void BeforeTestFrame(uint64_t frames_presented) {
    // The window's picture is taken at the swap of the last frame, before the run ends.
    if (g_switches.capture_window && !g_switches.capture.empty() &&
        frames_presented + 1 == g_switches.frames)
        RequestWindowPicture(
            GetMainWindow(), [](uint32_t width, uint32_t height, const uint32_t* argb) {
                g_window_captured = WriteArgbPng(g_switches.capture, width, height, argb);
            });
    // Stops at the first event that is not due yet, so an event listed behind a later one waits
    // for it.
    while (g_next_input < g_switches.input.size() &&
           g_switches.input[g_next_input].frame <= frames_presented)
        Feed(g_switches.input[g_next_input++]);
}

// Takes the frame number of the next waiting event and feeds the run of events that share it. With
// events at 40, 40 and 55, the first call feeds two and the second call feeds one.
bool FeedTestInputWhileHalted() {
    if (g_next_input >= g_switches.input.size()) return false;
    const uint64_t frame = g_switches.input[g_next_input].frame;
    while (g_next_input < g_switches.input.size() && g_switches.input[g_next_input].frame == frame)
        Feed(g_switches.input[g_next_input++]);
    return true;
}

void AfterTestFrame(uint64_t frames_presented) {
    if (frames_presented == 1 && (g_switches.frames || !g_switches.input.empty()))
        LogPrintf("Test: first frame presented");
    D3DApplication* app = D3DApp();
    if (g_switches.lose_device_at && app && app->device) {
        // Compared for equality, not "at least", so later frames do not lose the device again.
        if (frames_presented == g_switches.lose_device_at) {
            LogPrintf("Test: the device is made lost");
            app->device->ForceDeviceLoss(true);
            // The loss ends a little later; until then no frame is presented.
            SetWindowTimer(GetMainWindow(), kLossTimer, 50, [](TimerWindow window, uint32_t id) {
                // Killed at its first call, so the loss is ended once.
                KillWindowTimer(window, id);
                // Looked up again because the application or its device may be gone by the time
                // the timer fires.
                if (D3DApplication* a = D3DApp(); a && a->device) {
                    LogPrintf("Test: the device can be reset");
                    a->device->ForceDeviceLoss(false);
                }
            });
        }
    }
    if (g_switches.frames && frames_presented >= g_switches.frames && !g_capture_done) {
        // Set before the window is destroyed, so a further call past the limit neither captures
        // nor ends the run again.
        g_capture_done = true;
        if (g_switches.words)
            LogPrintf("Test: the frame limit ends the run; words %u-%u:%s", g_switches.words_first,
                      g_switches.words_last, TestWordsText().c_str());
        // The window's picture was already written by its callback, so only the result is checked.
        // The back buffer is read and written here, while the device still exists.
        if (!g_switches.capture.empty() &&
            !(g_switches.capture_window ? g_window_captured
                                        : CaptureBackBuffer(g_switches.capture)))
            LogPrintf("Test: the back buffer cannot be written to %s", g_switches.capture.c_str());
        // A clean end, as when the player confirms the quit question.
        SendMessage(GetMainWindow(), kMsgDestroy, 0, 0);
    }
}

bool CaptureBackBuffer(const std::string& native_path) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return false;
    GfxDevice* d = app->device;
    Ref<GfxSurface> back;
    if (GfxFailed(d->GetBackBuffer(0, 0, 0, back.out()))) return false;
    GfxSurfaceDesc desc;
    back->GetDesc(&desc);
    Ref<GfxSurface> copy;
    // The back buffer is copied into a system memory surface of the same size and format, which
    // can then be locked for reading. Each step runs only if the one before it succeeded.
    bool ok = !GfxFailed(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                        kPoolSystemMem, copy.out())) &&
              !GfxFailed(d->GetRenderTargetData(back, copy));
    std::vector<uint32_t> pixels;
    if (ok) {
        GfxLockedRect locked;
        ok = !GfxFailed(copy->LockRect(&locked, nullptr, kLockReadOnly));
        if (ok) {
            pixels.resize(static_cast<size_t>(desc.width) * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y) {
                // Rows are `pitch` bytes apart, which can be more than the width needs, so each
                // row's start is computed from it.
                const auto* row = reinterpret_cast<const uint8_t*>(locked.bits) + y * locked.pitch;
                for (uint32_t x = 0; x < desc.width; ++x) {
                    uint32_t p = 0;
                    // Each 5 or 6 bit channel is scaled to the full 0 to 255 range, with alpha set
                    // to opaque. A red of 31 becomes 255 and a red of 16 becomes 16 * 255 / 31 =
                    // 131; pure red 0xF800 gives 0xFFFF0000.
                    if (desc.format == kFmtR5G6B5) {
                        const uint16_t v = reinterpret_cast<const uint16_t*>(row)[x];
                        p = 0xFF000000u | ((v >> 11) * 255 / 31) << 16 |
                            (((v >> 5) & 63) * 255 / 63) << 8 | ((v & 31) * 255 / 31);
                    } else {
                        p = reinterpret_cast<const uint32_t*>(row)[x];
                    }
                    pixels[static_cast<size_t>(y) * desc.width + x] = p;
                }
            }
            copy->UnlockRect();
        }
    }
    copy.reset();
    back.reset();
    // After a failure `pixels` may be empty; the test of `ok` keeps it from being written.
    return ok && WriteArgbPng(native_path, desc.width, desc.height, pixels.data());
}
