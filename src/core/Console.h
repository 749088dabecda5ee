#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Progress, event and error lines on standard output. Each line goes out whole and
// flushed, so a killed process loses none and two threads' lines never interleave.
void printLine(std::string_view line);

// A name as a console line shows it: control characters as \xNN, so a client can never
// forge or break a line of the server's output. The wire keeps the bytes as sent.
std::string escapeForConsole(const char* text);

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
// the line if there is one. Callable from any thread.
void reportFailure(FailureLog& log);
