#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/ConsoleText.h"

// How much a line matters, as the journal's priorities say it: a line to a stream that
// is the journal (JOURNAL_STREAM names it) starts with its priority, "<4>" for a
// warning; to a terminal, a pipe or a file it goes out as it is.
enum class LogPriority : uint8_t { fatal = 3, warning = 4, notice = 5, info = 6 };

// Progress, event and error lines on standard output, each whole and in order. Until the
// console writer starts, a line is written and flushed at once by the caller. Once it has
// started, lines go through a bounded buffer to a thread of its own, so a standard output
// that nobody reads never holds up the game: when the buffer is full a line is dropped
// and counted instead.
void printLine(std::string_view line, LogPriority priority = LogPriority::info);

// The same for standard error (warnings, reasons, who joined from where and why a player
// left), through a writer of its own with a smaller buffer; its drops count with the
// console's.
void printErrorLine(std::string_view line, LogPriority priority = LogPriority::info);

// Waits until what was printed so far is written out, as at exit: before a fatal line's
// reason, so that the two stay in order where both streams go to one place.
void drainConsole();

// For the health line, which reports the console's drops: it may also fill the room kept
// free for it. False when even that is full; then nothing was queued or counted and the
// caller tries again later. A notice, as the health line is.
bool printReservedLine(std::string_view line);

// Whether the open file fd is the stream JOURNAL_STREAM names ("DEVICE:INODE").
bool isJournalStream(int fd);

// What the console holds for a standard output that falls behind: some 30000 event lines,
// allocated once when the writer starts.
constexpr size_t kConsoleBufferBytes = size_t{1} << 20;
// The part of it that only printReservedLine may fill.
constexpr size_t kConsoleReservedBytes = 4096;
// At exit the lines still held are written out, unless standard output takes nothing for
// this long: a reader that stopped for good must not keep the process from ending.
constexpr int64_t kConsoleExitStallMs = 1000;

// Starts the writer thread, once, and writes what it still holds at exit. SIGPIPE is
// ignored from then on: a standard output whose reader went away only stops the writing.
// If the thread cannot start, lines are written directly as before.
void startConsoleWriter();

// Lines dropped because a buffer was full, since the writers started.
uint64_t consoleDroppedLines();

// Keeps a failure that can repeat for every datagram from flooding the console: the
// first one is reported at once, later ones at most once per interval, as one line
// that counts them. A plain value fed with the clock reading, so it can be tested.
struct FailureLog {
    std::string_view line;
    int64_t intervalMs = 1000;
    bool reportedAny = false;
    int64_t lastReportMs = 0;
    int64_t heldBack = 0;  // failures since the last line that printed nothing

    // Counts one failure at nowMs; returns the line to print, or "" while held back.
    std::string record(int64_t nowMs);
};

// record() at the current clock reading under one lock shared by all logs, then prints
// the line if there is one, as a warning. Callable from any thread.
void reportFailure(FailureLog& log);
