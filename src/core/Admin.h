#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Health.h"

struct Server;

// The operator's console: command lines on standard input, answered on standard output,
// carried out by the main loop between two ticks.

// Lines the reader thread has read and the main loop has not yet taken.
struct AdminInput {
    std::mutex lock;
    std::vector<std::string> lines;  // guarded by lock

    void push(std::string line);
    std::vector<std::string> take();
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
