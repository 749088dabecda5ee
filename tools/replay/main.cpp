// cubearena-replay [--summary] [--at TICK] [--render OUT.png] FILE: runs a match journal
// again with the game's code and checks every step against what the server sent;
// cubearena-replay --list DIR does so for each journal in a directory, a line for each.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "operator/CommandLine.h"
#include "game/Journal.h"
#include "shell/JournalFile.h"
#include "replay/MatchPicture.h"
#include "replay/MatchRecord.h"
#include "replay/MatchText.h"
#include "replay/Replay.h"

namespace {

const CommandLine kReplayLine{
    "cubearena-replay",
    "usage: cubearena-replay [--summary] [--at TICK] [--render OUT.png] [--help] [--version] "
    "FILE\n"
    "       cubearena-replay --list DIR (or --summary DIR)\n",
    "Runs a match journal that cubearena-server --record wrote again with the game's own\n"
    "code and checks every tick against what the server sent.\n"
    "\n"
    "options:\n"
    "  --summary        the joins, departures and soaks, and the final scores\n"
    "  --at TICK        every player's state after that tick (ticks count from 0)\n"
    "  --render OUT     a picture of the match (PNG): trails, soaks, a legend\n"
    "  --list           with a directory of match journals (or --summary with one): a\n"
    "                   line per journal in it, its start, length, players and final\n"
    "                   scores, each replayed\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n"
    "\n"
    "A journal without its closing block (the server was killed, or its disk failed) is\n"
    "replayed up to its last whole block, and the last line says so.\n"
    "\n"
    "exit status: 0 when the replay matches (a journal without its closing block too), 1\n"
    "when it differs or the journal cannot be read, 2 for a bad command line.\n"};

struct ReplayOptions {
    std::string journal;
    bool summary = false;
    bool list = false;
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

Result<Parsed<ReplayOptions>> parseOptions(int argc, char** argv) {
    Parsed<ReplayOptions> made;
    ReplayOptions& options = made.options;
    CLI::App app;
    configureApp(app, kReplayLine);
    std::string at;
    app.add_option("FILE", options.journal)->required();
    app.add_flag("--summary", options.summary);
    app.add_flag("--list", options.list);
    app.add_option("--at", at);
    app.add_option("--render", options.render);
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<ReplayOptions>(parsed, kReplayLine);
    uint64_t tick = 0;
    if (app.count("--at") > 0) {
        if (!parseTick(at, tick)) {
            return usageFault(kReplayLine, "--at takes a tick number, not \"" + at + "\"");
        }
        options.at = tick;
    }
    if (app.count("--render") > 0 && options.render.empty()) {
        return usageFault(kReplayLine, "--render takes a file name, not \"\"");
    }
    return made;
}

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

// A server killed, or one whose disk failed, leaves a journal that replays up to its last
// whole block; the status is still 0 when all of that matches.
const char* const kUnfinishedNote =
    "; the recording ends without its closing block (the server did not stop cleanly)";

int fail(const ReplayOptions& options, const std::string& line) {
    std::fprintf(stderr, "cubearena-replay: %s: %s\n", options.journal.c_str(), line.c_str());
    return 1;
}

}  // namespace

// A journal read and replayed to its end, or to the fault that stopped it.
struct Replayed {
    std::vector<uint8_t> bytes;
    Replay replay;
    MatchRecord record;
    std::vector<std::string> state;  // --at's lines
    int64_t lastClockMs = 0;
    std::string failure;  // why it could not be read or replayed; "" when it could
};

void replayJournal(const std::string& path, std::optional<uint64_t> at, Replayed& out) {
    Result<std::vector<uint8_t>> read = readJournalFile(path);
    if (!read) {
        out.failure = read.fault->reason;
        return;
    }
    out.bytes = std::move(read.value);
    Replay& replay = out.replay;
    if (!replay.open(out.bytes)) {
        out.failure = replay.fault;
        return;
    }
    while (replay.step()) {
        out.record.observe(replay);
        out.lastClockMs = replay.entry.clockMs;
        if (at && replay.entry.step == JournalStep::tick && replay.ticks == *at + 1) {
            out.state = stateLines(*replay.game, *at, replay.entry.clockMs, out.record);
        }
    }
    if (!replay.differs && !replay.matched()) out.failure = replay.fault;
}

// DIR --list or --summary: one line per journal in it, in the order of their names (a
// server's names sort by their start); 1 when any of them does not replay.
int listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".journal") && entry.is_regular_file(error)) names.push_back(name);
    }
    if (error) {
        std::fprintf(stderr, "cubearena-replay: cannot read %s: %s\n", dir.c_str(),
                     error.message().c_str());
        return 1;
    }
    std::sort(names.begin(), names.end());
    int status = 0;
    for (const std::string& name : names) {
        Replayed one;
        replayJournal(dir + "/" + name, std::nullopt, one);
        std::string line = name + ": ";
        if (one.replay.differs) {
            line += one.replay.fault;
        } else if (!one.failure.empty()) {
            line += one.failure;
        } else {
            line += listLine(one.replay.reader.header, one.replay.ticks, one.lastClockMs, one.record);
            if (one.replay.reader.unfinished) line += "; unfinished";
        }
        status = one.replay.differs || !one.failure.empty() ? 1 : status;
        print(line);
    }
    if (names.empty()) print("no journals in " + dir);
    return status;
}

int main(int argc, char** argv) {
    const Result<Parsed<ReplayOptions>> parsed = parseOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const ReplayOptions& options = parsed.value.options;
    std::error_code notADirectory;
    if (std::filesystem::is_directory(options.journal, notADirectory)) {
        if (options.summary || options.list) return listDirectory(options.journal);
        return fail(options, "cannot read " + options.journal +
                                 ": it is a directory (--list lists the journals in it)");
    }
    if (options.list) return fail(options, "--list takes a directory");

    Replayed replayed;
    replayJournal(options.journal, options.at, replayed);
    Replay& replay = replayed.replay;
    const MatchRecord& record = replayed.record;
    const std::vector<std::string>& state = replayed.state;
    if (replay.differs) {
        print(replay.fault);
        return 1;
    }
    if (!replayed.failure.empty()) return fail(options, replayed.failure);
    if (options.at && state.empty()) {
        return fail(options, "no tick " + std::to_string(*options.at) + ": the journal holds " +
                                 std::to_string(replay.ticks) + " ticks");
    }

    for (const std::string& line : state) print(line);
    if (options.summary) {
        for (const std::string& line : summaryLines(replay.reader.header, record)) print(line);
    }
    if (!options.render.empty()) {
        const Result<> drawn = renderMatch(replay.game->mapMan, record, options.journal, options.render);
        releaseDrawingCaches();
        if (!drawn) return fail(options, drawn.fault->reason);
    }
    if (replay.reader.end == JournalEnd::overflowed) {
        print("the journal stopped early: the server's disk fell behind after " +
              std::to_string(replay.ticks) + " ticks");
    }
    std::string line = matchLine(replay.ticks, record);
    if (replay.reader.unfinished) line += kUnfinishedNote;
    print(line);
    return 0;
}
