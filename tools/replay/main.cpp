// cubearena-replay FILE [--summary] [--at TICK] [--render OUT.png]: runs a match journal
// again with the game's code and checks every step against what the server sent.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "replay/MatchPicture.h"
#include "replay/MatchRecord.h"
#include "replay/MatchText.h"
#include "replay/Replay.h"

namespace {

constexpr const char* kUsage =
    "usage: cubearena-replay FILE [--summary] [--at TICK] [--render OUT.png]\n";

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

// "" when the command line is good, else what is wrong with it.
std::string parseOptions(int argc, char** argv, ReplayOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--summary") {
            options.summary = true;
        } else if (arg == "--at" || arg == "--render") {
            if (i + 1 == argc) return arg + " needs a value";
            const std::string value = argv[++i];
            uint64_t tick = 0;
            if (arg == "--render") {
                options.render = value;
            } else if (parseTick(value, tick)) {
                options.at = tick;
            } else {
                return "--at needs a tick number, not " + value;
            }
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            return "unknown option " + arg;
        } else if (options.journal.empty()) {
            options.journal = arg;
        } else {
            return "one journal at a time";
        }
    }
    if (options.journal.empty()) return "which journal?";
    return {};
}

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

int fail(const ReplayOptions& options, const std::string& line) {
    std::fprintf(stderr, "cubearena-replay: %s: %s\n", options.journal.c_str(), line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ReplayOptions options;
    const std::string usage = parseOptions(argc, argv, options);
    if (!usage.empty()) {
        std::fprintf(stderr, "cubearena-replay: %s\n%s", usage.c_str(), kUsage);
        return 2;
    }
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
