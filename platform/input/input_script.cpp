/*
 * Turns a text script into timed input and plays it through the feeding functions. Parsing yields
 * one event per valid line, in file order and not sorted by frame; the caller decides when each is
 * due and hands it to FeedDeviceInput, which answers false for actions that aren't device input.
 * Pad actions go to a single scripted pad, kept in a file-wide handle, so it must be attached
 * before they have any effect.
 */
#include "platform/input/input_script.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/input/input_feed.h"

namespace platform {
namespace {

constexpr std::string_view kDeviceActions[] = {"key",     "keyup", "button",    "buttonup",
                                               "move",    "wheel", "padbutton", "padbuttonup",
                                               "padaxis", "padhat"};

// -1 means no pad; the pad setters find no joystick under it and do nothing.
int g_scripted_pad = -1;

}  // namespace

// Base 0 accepts hex, so "0x1E" and "30" are the same key, but "010" is octal 8. Missing or
// non-numeric arguments give 0.
long ScriptedInput::Number(size_t i) const {
    return i < args.size() ? std::strtol(args[i].c_str(), nullptr, 0) : 0;
}

std::vector<ScriptedInput> ParseInputScript(std::string_view text,
                                            std::initializer_list<std::string_view> program_actions,
                                            std::string* errors) {
    std::vector<ScriptedInput> events;
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        ScriptedInput e;
        std::string frame;
        // Blank and comment-only lines are skipped without an error, yet still counted, so
        // reported line numbers match the text.
        if (!(words >> frame)) continue;
        char* end = nullptr;
        e.frame = std::strtoull(frame.c_str(), &end, 10);
        bool known = false;
        if (words >> e.action) {
            for (std::string_view action : kDeviceActions) known = known || e.action == action;
            for (std::string_view action : program_actions) known = known || e.action == action;
        }
        // The frame must be decimal to its last character: "12x" leaves end at "x" and is
        // reported. So is a frame with no action or an unknown one.
        if (!end || *end || !known) {
            if (errors) *errors += "line " + std::to_string(number) + ": " + line + "\n";
            continue;
        }
        for (std::string word; words >> word;) e.args.push_back(word);
        events.push_back(e);
    }
    return events;
}

bool FeedDeviceInput(const ScriptedInput& e) {
    const std::string& a = e.action;
    const int first = static_cast<int>(e.Number(0)), second = static_cast<int>(e.Number(1));
    if (a == "key" || a == "keyup") {
        FeedKey(static_cast<uint8_t>(first), a == "key");
    } else if (a == "button" || a == "buttonup") {
        FeedMouseButton(first, a == "button");
    } else if (a == "move") {
        FeedMouseMotion(first, second);
    } else if (a == "wheel") {
        FeedMouseWheel(first);
    } else if (a == "padbutton" || a == "padbuttonup") {
        SetVirtualPadButton(g_scripted_pad, first, a == "padbutton");
    } else if (a == "padaxis") {
        SetVirtualPadAxis(g_scripted_pad, first, second);
    } else if (a == "padhat") {
        SetVirtualPadHat(g_scripted_pad, first, static_cast<uint8_t>(second));
    } else {
        return false;
    }
    return true;
}

bool AttachScriptedPad(std::string_view spec) {
    // Comes before the parsing, so even a bad spec removes the previous pad.
    DetachScriptedPad();
    int axes = -1, buttons = -1, hats = -1;
    char tail = 0;
    const std::string text(spec);
    auto count = [](int n) { return n >= 0 && n <= 256; };
    // The extra %c catches trailing text: "6,10,1" converts three fields, "6,10,1x" four and
    // "6,10" two, and only three is accepted.
    if (std::sscanf(text.c_str(), "%d,%d,%d%c", &axes, &buttons, &hats, &tail) != 3 ||
        !count(axes) || !count(buttons) || !count(hats))
        return false;
    g_scripted_pad = AttachVirtualPad(axes, buttons, hats);
    return g_scripted_pad >= 0;
}

void DetachScriptedPad() {
    if (g_scripted_pad >= 0) DetachVirtualPad(g_scripted_pad);
    g_scripted_pad = -1;
}

}  // namespace platform
