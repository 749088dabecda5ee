// The game tick on the shipped arena, and the dispatch of a burst of datagrams.
// A tick has 16667 us; the figures show how little of it the game takes.

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Server.h"
#include "world/FileLoader.h"

namespace {

// A port on 127.0.0.1 of a socket the benchmark holds and never reads: every send to it
// is a real send, and nothing else on the machine receives them.
uint16_t sinkPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t length = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);  // the socket stays open for the whole run
}

// A server on the shipped arena whose players are sinks on 127.0.0.1.
std::unique_ptr<Server> arenaServer(int players) {
    auto server = std::make_unique<Server>();
    server->socketInfo.init(0);
    server->mapMan.init(fileStringContents(CUBEARENA_SOURCE_DIR "/Resources/mapdata"));
    seedSpawnGenerator(3);
    for (int i = 0; i < players; ++i) {
        GenericMessage join;
        std::snprintf(join.data, sizeof(join.data), "jbot%d", i);
        join.client = clientAt(INADDR_LOOPBACK, sinkPort());
        server->playerJoin(&join, 0.0f);
    }
    return server;
}

// Four players walking diagonally and holding the shoot key; they turn a little each
// tick so their shots sweep the arena and now and then soak someone.
void BM_TickFourPlayersWalkingAndShooting(benchmark::State& state) {
    auto server = arenaServer(4);
    for (Player& p : server->players) {
        p.setKey(KEY_FORWARD, true);
        p.setKey(KEY_STRAFE_PLUS, true);
        p.setKey(KEY_SHOOT, true);
    }
    int64_t now = 0;
    for (auto _ : state) {
        for (Player& p : server->players) {
            p.connectedMessageReceived(static_cast<float>(now));
            if (p.alive()) {
                p.rotateView(7, 0);
                p.setKey(KEY_FORWARD, true);
                p.setKey(KEY_STRAFE_PLUS, true);
                p.setKey(KEY_SHOOT, true);
            }
        }
        server->update(now);
        now += 16;
    }
}
BENCHMARK(BM_TickFourPlayersWalkingAndShooting)->Unit(benchmark::kMicrosecond);

// 1000 datagrams as a busy game sends them: mostly mouse and key events, some chat and
// keep-alives from the four players, and junk from strangers.
void BM_DispatchBurstOf1000(benchmark::State& state) {
    auto server = arenaServer(4);
    std::vector<GenericMessage> burst(1000);
    for (size_t i = 0; i < burst.size(); ++i) {
        GenericMessage& m = burst[i];
        const Player& from = server->players[i % 4];
        m.client = from.client;
        m.data[1] = from.id;
        switch (i % 10) {
            case 0: case 1: case 2: case 3: m.data[0] = 'm'; m.data[4] = 3; m.data[8] = static_cast<char>(i % 2 ? 1 : -1); break;
            case 4: case 5: case 6: m.data[0] = 'k'; m.data[2] = static_cast<char>(i % 6); m.data[3] = static_cast<char>(i % 2); break;
            case 7: m.data[0] = 't'; std::strcpy(m.data + 2, "hello"); break;
            case 8: m.data[0] = 'x'; break;
            default: m.data[0] = '?'; m.client.addr.sin_port = htons(50000); break;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const GenericMessage& m : burst) server->inMessages.push_back(m);
        state.ResumeTiming();
        server->readMessages(0.0f);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(burst.size()));
}
BENCHMARK(BM_DispatchBurstOf1000)->Unit(benchmark::kMicrosecond);

}  // namespace
