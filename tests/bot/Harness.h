#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bot/Fleet.h"
#include "game/Game.h"
#include "game/Wire.h"
#include "support/Levels.h"

// Runs a fleet against the real game on the shipped level on a simulated clock: the
// fleet steps every millisecond, the game ticks every 16.667 ms, datagrams cross without
// delay and each is answered with its receipt at once, as the server's receive thread
// does. Bot n sends from 127.0.0.1 port kBotPort + n. The link between the bots and the
// game can lose chosen datagrams, or all of them for a while.
struct Harness {
    static constexpr uint16_t kBotPort = 50000;
    static constexpr uint16_t kOtherPort = 60000;  // players that no bot controls

    struct Arrival {
        bot::Micros at;
        int bot;
        std::string bytes;
    };
    struct ToBot {
        int bot;
        std::string bytes;
    };

    std::unique_ptr<Game> game = std::make_unique<Game>(7);
    bot::Fleet fleet;
    bot::Micros now = 0;
    bot::Micros nextTick = 0;
    std::vector<std::string> lines;
    bool interrupt = false;
    bool answering = true;  // false: the server stops (no tick, nothing received or sent)
    bool linkUp = true;     // false: a partition; the game ticks on, every datagram is lost
    // Datagrams the link loses: from a bot before the server sees it, or to a bot.
    std::function<bool(int bot, const std::string& bytes)> lostFromBot;
    std::function<bool(int bot, const std::string& bytes)> lostToBot;
    int joinRow = -1;  // the spawn row of the next bot that joins; -1 draws one
    std::vector<GenericMessage> inbound;
    std::vector<ToBot> outbound;
    std::vector<Arrival> received;
    std::vector<Client> others;  // players added by the test, kept alive by the harness
    UpdateMessage lastWorld;     // the world state of the last tick, as it went out

    explicit Harness(const bot::Options& options) : fleet(options, 7) {
        EXPECT_TRUE(levelLoads(game->mapMan, shippedLevelText()));
    }

    static bot::Options options(int bots, bot::Mode mode) {
        bot::Options o;
        o.host = "127.0.0.1";
        o.port = 12345;
        o.bots = bots;
        o.mode = mode;
        return o;
    }

    static Client botClient(int bot) { return clientAt(INADDR_LOOPBACK, uint16_t(kBotPort + bot)); }


    // The game's next joiner spawns at `row`: a spawn seed whose first draw is that row.
    void nextSpawnAt(int row) {
        for (uint64_t seed = 0;; ++seed) {
            SpawnDraws draws(seed);
            SpawnDraws player(draws.next());
            if (player.nextRow() == row) {
                game->spawns = SpawnDraws(seed);
                return;
            }
        }
    }

    // A player no bot controls joins at `row` at once.
    Player& addPlayer(const char* name, int row) {
        others.push_back(clientAt(INADDR_LOOPBACK, uint16_t(kOtherPort + others.size())));
        nextSpawnAt(row);
        const wire::Datagram join = wire::joinRequest(name);
        const std::vector<GenericMessage> one = {wire::received(others.back(), join)};
        tick(one);
        return game->players.back();
    }

    Player* playerOf(int bot) { return findAt(botClient(bot)); }
    Player* find(char id) { return game->playerByID(id); }
    // The slot of the bot's player in the last world state, or nullptr.
    const PlayerUpdate* lastSeen(char id) const {
        for (const PlayerUpdate& u : lastWorld.updates) {
            if (u.id == id && id != 0) return &u;
        }
        return nullptr;
    }

    void take(const bot::Output& out) {
        lines.insert(lines.end(), out.lines.begin(), out.lines.end());
        lines.insert(lines.end(), out.errors.begin(), out.errors.end());
        if (!answering || !linkUp) return;
        static const GenericMessage receipt = wire::receipt();
        static const std::string receiptBytes(reinterpret_cast<const char*>(&receipt), sizeof(receipt));
        for (const bot::Outgoing& o : out.sends) {
            std::string bytes(o.datagram.bytes, size_t(o.datagram.size));
            if (lostFromBot && lostFromBot(o.bot, bytes)) continue;
            received.push_back({now, o.bot, std::move(bytes)});
            toBot(o.bot, receiptBytes);
            inbound.push_back(wire::received(botClient(o.bot), o.datagram));
            if (joinRow >= 0 && wire::decode(inbound.back()).event == wire::Event::join) {
                nextSpawnAt(joinRow);
            }
        }
    }

    // One tick of the game on these datagrams; what it sends to bots waits for delivery.
    void tick(const std::vector<GenericMessage>& datagrams) {
        deliver(game->tick(now / bot::kMillisecond, datagrams));
    }
    // What the game sent to bots waits for delivery, unless the link loses it.
    void deliver(const Outbox& sent) {
        for (const Outgoing& o : sent.datagrams) {
            const wire::FromServer in = wire::decodeFromServer(o.datagram.bytes, o.datagram.size);
            if (in.kind == wire::Reply::Update) lastWorld = in.update;
            const int port = ntohs(o.to.addr.sin_port);
            if (port >= kBotPort && port < kOtherPort) {
                toBot(port - kBotPort, std::string(o.datagram.bytes, size_t(o.datagram.size)));
            }
        }
    }
    void toBot(int bot, std::string bytes) {
        if (!linkUp || (lostToBot && lostToBot(bot, bytes))) return;
        outbound.push_back({bot, std::move(bytes)});
    }
    void tick() {
        std::vector<GenericMessage> batch;
        batch.swap(inbound);
        // The players the test added are clients that keep their connection alive.
        for (const Client& other : others) {
            if (Player* p = findAt(other)) {
                const wire::Datagram alive = wire::keepAlive(p->id);
                batch.push_back(wire::received(other, alive));
            }
        }
        tick(batch);
    }

    void start() {
        bot::Output out;
        fleet.start(now, out);
        take(out);
    }

    // Advances the clock until `until` or the fleet ends.
    void runUntil(bot::Micros until) {
        while (now < until && !fleet.finished) {
            now += bot::kMillisecond;
            bot::Output out;
            if (now >= nextTick) {
                if (answering) tick();
                nextTick += 16667;
            }
            std::vector<ToBot> batch;
            batch.swap(outbound);
            for (const ToBot& t : batch) {
                fleet.receive(t.bot, t.bytes.data(), static_cast<int>(t.bytes.size()), now, out);
            }
            fleet.step(now, interrupt, out);
            take(out);
        }
    }
    void runFor(bot::Micros span) { runUntil(now + span); }

    // Arrivals from that bot whose bytes start with prefix.
    std::vector<Arrival> arrivals(int bot, const std::string& prefix) const {
        std::vector<Arrival> found;
        for (const Arrival& a : received) {
            if (a.bot == bot && a.bytes.compare(0, prefix.size(), prefix) == 0) found.push_back(a);
        }
        return found;
    }

    int count(const std::string& part) const {
        int n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }

private:
    Player* findAt(const Client& c) {
        for (Player& p : game->players) {
            if (samePeer(p.client, c)) return &p;
        }
        return nullptr;
    }
};
