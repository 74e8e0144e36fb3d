/*
 * Drives the dialog from an input script and saves its last picture. At the start a virtual pad is
 * attached, then the script is parsed and cut into one test step a frame. Each step hands its
 * lines to Feed while the dialog's loop runs; Feed passes device input on and turns clicks into
 * pointer events. The closing call reads the last frame before it clears the steps and detaches
 * the pad.
 */
#include "gripmap/test_switches.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/input/input_script.h"
#include "platform/ui/ui.h"
#include "platform/window/window_capture.h"

namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void Feed(platform::ui::Dialog& dialog, const platform::ScriptedInput& input) {
    // The input layer gets each line first; only a click it did not take goes on to the pointer.
    if (platform::FeedDeviceInput(input) || input.action != "click") return;
    int x, y, w, h;
    const int id = static_cast<int>(input.Number(0));
    // The click aims at the middle of the control as drawn, so one that was not drawn is reported
    // and its click dropped.
    if (!platform::ui::ControlRectInFrame(dialog, id, &x, &y, &w, &h)) {
        std::fprintf(stderr, "gripmap: control %d to click was not drawn\n", id);
        return;
    }
    // The release comes a frame later: every press and release takes a frame of its own.
    platform::ui::FeedPointerMove(x + w / 2, y + h / 2);
    platform::ui::FeedPointerButton(x + w / 2, y + h / 2, true);
    platform::ui::FeedPointerButton(x + w / 2, y + h / 2, false);
}

}  // namespace

bool StartGripmapTestRun() {
    if (const char* pad = Env("VORN_TEST_PAD"); pad && !platform::AttachScriptedPad(pad))
        std::fprintf(stderr, "gripmap: no virtual pad \"%s\" can be attached\n", pad);
    const char* path = Env("VORN_TEST_INPUT");
    if (!path) return true;
    std::ifstream file(path);
    // A directory may open as a stream without an error, hence the second test and EISDIR in place
    // of errno.
    if (!file || std::filesystem::is_directory(path)) {
        std::fprintf(stderr, "gripmap: VORN_TEST_INPUT: the input file %s cannot be read (%s).\n",
                     std::filesystem::absolute(path).c_str(), std::strerror(file ? EISDIR : errno));
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::string errors;
    const std::vector<platform::ScriptedInput> script =
        platform::ParseInputScript(text.str(), {"click"}, &errors);
    if (!errors.empty()) std::fprintf(stderr, "gripmap: input lines skipped:\n%s", errors.c_str());
    // Two frames past the last line, so that a click there is released and heard.
    const uint64_t frames = (script.empty() ? 0 : script.back().frame) + 3;
    std::vector<platform::ui::TestStep> steps;
    size_t next = 0;
    // A last line at frame 5 gives 8 steps, frames 0 to 7; a script without lines still gives 3
    // empty ones.
    for (uint64_t frame = 0; frame < frames; ++frame) {
        std::vector<platform::ScriptedInput> due;
        while (next < script.size() && script[next].frame <= frame) due.push_back(script[next++]);
        // The lines are captured by value because the steps run after this function has returned.
        steps.push_back([due](platform::ui::Dialog& dialog) {
            for (const platform::ScriptedInput& input : due) Feed(dialog, input);
        });
    }
    platform::ui::QueueTestSteps(std::move(steps));
    return true;
}

void EndGripmapTestRun() {
    if (const char* capture = Env("VORN_TEST_CAPTURE")) {
        const platform::ui::FramePixels& frame = platform::ui::LastFrame();
        if (frame.argb.empty() ||
            !platform::WriteArgbPng(capture, static_cast<uint32_t>(frame.width),
                                    static_cast<uint32_t>(frame.height), frame.argb.data()))
            std::fprintf(stderr, "gripmap: the dialog's picture cannot be written to %s\n",
                         capture);
    }
    platform::ui::ClearTestSteps();
    platform::DetachScriptedPad();
}
