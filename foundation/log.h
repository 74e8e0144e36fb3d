// The program's one diagnostic outlet: every line goes to the debugger output and to
// "vorn.log" in the program directory. The first line of a run empties the file; the file
// is opened and closed for every line so that it is complete if the program dies.
#pragma once

// Longest text of one log line; CR LF follows it.
inline constexpr int kLogLineMax = 2043;

// printf-style; nothing happens while the log switch is off.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs a multi-line text line by line, up to the first empty line after the first line.
// The text is data, never a format. A null text counts as the empty text.
void LogLines(const char* text);
// As LogLines, but every line is logged, empty ones included (the battle logs its reports
// whole this way).
void LogAllLines(const char* text);

// Logs one text verbatim; a failure inside the log goes to the debugger output instead.
void LogLineSafe(const char* text);

// Sets the log switch and returns the value set.
int SetLogEnabled(int enabled);

// Writes a finished line (CR LF included) to both outputs.
void WriteLogText(const char* line);

// From now on lines go after the log that is there instead of emptying it first: for a start
// that leaves at once because another copy of the game writes that log.
void AppendToEarlierLog();

// Back to the state of a new run: switch on, next line empties the file (tests).
void ResetLogState();
