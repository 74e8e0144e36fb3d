// Shared fixture of the script tests: a clean machine and game tree, scripts written with the
// assembler, and a host that records what the machine calls and keeps a small model of the
// game-mode stack (enter pushes and sets the adventure mode, every thread end pops, the end
// of the last thread ends the program).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log.h"
#include "shell/script/script_host.h"
#include "shell/script/script_machine.h"
#include "tests/support/test_env.h"
#include "tools/scrasm/scr_assembler.h"

// Takes script sources through the loader and the machine and keeps what comes out in a form that
// tests can compare. A source passes through Assemble, WriteBytes and CScript::Load; RunScripts
// then calls RecordingHost, which appends to its lists and answers from text_result and
// on_command. A Recorded is a copy of a stack value and so outlives the slot it came from. The
// machine is a single instance shared by the tests, so SetUp and TearDown reset it and attach or
// detach the host around each one.
struct Recorded {
    uint32_t kind, payload, cls;
    std::string text;
    bool operator==(const Recorded&) const = default;
};

// std::hex sticks to the stream, so std::dec has to follow or the class would print in hex. The
// signed form makes a payload of 0xFFFFFFFF readable as -1.
inline std::ostream& operator<<(std::ostream& os, const Recorded& r) {
    return os << "{kind " << r.kind << ", payload " << static_cast<int32_t>(r.payload) << " (0x"
              << std::hex << r.payload << std::dec << "), class " << r.cls << ", \"" << r.text
              << "\"}";
}

inline Recorded Record(const ScrValue& v) {
    return {v.kind, v.payload, v.cls, v.text};
}

class RecordingHost : public ScriptHost {
  public:
    struct Command {
        uint32_t number;
        std::vector<Recorded> args;
    };

    bool ShowText(const char* text) override {
        texts.push_back(text);
        events.push_back(std::string("text ") + text);
        return text_result;
    }
    // A null label is logged as "-" and an empty one as nothing, so the two ways to start at the
    // top can be told apart.
    void EnterAdvMode(const char* file, const char* label) override {
        events.push_back("enter " + Base(file) + " " + (label ? label : "-"));
        mode_stack.push_back(mode);
        mode = 1;
    }
    // The machine removes the thread before this call, so an empty list means that the last one
    // ended. When a calls b, the modes go 9, 1, 1: the end of b restores 1 and returns true, the
    // end of a restores 9 and returns false.
    bool EndScriptThread(const char* file, bool explicit_end) override {
        events.push_back("end " + Base(file) + (explicit_end ? " explicit" : ""));
        if (!mode_stack.empty()) {
            mode = mode_stack.back();
            mode_stack.pop_back();
        }
        if (CScript::Instance().threads().empty()) program_ended = true;
        return explicit_end && mode == 1;
    }
    // The arguments are copied before on_command runs, because that hook may clear the machine and
    // its stack.
    bool CallCommand(uint32_t number, ScrArgs args, double) override {
        Command c{number, {}};
        for (ScrValue* v : args) c.args.push_back(Record(*v));
        commands.push_back(c);
        events.push_back("cmd " + std::to_string(number));
        return on_command ? on_command(number, args) : true;
    }
    bool RefreshVariableViewer(const char* label, int32_t position) override {
        refreshed.push_back(std::string(label) + "@" + std::to_string(position));
        return position != -1;
    }

    // The file name without folder and extension.
    static std::string Base(const char* file) {
        std::string s = file ? file : "";
        size_t slash = s.find_last_of("\\/");
        if (slash != std::string::npos) s = s.substr(slash + 1);
        size_t dot = s.find_last_of('.');
        return dot == std::string::npos ? s : s.substr(0, dot);
    }

    std::vector<std::string> texts, events, refreshed;
    std::vector<Command> commands;
    std::function<bool(uint32_t, ScrArgs)> on_command;
    bool text_result = true;
    // Differs from the 1 set on entry, so a test can see that the last thread end restored it.
    int mode = 9;
    std::vector<int> mode_stack;
    bool program_ended = false;
};

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        machine().Reset();
        SetScriptHost(&host_);
    }
    void TearDown() override {
        machine().Reset();
        // host_ dies with the fixture, so the machine must not keep its address.
        SetScriptHost(nullptr);
    }

    static CScript& machine() { return CScript::Instance(); }

    static std::vector<uint8_t> Assemble(std::string_view source) {
        std::vector<uint8_t> bytes;
        std::string errors;
        EXPECT_TRUE(AssembleScr(source, "test.sa", &bytes, &errors)) << errors;
        return bytes;
    }
    // Internal path of script\<name>.scr in the game tree.
    static std::string PathOf(const std::string& name) {
        return vorn_test::GamePath("script/" + name + ".scr");
    }
    static std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The string is built from iterators because NUL bytes are part of the image.
        vorn_test::WriteGameFile("script/" + name + ".scr",
                                 std::string(bytes.begin(), bytes.end()));
        return PathOf(name);
    }
    static std::string Write(const std::string& name, std::string_view source) {
        return WriteBytes(name, Assemble(source));
    }
    // Writes and starts a script.
    bool Start(const std::string& name, std::string_view source, const char* label = nullptr) {
        return machine().Load(Write(name, source).c_str(), label);
    }

    static std::string Log() { return vorn_test::ReadLog(); }
    static bool LogHas(std::string_view line) { return Log().find(line) != std::string::npos; }
    // "scrMain:error: <what> \"<path>\"", the form of the machine's messages.
    static std::string Message(std::string_view what, const std::string& path) {
        // LogHas searches for a substring; the closing quote and line end make it match up to the
        // end of the line.
        return "scrMain:error: " + std::string(what) + " \"" + path + "\"\r\n";
    }

    RecordingHost host_;
};
