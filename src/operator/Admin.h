#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "operator/Health.h"

struct Server;

// The operator's console: command lines on standard input, answered on standard output,
// carried out by the main loop between two ticks.

// Console commands carried out between two ticks at most: a pasted or piped burst
// waits, in order, rather than holding up the game.
constexpr size_t kAdminCommandsPerTick = 16;
// Lines read and waiting at most; the reader stops reading until there is room again,
// so a pipe of any length costs no more memory and loses nothing.
constexpr size_t kMaxWaitingAdminLines = 4096;

// Lines the reader thread has read and the main loop has not yet taken.
struct AdminInput {
    std::mutex lock;
    std::condition_variable room;
    std::deque<std::string> lines;  // guarded by lock

    // Waits while kMaxWaitingAdminLines are waiting.
    void push(std::string line);
    // The oldest `most` lines waiting, in order; the rest stay.
    std::vector<std::string> take(size_t most = kMaxWaitingAdminLines);
};

// A console line longer than this is answered, not carried out.
constexpr size_t kMaxAdminLine = 1024;

// Starts the thread that reads standard input into `input` until it is closed; nothing
// when it is closed already.
void startAdminConsole(AdminInput& input);

struct AdminAnswer {
    std::vector<std::string> lines;  // for standard output
    bool quit = false;               // the clean stop was asked for
};

// Carries out one console line on the server at the clock reading nowMs; `totals` are
// the counts the health line reports, since the start.
AdminAnswer runAdminCommand(Server& server, const std::string& line, int64_t nowMs,
                            const HealthCounts& totals);
