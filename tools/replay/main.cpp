// cubearena-replay [--summary] [--at TICK] [--render OUT.png] FILE: runs a match journal
// again with the game's code and checks every step against what the server sent.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "operator/CommandLine.h"
#include "game/Journal.h"
#include "replay/MatchPicture.h"
#include "replay/MatchRecord.h"
#include "replay/MatchText.h"
#include "replay/Replay.h"

namespace {

const CommandLine kReplayLine{
    "cubearena-replay",
    "usage: cubearena-replay [--summary] [--at TICK] [--render OUT.png] [--help] [--version] "
    "FILE\n",
    "Runs a match journal that cubearena-server --record wrote again with the game's own\n"
    "code and checks every tick against what the server sent.\n"
    "\n"
    "options:\n"
    "  --summary        the joins, departures and soaks, and the final scores\n"
    "  --at TICK        every player's state after that tick (ticks count from 0)\n"
    "  --render OUT     a picture of the match (PNG): trails, soaks, a legend\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n"
    "\n"
    "exit status: 0 when the replay matches, 1 when it differs or the journal cannot be\n"
    "read, 2 for a bad command line.\n"};

struct ReplayOptions {
    std::string journal;
    bool summary = false;
    std::optional<uint64_t> at;
    std::string render;
};

bool parseTick(const std::string& text, uint64_t& tick) {
    if (text.empty() || text.size() > 18) return false;
    tick = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        tick = tick * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// -1 when the replay is to run; otherwise the exit status after the help, the version
// or a bad command line.
int parseOptions(int argc, char** argv, ReplayOptions& options) {
    CLI::App app;
    configureApp(app, kReplayLine);
    std::string at;
    app.add_option("FILE", options.journal)->required();
    app.add_flag("--summary", options.summary);
    app.add_option("--at", at);
    app.add_option("--render", options.render);
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) {
        return finishParse(parsed, kReplayLine, std::cout, std::cerr);
    }
    uint64_t tick = 0;
    if (app.count("--at") > 0) {
        if (!parseTick(at, tick)) {
            return usageError(kReplayLine, "--at takes a tick number, not \"" + at + "\"",
                              std::cerr);
        }
        options.at = tick;
    }
    if (app.count("--render") > 0 && options.render.empty()) {
        return usageError(kReplayLine, "--render takes a file name, not \"\"", std::cerr);
    }
    return -1;
}

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

int fail(const ReplayOptions& options, const std::string& line) {
    std::fprintf(stderr, "cubearena-replay: %s: %s\n", options.journal.c_str(), line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ReplayOptions options;
    const int status = parseOptions(argc, argv, options);
    if (status >= 0) return status;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readJournalFile(options.journal, bytes, error)) return fail(options, error);

    Replay replay;
    if (!replay.open(bytes)) return fail(options, replay.fault);
    MatchRecord record;
    std::vector<std::string> state;
    while (replay.step()) {
        record.observe(replay);
        if (options.at && replay.entry.step == JournalStep::tick &&
            replay.ticks == *options.at + 1) {
            state = stateLines(*replay.game, *options.at, replay.entry.clockMs, record);
        }
    }
    if (replay.differs) {
        print(replay.fault);
        return 1;
    }
    if (!replay.matched()) return fail(options, replay.fault);
    if (options.at && state.empty()) {
        return fail(options, "no tick " + std::to_string(*options.at) + ": the journal holds " +
                                 std::to_string(replay.ticks) + " ticks");
    }

    for (const std::string& line : state) print(line);
    if (options.summary) {
        for (const std::string& line : summaryLines(replay.reader.header, record)) print(line);
    }
    if (!options.render.empty()) {
        const bool drawn =
            renderMatch(replay.game->mapMan, record, options.journal, options.render, error);
        releaseDrawingCaches();
        if (!drawn) return fail(options, error);
    }
    if (replay.reader.end == JournalEnd::overflowed) {
        print("the journal stopped early: the server's disk fell behind after " +
              std::to_string(replay.ticks) + " ticks");
    }
    print(matchLine(replay.ticks, record));
    return 0;
}
