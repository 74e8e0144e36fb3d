// The sample game for end-to-end runs: a copy of the game tree with the real programs beside
// it, run headless with every frame 20 ms of game time and input fed from a script; the
// log, the captured picture and the reference pictures in golden/ to compare it with. Runs
// of one test share the tree, so their saves and records carry over as a player's do.
// The game opens with its movie and the title screen; a run that plays the story clicks the
// title's start button first and counts its frames from there (kStoryStart, RunStory).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

inline constexpr int kEnter = 0x1C;
inline constexpr int kDown = 0xD0;
// The frame at which the story runs begin: the opening movie (two seconds) has ended and the
// title's start button is clicked.
inline constexpr int kStoryStart = 110;
// The centres of the title's four buttons (start, load, gallery, quit).
inline constexpr int kTitleButtonX = 400;
inline constexpr int kTitleButtonY[4] = {364, 428, 492, 556};

// Frames at which the reader presses Enter to reach each moment of chapter 1.
inline const std::vector<int> kToMarket = {150, 200, 250, 300};
inline const std::vector<int> kToChoice = {150, 200, 250, 300, 380, 420};
// From the choice through the closing question (its first option) to the spar's first line
// ("BattleStart"), which the last press ends; the spar's debug chord may follow at 840.
inline const std::vector<int> kToSpar = {450, 530, 570, 610, 650, 690, 730, 770, 810};
// The spar's debug chords: Shift+Home wins, Shift+End loses.
inline constexpr int kShift = 0x2A, kHome = 0xC7, kEnd = 0xCF;

struct Press {
    int frame, key;
};

// What `command` prints.
inline std::string Output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

class SampleGameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        game_ = fs::path(vorn_test::ScratchDir()) / ("game-" + std::to_string(++runs_));
        fs::remove_all(game_);
        fs::create_directories(game_);
        for (const char* folder :
             {"bmp", "data", "mesh", "movie", "music", "script", "sound", "sprite", "voice"})
            fs::copy(fs::path(VORN_GAME_TREE) / folder, game_ / folder,
                     fs::copy_options::recursive);
        fs::create_directories(game_ / "save");
        fs::copy_file(VORN_PROGRAM, game_ / "vorn");
    }

    // Runs the story from the title's start button until the frame limit or the end of the
    // story, `input`'s frames and the limit counted from the start button; the log's text.
    std::string RunStory(int frames, const std::string& input, const std::string& capture = "",
                         const std::string& environment = "") {
        return RunInput(kStoryStart + frames, FromTitle(input), capture, environment);
    }
    std::string Run(int frames, const std::vector<Press>& presses,
                    const std::string& capture = "") {
        return RunStory(frames, PressScript(presses), capture);
    }

    // The pointer onto a title button and a click on it at `frame`.
    static std::string ClickTitleButton(int frame, int button) {
        return ClickAt(frame, kTitleButtonX, kTitleButtonY[button]);
    }
    static std::string ClickAt(int frame, int x, int y) {
        std::ostringstream input;
        input << frame - 5 << " move -2000 -2000\n"
              << frame - 4 << " move " << x << " " << y << "\n"
              << frame << " button 0\n"
              << frame + 1 << " buttonup 0\n";
        return input.str();
    }

    // An input script of the story, its frames counted from the start button, with the click
    // on the start button (or `click`) before it.
    static std::string FromTitle(const std::string& story, const std::string& click = "") {
        std::ostringstream out;
        out << (click.empty() ? ClickTitleButton(kStoryStart - 3, 0) : click);
        std::istringstream lines(story);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            int frame = 0;
            std::string rest;
            if (!(words >> frame)) continue;
            std::getline(words, rest);
            out << kStoryStart + frame << rest << "\n";
        }
        return out.str();
    }

    // `environment`: more switches, "NAME=value ..." (VORN_TEST_PAD=...).
    std::string RunInput(int frames, const std::string& input, const std::string& capture = "",
                         const std::string& environment = "") {
        const fs::path input_file = game_ / "input.txt";
        std::ofstream(input_file) << Sorted(input);
        std::string command = "cd '" + game_.string() + "' && " + environment +
                              " VORN_TEST_STEP=20 VORN_TEST_SEED=1 VORN_TEST_WORDS=" + words_ +
                              " VORN_TEST_FRAMES=" + std::to_string(frames) + " VORN_TEST_INPUT='" +
                              input_file.string() + "'";
        if (!capture.empty()) command += " VORN_TEST_CAPTURE='" + capture + "'";
        command += " timeout 900 ./vorn > /dev/null 2>&1";  // a hung run fails instead of stalling
        EXPECT_EQ(std::system(command.c_str()), 0);
        return Log();
    }

    // The log's text without carriage returns.
    std::string Log() const {
        std::string log = vorn_test::ReadFile((game_ / "vorn.log").string());
        std::string clean;
        for (char c : log)
            if (c != '\r') clean += c;
        return clean;
    }

    static std::string PressScript(const std::vector<Press>& presses) {
        std::ostringstream input;
        for (const Press& p : presses)
            input << p.frame << " key " << p.key << "\n"
                  << p.frame + 1 << " keyup " << p.key << "\n";
        return input.str();
    }

    // Two keys pressed together (the second a frame after the first) and let go.
    static std::string Chord(int first, int second, int frame) {
        std::ostringstream input;
        input << frame << " key " << first << "\n"
              << frame + 1 << " key " << second << "\n"
              << frame + 3 << " keyup " << second << "\n"
              << frame + 3 << " keyup " << first << "\n";
        return input.str();
    }

    // The input feed takes its lines in frame order.
    static std::string Sorted(const std::string& text) {
        std::istringstream in(text);
        std::vector<std::pair<int, std::string>> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back({std::atoi(line.c_str()), line});
        std::stable_sort(lines.begin(), lines.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string out;
        for (const auto& [frame, line] : lines) out += line + "\n";
        return out;
    }

    static std::vector<Press> Enters(const std::vector<int>& frames) {
        std::vector<Press> out;
        for (int f : frames) out.push_back({f, kEnter});
        return out;
    }

    // The picture the run captured, against its reference.
    ::testing::AssertionResult Matches(const std::string& shot, const std::string& name) {
        std::optional<vorn_test::Picture> picture = vorn_test::ReadPng(shot);
        if (!picture) return ::testing::AssertionFailure() << "no picture was captured";
        return vorn_test::MatchesGolden(*picture,
                                        std::string(VORN_E2E_GOLDEN) + "/" + name + ".png", 8, 200);
    }

    // The lines after the first frame that are not the known missing parts.
    static std::vector<std::string> Unexpected(const std::string& log) {
        std::vector<std::string> out;
        std::istringstream lines(log.substr(log.find("Test: first frame presented")));
        for (std::string line; std::getline(lines, line);) {
            const bool known = line.empty() || line.rfind("Test: ", 0) == 0 ||
                               (line.rfind("Adventure: ", 0) == 0 &&
                                line.find(" is not available.") != std::string::npos) ||
                               (line.rfind("BATTLESYSTEM: ", 0) == 0 &&
                                line.find(" not part of this build") != std::string::npos) ||
                               // Unit classes still to come, asked for by the battle.
                               (line.find("::Create error. ") != std::string::npos &&
                                line.find(" not available yet. ") != std::string::npos) ||
                               // The sprite renderer's note of its texture's references.
                               line.rfind("texture: refer change ", 0) == 0 ||
                               // The first battle of a fresh game tree, before any hi-score
                               // was saved: the defaults are written.
                               line == "HiScore loaded. Error! Cant load hiscore file.";
            if (!known) out.push_back(line);
        }
        return out;
    }

    fs::path game_;
    std::string words_ = "9-21";  // the words the end of a run logs
    static inline int runs_ = 0;
};
