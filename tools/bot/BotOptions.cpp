#include "bot/BotOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bot/BotWire.h"

namespace bot {

namespace {

bool parseInt(const std::string& text, long low, long high, int& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

bool parseSeconds(const std::string& text, double& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != 0 || !std::isfinite(value) || value <= 0.0) return false;
    out = value;
    return true;
}

bool parseMode(const std::string& text, Mode& out) {
    if (text == "idle") {
        out = Mode::Idle;
    } else if (text == "wander") {
        out = Mode::Wander;
    } else if (text == "hunt") {
        out = Mode::Hunt;
    } else {
        return false;
    }
    return true;
}

ParsedOptions failure(std::string message) {
    ParsedOptions r;
    r.error = std::move(message);
    return r;
}

}  // namespace

const char* usageText() {
    return "usage: cubearena-bot [options] HOST PORT\n"
           "Joins players to a cubearena server over UDP and plays until the time limit\n"
           "or Ctrl-C, then sends each player's leave request.\n"
           "\n"
           "options:\n"
           "  --name NAME    player name (default bot; with several bots bot1, bot2, ...)\n"
           "  --bots N       number of players to join, 1 to 4 (default 1)\n"
           "  --mode MODE    idle (only keep alive), wander (walk, turn and jump at random)\n"
           "                 or hunt (chase and shoot the nearest opponent; the default)\n"
           "  --seconds S    leave after S seconds (default: run until interrupted)\n"
           "  --say TEXT     send one chat line (at most 29 characters) after joining\n"
           "  --quiet        no status lines; identifiers, chat and errors still show\n"
           "  --help         show this text\n"
           "\n"
           "exit status: 0 after leaving, 1 when the game is full or the server stops\n"
           "answering, 2 for bad options.\n";
}

ParsedOptions parseOptions(int argc, const char* const* argv) {
    ParsedOptions r;
    Options& o = r.options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
            break;
        }
        if (arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-')
            return failure("unknown option " + arg);
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        if (arg == "--help" || arg == "--quiet") {
            if (hasValue) return failure(arg + " takes no value");
            (arg == "--help" ? o.help : o.quiet) = true;
            continue;
        }
        if (arg != "--name" && arg != "--bots" && arg != "--mode" && arg != "--seconds" &&
            arg != "--say") {
            return failure("unknown option " + arg);
        }
        if (!hasValue) {
            if (i + 1 >= argc) return failure(arg + " needs a value");
            value = argv[++i];
        }
        if (arg == "--name") {
            o.name = value;
        } else if (arg == "--bots") {
            if (!parseInt(value, 1, kMaxBots, o.bots)) {
                return failure("--bots takes a number from 1 to 4, not '" + value + "'");
            }
        } else if (arg == "--mode") {
            if (!parseMode(value, o.mode)) {
                return failure("--mode takes idle, wander or hunt, not '" + value + "'");
            }
        } else if (arg == "--seconds") {
            if (!parseSeconds(value, o.seconds)) {
                return failure("--seconds takes a positive number, not '" + value + "'");
            }
        } else {
            o.say = true;
            o.sayText = value;
        }
    }
    if (o.help) {
        r.ok = true;
        return r;
    }
    if (positional.size() != 2) return failure("expected HOST and PORT");
    o.host = positional[0];
    if (o.host.empty()) return failure("HOST is empty");
    if (!parseInt(positional[1], 1, 65535, o.port)) {
        return failure("PORT must be a number from 1 to 65535, not '" + positional[1] + "'");
    }
    r.ok = true;
    return r;
}

std::vector<std::string> botNames(const std::string& base, int count) {
    std::vector<std::string> names;
    if (count == 1) {
        names.push_back(base.substr(0, kNameLength));
        return names;
    }
    for (int i = 1; i <= count; ++i) {
        const std::string number = std::to_string(i);
        names.push_back(base.substr(0, kNameLength - number.size()) + number);
    }
    return names;
}

}  // namespace bot
