#include "bot/BotOptions.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "bot/BotText.h"
#include "bot/BotWire.h"

namespace bot {

namespace {

const CommandLine kBotLine{
    "cubearena-bot",
    "usage: cubearena-bot [options] HOST PORT\n",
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
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "A bot the server dropped (no world state for 5 s) joins again by itself.\n"
    "exit status: 0 after leaving, 1 when the game is full, a bot was kicked or a\n"
    "join got no answer for 30 s, 2 for bad options.\n"};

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

Fault failure(const std::string& message) { return usageFault(kBotLine, message); }

}  // namespace

const CommandLine& commandLine() { return kBotLine; }

Result<Parsed<Options>> parseOptions(int argc, const char* const* argv) {
    Parsed<Options> r;
    Options& o = r.options;
    CLI::App app;
    configureApp(app, kBotLine);
    std::vector<std::string> positional;
    std::string bots;
    std::string mode;
    std::string seconds;
    app.add_option("HOST PORT", positional);
    app.add_option("--name", o.name);
    app.add_option("--bots", bots);
    app.add_option("--mode", mode);
    app.add_option("--seconds", seconds);
    app.add_option("--say", o.sayText);
    app.add_flag("--quiet", o.quiet)->disable_flag_override();
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<Options>(parsed, kBotLine);
    if (app.count("--bots") > 0 && !parseInt(bots, 1, kMaxBots, o.bots)) {
        return failure("--bots takes a number from 1 to 4, not \"" + bots + "\"");
    }
    if (app.count("--mode") > 0 && !parseMode(mode, o.mode)) {
        return failure("--mode takes idle, wander or hunt, not \"" + mode + "\"");
    }
    if (app.count("--seconds") > 0 && !parseSeconds(seconds, o.seconds)) {
        return failure("--seconds takes a positive number, not \"" + seconds + "\"");
    }
    o.say = app.count("--say") > 0;
    if (positional.size() != 2) return failure("expected HOST and PORT");
    o.host = positional[0];
    if (o.host.empty()) return failure("HOST is empty");
    if (!parseInt(positional[1], 1, 65535, o.port)) {
        return failure("PORT must be a number from 1 to 65535, not \"" + positional[1] + "\"");
    }
    return r;
}

std::vector<std::string> optionWarnings(const Options& options) {
    std::vector<std::string> warnings;
    const std::string shown = "'" + escapeText(options.name) + "'";
    if (options.name.empty()) {
        warnings.push_back("the name is empty: the server announces the bot as ' joined'");
    }
    const std::vector<std::string> names = botNames(options.name, options.bots);
    const std::string numbered = options.bots > 1 ? "numbered, " : "";
    if (names.front().size() < options.name.size() + (options.bots > 1 ? 1 : 0)) {
        warnings.push_back("the name " + shown + " is cut to '" + escapeText(names.front()) +
                           "' (" + numbered + "the server keeps " +
                           std::to_string(kNameLength) + " characters)");
    }
    if (options.say && options.sayText.size() > static_cast<size_t>(kTalkTextLength)) {
        const std::string sent = options.sayText.substr(0, kTalkTextLength);
        warnings.push_back("the chat line is cut to '" + escapeText(sent) +
                           "' (a talk record holds " + std::to_string(kTalkTextLength) +
                           " characters)");
    }
    return warnings;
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
