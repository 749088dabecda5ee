// The game tick on the shipped arena, and the dispatch of a burst of datagrams. The game
// only computes: what it would send is its outbox, and no socket is involved.
// A tick has 16667 us; the figures show how little of it the game takes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchLevel.h"
#include "game/Game.h"
#include "game/Wire.h"
#include "world/FileLoader.h"

namespace {

GenericMessage fromPort(uint16_t port, const wire::Datagram& d) {
    return wire::received(clientAt(INADDR_LOOPBACK, port), d);
}

constexpr uint16_t kFirstPort = 40001;

// A game on the shipped arena with players at 127.0.0.1 ports from kFirstPort.
std::unique_ptr<Game> arenaGame(int players) {
    auto game = std::make_unique<Game>(3);
    orExit(game->mapMan.init(shippedLevelText()));
    std::vector<GenericMessage> joins;
    for (int i = 0; i < players; ++i) {
        joins.push_back(fromPort(static_cast<uint16_t>(kFirstPort + i),
                                 wire::joinRequest("bot" + std::to_string(i))));
    }
    game->tick(0, joins);
    return game;
}

// Four players walking diagonally and holding the shoot key; they turn a little each
// tick so their shots sweep the arena and now and then soak someone.
void BM_TickFourPlayersWalkingAndShooting(benchmark::State& state) {
    auto game = arenaGame(4);
    const std::vector<GenericMessage> none;
    int64_t now = 0;
    size_t sent = 0;
    for (auto _ : state) {
        for (Player& p : game->players) {
            p.connectedMessageReceived(static_cast<float>(now));
            if (p.alive()) {
                p.rotateView(7, 0);
                p.setKey(KEY_FORWARD, true);
                p.setKey(KEY_STRAFE_PLUS, true);
                p.setKey(KEY_SHOOT, true);
            }
        }
        sent += game->tick(now, none).datagrams.size();
        now += 16;
    }
    state.counters["datagrams/tick"] =
        benchmark::Counter(static_cast<double>(sent) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TickFourPlayersWalkingAndShooting)->Unit(benchmark::kMicrosecond);

// 1000 datagrams as a busy game sends them: mostly mouse and key events, some chat and
// keep-alives from the four players, and junk from strangers.
void BM_DispatchBurstOf1000(benchmark::State& state) {
    auto game = arenaGame(4);
    std::vector<GenericMessage> burst;
    for (int i = 0; i < 1000; ++i) {
        const Player& from = game->players[static_cast<size_t>(i % 4)];
        const auto port = static_cast<uint16_t>(ntohs(from.client.addr.sin_port));
        switch (i % 10) {
            case 0: case 1: case 2: case 3:
                burst.push_back(fromPort(port, wire::mouseEvent(from.id, 3, i % 2 ? 1 : -1)));
                break;
            case 4: case 5: case 6:
                burst.push_back(fromPort(port, wire::keyEvent(from.id, i % 6, i % 2 != 0)));
                break;
            case 7: burst.push_back(fromPort(port, wire::talk(from.id, "hello"))); break;
            case 8: burst.push_back(fromPort(port, wire::keepAlive(from.id))); break;
            default: burst.push_back(fromPort(50000, wire::keepAlive(from.id))); break;
        }
    }
    for (auto _ : state) {
        game->outbox.clear();
        game->readMessages(burst, 0.0f);
        benchmark::DoNotOptimize(game->outbox.datagrams.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(burst.size()));
}
BENCHMARK(BM_DispatchBurstOf1000)->Unit(benchmark::kMicrosecond);

}  // namespace
