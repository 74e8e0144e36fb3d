#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "foundation_fixture.h"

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
    EXPECT_EQ(vorn_test::ReadLog(), exact + "\r\n" + std::string(kLogLineMax, 'y') + "\r\n");
}

TEST_F(LogTest, LogLinesSplitsUpToTheFirstEmptyLine) {
    struct Case {
        const char* text;
        const char* logged;
    };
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

TEST_F(LogTest, LogLineSafeWritesTextVerbatim) {
    LogLineSafe("exception during deletion ! { %d %s");
    EXPECT_EQ(vorn_test::ReadLog(), "exception during deletion ! { %d %s\r\n");
}

TEST_F(LogTest, UnwritableLogStillReachesTheDebuggerAndRetriesInAppendMode) {
    // A folder where the log file should be: the file cannot be opened.
    std::filesystem::create_directories(vorn_test::GameDir() + "vorn.log");
    vorn_test::DebugCapture capture;
    LogPrintf("lost");
    EXPECT_EQ(capture.text(), "lost\r\n");
    std::filesystem::remove(vorn_test::GameDir() + "vorn.log");
    LogPrintf("kept");
    EXPECT_EQ(vorn_test::ReadLog(), "kept\r\n");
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
    for (std::string line; std::getline(log, line); ++lines)
        ASSERT_TRUE(line.size() >= 4 && (line[0] == 'a' || line[0] == 'b') && line.back() == '\r')
            << line;
    EXPECT_EQ(lines, 600);
}
