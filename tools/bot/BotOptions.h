#pragma once

#include <string>
#include <vector>

#include "operator/CommandLine.h"

// The command line of cubearena-bot.
namespace bot {

enum class Mode { Idle, Wander, Hunt };

constexpr int kMaxBots = 4;

struct Options {
    std::string host;
    int port = 0;
    std::string name = "bot";
    int bots = 1;
    Mode mode = Mode::Hunt;
    double seconds = 0.0;  // 0: until interrupted
    bool say = false;
    std::string sayText;
    bool quiet = false;
};

// Options may stand before, between or after HOST and PORT; "--opt=value" works too.
Result<Parsed<Options>> parseOptions(int argc, const char* const* argv);
// The program's name, usage lines and help, as the shared convention prints them.
const CommandLine& commandLine();
// What the bots will send that differs from what the command line gave: a name cut
// to fit, an empty name, a chat line cut to a talk record.
std::vector<std::string> optionWarnings(const Options& options);

// The names the bots join with: the name itself for one bot, else numbered from 1,
// the base cut so each numbered name keeps its number within the server's 11 characters.
std::vector<std::string> botNames(const std::string& base, int count);

}  // namespace bot
