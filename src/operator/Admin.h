#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "operator/Health.h"

struct Game;
struct LeakyBucket;

// The operator's commands, one module for every way in: the console on standard input
// and the control socket get the same commands and the same answers. The main loop
// carries them out between two ticks.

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

// Cuts a stream of bytes into command lines at each line feed. A line is kept to one
// character past kMaxAdminLine: enough for it to be answered as too long, and no more
// memory however long it runs.
struct AdminLines {
    std::string pending;

    template <typename OnLine>
    void feed(const char* bytes, size_t count, OnLine&& onLine) {
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] != '\n') {
                if (pending.size() <= kMaxAdminLine) pending += bytes[i];
                continue;
            }
            onLine(std::move(pending));
            pending.clear();
        }
    }
};

// Starts the thread that reads standard input into `input` until it is closed; nothing
// when it is closed already.
void startAdminConsole(AdminInput& input);

struct AdminAnswer {
    std::vector<std::string> lines;  // for standard output
    bool quit = false;               // the clean stop was asked for
};

// What the commands need of the shell besides the game: the operator's entry points,
// which the server journals, prints and sends; tests run them on the game alone.
struct AdminShell {
    std::function<void(char id)> kick;
    std::function<void(std::string_view text)> announce;
    // The operator's say, limited as a player's chat, and its count of lines held back;
    // no limit when null.
    LeakyBucket* sayLines = nullptr;
    uint64_t* sayLinesWithheld = nullptr;
};

// Carries out one command line on the game at the clock reading nowMs; `totals` are the
// counts the health line reports, since the start. No answer line is empty, so a blank
// line can end an answer on the control socket.
AdminAnswer runAdminCommand(Game& game, const AdminShell& shell, const std::string& line,
                            int64_t nowMs, const HealthCounts& totals);
