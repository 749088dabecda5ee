#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bot/Bot.h"
#include "bot/BotOptions.h"

// The bots of one run: they join one after another (so with an empty server bot n
// becomes player n), print each heard line once, report once a second, and all leave
// together when the run ends.
namespace bot {

struct Fleet {
    Options options;
    std::string server;  // "HOST:PORT", for messages
    std::vector<Bot> bots;
    Micros startedAt = 0;
    Micros statusAt = 0;
    bool finished = false;
    int exitCode = 0;

    Fleet(const Options& options, uint32_t seed);

    void start(Micros now, Output& out);
    void receive(int bot, const char* bytes, int size, Micros now, Output& out);
    // interrupted: the user asked to stop (Ctrl-C).
    void step(Micros now, bool interrupted, Output& out);

  private:
    int listener() const;
    void finish(int code, Micros now, Output& out);
};

}  // namespace bot
