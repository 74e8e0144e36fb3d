#include "foundation/log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/system/fs.h"
#include "platform/system/system.h"
#include "platform/text/text.h"

namespace {

constexpr char kShortName[] = "vorn";

std::atomic<int> g_log_enabled{1};
// The music worker logs too: the first-write flag and the path are taken under this lock, and
// so is each line's write, so that no line of the run's start is truncated away.
std::mutex g_write_mutex;
int g_first_write = 1;
// Whether the player was told that the log cannot be written (once a run).
bool g_unwritable_reported = false;
char g_log_path[4096 + 260];

// The log file's path, joined to the program directory without any existence test or log
// line, so the writer never calls itself.
void ResolveLogPath() {
    char name[260];
    std::snprintf(name, sizeof name, "%s.log", kShortName);
    std::string path = platform::ProgramDirectory() + name;
    std::snprintf(g_log_path, sizeof g_log_path, "%s", path.c_str());
}

void LogVerbatim(const char* text) {
    if (!g_log_enabled) return;
    std::string line(text, strnlen(text, kLogLineMax));
    line += "\r\n";
    WriteLogText(line.c_str());
}

}  // namespace

void WriteLogText(const char* line) {
    std::lock_guard lock(g_write_mutex);
    platform::DebugOutput(line);
    const char* mode = "ab";
    if (g_first_write) {
        ResolveLogPath();
        mode = "wb";
    }
    // "b": the bytes go out as they are; the line carries its own CR LF.
    const std::string native = platform::ResolveNative(g_log_path);
    if (FILE* file = std::fopen(native.c_str(), mode)) {
        std::fwrite(line, 1, std::strlen(line), file);
        std::fclose(file);
    } else if (!g_unwritable_reported) {
        // A read-only game folder: the game goes on, but whoever runs it should know that
        // there is no log (the crash notice has none to copy either).
        g_unwritable_reported = true;
        const std::string text = std::string(kShortName) + ": the log file " + native +
                                 " cannot be written (" + std::strerror(errno) +
                                 "); the game goes on without a log.\n";
        platform::UserMessage(text.c_str());
    }
    g_first_write = 0;
}

void LogPrintf(const char* format, ...) {
    if (!g_log_enabled) return;
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, kLogLineMax + 1, format, args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';
    std::strcat(buffer, "\r\n");
    WriteLogText(buffer);
}

namespace {

// One log line per text line (CR, LF or CR LF); a final line break ends the last line.
// `stop_at_empty`: an empty line after the first ends the output.
void LogTextLines(const char* text, bool stop_at_empty) {
    try {
        const std::string copy(text ? text : "");  // per call: two threads may log at once
        if (copy.empty()) {
            LogVerbatim("");
            return;
        }
        std::string_view all(copy);
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = pos;
            while (end < all.size() && all[end] != '\r' && all[end] != '\n')
                end += platform::CharLength(all, end);
            if (end > all.size()) end = all.size();
            if (stop_at_empty && end == pos && pos != 0) break;
            size_t next = end;
            if (end < all.size()) {
                next = (all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? end + 2
                                                                                          : end + 1;
            }
            LogVerbatim(std::string(all.substr(pos, end - pos)).c_str());
            pos = next;
        }
    } catch (...) {
    }
}

}  // namespace

void LogLines(const char* text) {
    LogTextLines(text, true);
}

void LogAllLines(const char* text) {
    LogTextLines(text, false);
}

void LogLineSafe(const char* text) {
    try {
        LogVerbatim(text ? text : "");
    } catch (...) {
        std::string line = std::string(text ? text : "") + "\r\n";
        platform::DebugOutput(line.c_str());
    }
}

void AppendToEarlierLog() {
    std::lock_guard lock(g_write_mutex);
    if (!g_first_write) return;
    ResolveLogPath();
    g_first_write = 0;
}

void ResetLogState() {
    g_log_enabled = 1;
    std::lock_guard lock(g_write_mutex);
    g_first_write = 1;
    g_unwritable_reported = false;
}

int SetLogEnabled(int enabled) {
    g_log_enabled = enabled;
    return enabled;
}
