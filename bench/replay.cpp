// Replaying a journal: a match of four players on the shipped arena, played in memory with
// input as busy as a bot's (a mouse turn from every player every tick, keys now and then,
// the shoot key held), recorded as the server records it, then run again and checked
// step by step. Prints the replay's ticks per second, how many times real time (60 ticks
// a second) that is, and the journal's bytes per player-minute.
// With CUBEARENA_REPLAY_JOURNAL=FILE it also replays that journal (one the server
// recorded, say), without the cost of reading the file. And what recording adds to the
// server's tick: the same busy tick alone, and with its digest and its record handed to
// a journal writer (interleave the two: --benchmark_enable_random_interleaving=true).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchLevel.h"
#include "game/Game.h"
#include "operator/Version.h"
#include "game/Journal.h"
#include "shell/JournalFile.h"
#include "shell/JournalWriter.h"
#include "game/Recording.h"
#include "game/Wire.h"
#include "replay/Replay.h"
#include "world/FileLoader.h"

namespace {

constexpr int kPlayers = 4;
constexpr int kTicks = 3600;  // one minute of play
constexpr int64_t kTickMs = 17;

struct RecordedMatch {
    std::vector<uint8_t> journal;
    size_t headerBytes = 0;
};

JournalHeader arenaHeader() {
    JournalHeader header;
    header.programVersion = programVersion();
    header.levelText = shippedLevelText();
    header.spawnSeed = 3;
    header.floodSeed = 4;
    return header;
}

// Tick t's datagrams: the joins first, then a mouse turn from everyone and now and then
// the shoot key and the forward key.
void busyInput(int t, JournalEntry& entry) {
    entry.clockMs = 1000 + t * kTickMs;
    entry.datagrams.clear();
    for (int p = 0; p < kPlayers; ++p) {
        const Client from = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(40001 + p));
        const char id = static_cast<char>('1' + p);
        if (t == 0) {
            entry.datagrams.push_back(
                wire::received(from, wire::joinRequest("bot" + std::to_string(p))));
            continue;
        }
        entry.datagrams.push_back(
            wire::received(from, wire::mouseEvent(id, 3 + p, (t / 60) % 2 ? 1 : -1)));
        if ((t + p * 7) % 30 == 0) {
            entry.datagrams.push_back(wire::received(from, wire::keyEvent(id, KEY_SHOOT, true)));
            entry.datagrams.push_back(
                wire::received(from, wire::keyEvent(id, KEY_FORWARD, (t / 30) % 3 != 0)));
        }
    }
}

RecordedMatch recordMatch() {
    const JournalHeader header = arenaHeader();
    Game game(header.spawnSeed, header.floodSeed);
    orExit(game.mapMan.init(header.levelText));
    std::vector<JournalEntry> entries;
    for (int t = 0; t < kTicks; ++t) {
        JournalEntry entry;
        busyInput(t, entry);
        entry.sent = digestOf(game.tick(entry.clockMs, entry.datagrams));
        entries.push_back(std::move(entry));
    }
    RecordedMatch match;
    match.journal = encodeJournal(header, entries);
    std::vector<uint8_t> headerOnly;
    appendJournalPreamble(header, headerOnly);
    match.headerBytes = headerOnly.size();
    return match;
}

// Every step of the journal, as often as the benchmark asks, with the figures it prints.
void replayOften(benchmark::State& state, const std::vector<uint8_t>& journal) {
    uint64_t ticks = 0;
    bool matched = true;
    for (auto _ : state) {
        Replay replay;
        replay.open(journal);
        while (replay.step()) {
        }
        matched = matched && replay.matched();
        ticks += replay.ticks;
    }
    if (!matched) state.SkipWithError("the replay did not match");
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(ticks) / 60.0, benchmark::Counter::kIsRate);
}

void BM_ReplayFourPlayerMinute(benchmark::State& state) {
    const RecordedMatch match = recordMatch();
    replayOften(state, match.journal);
    const double playerMinutes = kPlayers * (kTicks / 3600.0);
    state.counters["journal B/player-min"] =
        static_cast<double>(match.journal.size() - match.headerBytes) / playerMinutes;
    state.counters["level text B"] = static_cast<double>(match.headerBytes);
}
BENCHMARK(BM_ReplayFourPlayerMinute)->Unit(benchmark::kMillisecond);

void BM_ReplayJournalFile(benchmark::State& state) {
    const char* path = std::getenv("CUBEARENA_REPLAY_JOURNAL");
    const Result<std::vector<uint8_t>> journal =
        path != nullptr ? readJournalFile(path)
                        : Result<std::vector<uint8_t>>(Fault{{}, "CUBEARENA_REPLAY_JOURNAL is not set"});
    if (!journal) {
        state.SkipWithError(journal.fault->reason.c_str());
        for (auto _ : state) {
        }
        return;
    }
    replayOften(state, journal.value);
}
BENCHMARK(BM_ReplayJournalFile)->Unit(benchmark::kMillisecond);

// The busy minute's ticks over and over (a new game each minute), alone (0) or recorded
// as the server's shell records them (1), to a journal in /tmp.
void BM_BusyTick(benchmark::State& state) {
    const bool recorded = state.range(0) != 0;
    const JournalHeader header = arenaHeader();
    const std::string path = "/tmp/cubearena-bench-" + std::to_string(::getpid()) + ".journal";
    JournalWriter journal;
    const Result<> opened = recorded ? journal.open(path, header) : Result<>();
    if (!opened) {
        state.SkipWithError(opened.fault->reason.c_str());
        for (auto _ : state) {
        }
        return;
    }
    std::vector<JournalEntry> minute(kTicks);
    for (int t = 0; t < kTicks; ++t) busyInput(t, minute[static_cast<size_t>(t)]);
    auto game = std::make_unique<Game>(header.spawnSeed, header.floodSeed);
    orExit(game->mapMan.init(header.levelText));
    size_t t = 0;
    for (auto _ : state) {
        const JournalEntry& input = minute[t];
        const Outbox& outbox = game->tick(input.clockMs, input.datagrams);
        if (recorded) journal.recordTick(input.clockMs, input.datagrams, {}, digestOf(outbox));
        benchmark::DoNotOptimize(outbox.datagrams.data());
        if (++t == minute.size()) {
            state.PauseTiming();
            t = 0;
            game = std::make_unique<Game>(header.spawnSeed, header.floodSeed);
            orExit(game->mapMan.init(header.levelText));
            state.ResumeTiming();
        }
    }
    if (recorded && !journal.recording()) state.SkipWithError("the journal stopped");
    journal.close();
    ::unlink(path.c_str());
}
BENCHMARK(BM_BusyTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
