/*
 * Checks the log routines through the text they leave in vorn.log and through captured debugger
 * output, comparing exact bytes with CR LF included. The logger remembers across calls whether a
 * run has begun: the first line of a run empties the file and later ones append. ResetLogState
 * begins a new run inside one test, so a table of cases can reuse the same file.
 */
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "foundation_fixture.h"
#include "platform/system/system.h"

using LogTest = FoundationTest;

TEST_F(LogTest, FirstLineOfARunEmptiesTheFileAndLaterLinesAppend) {
    vorn_test::WriteGameFile("vorn.log", "old run\r\n");
    LogPrintf("first %d", 1);
    EXPECT_EQ(vorn_test::ReadLog(), "first 1\r\n");
    LogPrintf("second");
    EXPECT_EQ(vorn_test::ReadLog(), "first 1\r\nsecond\r\n");

    ResetLogState();  // a new run
    LogPrintf("again");
    EXPECT_EQ(vorn_test::ReadLog(), "again\r\n");
}

TEST_F(LogTest, LinesAlsoGoToTheDebuggerOutput) {
    vorn_test::DebugCapture capture;
    LogPrintf("to both %s", "outputs");
    EXPECT_EQ(capture.text(), "to both outputs\r\n");
}

TEST_F(LogTest, SwitchOffSilencesEveryEntryPoint) {
    vorn_test::DebugCapture capture;
    EXPECT_EQ(SetLogEnabled(0), 0);
    LogPrintf("printf");
    LogLines("lines\nmore");
    LogLineSafe("safe");
    EXPECT_EQ(capture.text(), "");
    // Silence also means that no file is created. This has to be checked before the switch goes
    // back on, because the next line logged makes the file.
    EXPECT_FALSE(vorn_test::Exists(vorn_test::GameDir() + "vorn.log"));
    SetLogEnabled(1);
    LogLineSafe("on");
    EXPECT_EQ(vorn_test::ReadLog(), "on\r\n");
}

TEST_F(LogTest, LongLinesAreCutTo2043Characters) {
    const std::string exact(kLogLineMax, 'x');
    LogPrintf("%s", exact.c_str());
    const std::string longer(3000, 'y');
    LogPrintf("%s", longer.c_str());
    // The limit counts text alone: a line of exactly kLogLineMax characters passes whole, and the
    // cut one still gets its own CR LF.
    EXPECT_EQ(vorn_test::ReadLog(), exact + "\r\n" + std::string(kLogLineMax, 'y') + "\r\n");
}

TEST_F(LogTest, LogLinesSplitsUpToTheFirstEmptyLine) {
    struct Case {
        const char* text;
        const char* logged;
    };
    // An empty line stops the output only after a first line has been written, so "\nb" logs both
    // lines while "a\n\nb" ends after a. A lone CR ends a line too: in "a\n\rb" it closes an empty
    // second line, and b is dropped.
    const Case cases[] = {
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\n\nb", "a\r\n"},
        {"\nb", "\r\nb\r\n"},
        {"a\r\n", "a\r\n"},
        {"", "\r\n"},
        {nullptr, "\r\n"},
        {"a\n\rb", "a\r\n"},
        {"a\rb\nc", "a\r\nb\r\nc\r\n"},
        {"100%s done", "100%s done\r\n"},
        // The trail byte of a double-byte character may be 0x0A-like only in broken text;
        // a real pair such as B0 A1 stays whole.
        {"\xB0\xA1\nb", "\xB0\xA1\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        ResetLogState();
        LogLines(c.text);
        EXPECT_EQ(vorn_test::ReadLog(), c.logged) << (c.text ? c.text : "(null)");
    }
}

// The battle's reports are logged whole: empty lines in the middle are kept, a final line
// break ends the last line.
TEST_F(LogTest, LogAllLinesKeepsEveryLine) {
    struct Case {
        const char* text;
        const char* logged;
    };
    // Two breaks make two lines, not three, since nothing follows the last one. In "a\n\rb" the LF
    // ends a and the CR ends an empty line, which is kept here, so b follows as the third.
    const Case cases[] = {
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"a\r\n", "a\r\n"},
        {"", "\r\n"},
        {nullptr, "\r\n"},
        {"a\n\rb", "a\r\n\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"1%s\n2", "1%s\r\n2\r\n"},
    };
    for (const Case& c : cases) {
        ResetLogState();
        LogAllLines(c.text);
        EXPECT_EQ(vorn_test::ReadLog(), c.logged) << (c.text ? c.text : "(null)");
    }
}

TEST_F(LogTest, LogLineSafeWritesTextVerbatim) {
    LogLineSafe("exception during deletion ! { %d %s");
    EXPECT_EQ(vorn_test::ReadLog(), "exception during deletion ! { %d %s\r\n");
}

TEST_F(LogTest, AnUnwritableLogIsToldOnceStillReachesTheDebuggerAndIsRetriedInAppendMode) {
    // A folder in the log file's place fails every open, as a read-only game folder does
    // (and unlike one, also for root).
    std::filesystem::create_directories(vorn_test::GameDir() + "vorn.log");
    std::string told;
    platform::SetUserMessageSink([&](const char* text) { told += text; });
    vorn_test::DebugCapture capture;
    LogPrintf("lost");
    LogLines("also\nlost");
    EXPECT_EQ(capture.text(), "lost\r\nalso\r\nlost\r\n");
    const std::string expected_start =
        "vorn: the log file " + vorn_test::GameDir() + "vorn.log cannot be written (";
    EXPECT_EQ(told.rfind(expected_start, 0), 0u) << told;
    EXPECT_NE(told.find("the game goes on without a log.\n"), std::string::npos) << told;
    // The first line break is also the last character, so three failed lines from two entry points
    // produced a single message.
    EXPECT_EQ(told.find('\n'), told.size() - 1) << "told more than once: " << told;

    std::filesystem::remove(vorn_test::GameDir() + "vorn.log");
    told.clear();
    LogPrintf("kept");
    // The sink holds a reference to told, so it has to be removed before that string goes out of
    // scope.
    platform::SetUserMessageSink(nullptr);
    EXPECT_EQ(vorn_test::ReadLog(), "kept\r\n");
    EXPECT_EQ(told, "");
}

TEST_F(LogTest, TwoThreadsStartingARunLoseNoLine) {
    vorn_test::WriteGameFile("vorn.log", "old run\r\n");
    auto writer = [](char tag) {
        for (int i = 0; i < 300; ++i) LogPrintf("%c %d", tag, i);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::istringstream log(vorn_test::ReadLog());
    int lines = 0;
    // getline splits at LF and leaves the CR, so the shortest line, "a 0" with its CR, has four
    // characters. A surviving "old run" line would fail the tag check.
    for (std::string line; std::getline(log, line); ++lines)
        ASSERT_TRUE(line.size() >= 4 && (line[0] == 'a' || line[0] == 'b') && line.back() == '\r')
            << line;
    EXPECT_EQ(lines, 600);
}
