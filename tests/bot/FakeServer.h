#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bot/Bot.h"
#include "bot/BotWire.h"
#include "core/Messages.h"
#include "player/Player.h"

// A stand-in for the server in unit tests: the dispatcher's rules on real Player
// records, with the bot's index as the peer address. Players do not walk (there is no
// level); views, keys, deaths, scores and chat follow the server.
struct FakeServer {
    struct Seat {
        Player player;
        int owner;  // bot index, or -1 for a player that no bot controls
    };
    struct ToBot {
        int bot;
        std::string bytes;
    };

    std::vector<Seat> seats;
    std::vector<std::pair<int, bot::Datagram>> inbound;
    std::vector<ToBot> outbound;
    struct Arrival {
        bot::Micros at;
        int bot;
        std::string bytes;
    };
    std::vector<Arrival> received;
    bool answering = true;
    int joinRow = -1;  // spawn row for joining bots; -1 draws one

    char freeId() const {
        char id = '1';
        while (find(id) != nullptr) ++id;
        return id;
    }
    Seat* ownedBy(int bot) {
        for (Seat& s : seats) {
            if (s.owner == bot) return &s;
        }
        return nullptr;
    }
    Seat* find(char id) {
        for (Seat& s : seats) {
            if (s.player.id == id) return &s;
        }
        return nullptr;
    }
    const Seat* find(char id) const { return const_cast<FakeServer*>(this)->find(id); }

    Player& addPlayer(const char* name, int row, float nowMs, int owner = -1) {
        Player p(freeId(), name, nowMs);
        p.spawnAt(row);
        seats.push_back({p, owner});
        return seats.back().player;
    }

    // Datagrams from the bots arrive; each is answered with its receipt at once.
    void arrive(const bot::Output& out, bot::Micros now) {
        if (!answering) return;
        for (const bot::Outgoing& o : out.sends) {
            received.push_back(
                {now, o.bot, std::string(o.datagram.bytes, static_cast<size_t>(o.datagram.size))});
            GenericMessage receipt;
            receipt.data[0] = 'j';
            sendTo(o.bot, &receipt, sizeof(receipt));
            inbound.emplace_back(o.bot, o.datagram);
        }
    }

    void sendTo(int bot, const void* bytes, size_t size) {
        outbound.push_back({bot, std::string(static_cast<const char*>(bytes), size)});
    }
    void broadcast(const void* bytes, size_t size) {
        for (const Seat& s : seats) {
            if (s.owner >= 0) sendTo(s.owner, bytes, size);
        }
    }
    void announce(const std::string& text) {
        TalkMessage t;
        t.speaker = 's';
        std::strncpy(t.text, text.c_str(), kTalkTextSize - 1);
        broadcast(&t, sizeof(t));
    }

    // A dispatch and a world-state message, as one tick of the server.
    void tick(float nowMs) {
        if (!answering) return;
        std::vector<std::pair<int, bot::Datagram>> batch;
        batch.swap(inbound);
        for (const auto& [from, d] : batch) dispatch(from, d);
        // Only the dead are advanced: their respawn needs no level.
        for (Seat& s : seats) {
            if (!s.player.alive()) s.player.update(nowMs);
        }
        UpdateMessage world;
        int slot = 0;
        for (Seat& s : seats) world.updates[slot++] = s.player.getPlayerUpdate();
        broadcast(&world, sizeof(world));
    }

    void dispatch(int from, const bot::Datagram& d) {
        const char* b = d.bytes;
        if (b[0] == 'j') {
            if (seats.size() >= 4) {
                sendTo(from, "f", 1);
                return;
            }
            const char id = freeId();
            seats.push_back({Player(id, b + 1, 0.0f), from});
            if (joinRow >= 0) seats.back().player.spawnAt(joinRow);
            const char assigned[2] = {'s', id};
            sendTo(from, assigned, 2);
            announce(std::string(seats.back().player.getName()) + " joined");
            return;
        }
        Seat* s = find(b[1]);
        if (s == nullptr || s->owner != from) return;
        Player& p = s->player;
        switch (b[0]) {
            case 'k':
                if (p.alive()) p.setKey(static_cast<signed char>(b[2]), b[3] != 0);
                break;
            case 'm': {
                int32_t dx, dy;
                std::memcpy(&dx, b + 4, 4);
                std::memcpy(&dy, b + 8, 4);
                if (p.alive()) p.rotateView(dx, dy);
                break;
            }
            case 't':
                broadcast(b, 32);
                break;
            case 'd': {
                const std::string text = std::string(p.getName()) + " disconnected";
                for (size_t i = 0; i < seats.size(); ++i) {
                    if (&seats[i] == s) {
                        seats.erase(seats.begin() + static_cast<long>(i));
                        break;
                    }
                }
                announce(text);
                break;
            }
            default:
                break;
        }
    }

    // Hands every datagram for the bots to deliver(bot, bytes, size).
    template <class Deliver>
    void flush(Deliver deliver) {
        std::vector<ToBot> batch;
        batch.swap(outbound);
        for (const ToBot& t : batch)
            deliver(t.bot, t.bytes.data(), static_cast<int>(t.bytes.size()));
    }

    // Arrivals from that bot whose bytes start with prefix.
    std::vector<Arrival> arrivals(int bot, const std::string& prefix) const {
        std::vector<Arrival> found;
        for (const Arrival& a : received) {
            if (a.bot == bot && a.bytes.compare(0, prefix.size(), prefix) == 0) found.push_back(a);
        }
        return found;
    }
};
