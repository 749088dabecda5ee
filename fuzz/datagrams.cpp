// Datagrams from several source addresses into a server with four players joined,
// interleaved with ticks at advancing clock readings, as the receive thread and the
// main loop would feed it. After every tick the player table must still make sense.
//
// Input: records. A byte below kTickRecord is a datagram from source (byte % kSources):
// a length byte follows (below kLongLength: that many bytes; from it up: an oversized
// datagram of 512 + (length - kLongLength) * 16 bytes, cut to 512 as the receive path
// cuts it), then the datagram's bytes, zero where the input runs out. A byte from
// kTickRecord up is a tick: the next byte times kTickStepMs is added to the clock first.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "game/Game.h"
#include "shell/InboundQueue.h"
#include "core/Messages.h"
#include "game/Wire.h"
#include "player/Player.h"
#include "world/FileLoader.h"

namespace {

constexpr int kSources = 8;
constexpr int kJoinedSources = 4;  // sources 0 to 3 hold the players at the start
constexpr uint8_t kTickRecord = 0xE0;
constexpr uint8_t kLongLength = 0xC0;
constexpr int64_t kTickStepMs = 25;  // up to 6375 ms a tick: past the 5000 ms timeout
constexpr int64_t kStartMs = 100000;
constexpr float kSizeSlack = 1.0e-3f;

// The game behind the inbound queue, as the server runs them, without a socket: what the
// game would send stays in its outbox.
struct Harness {
    std::unique_ptr<Game> game;
    std::unique_ptr<InboundQueue> queue;
    std::string level;
    Client sources[kSources];

    Harness() {
        level = fileStringContents(std::string(CUBEARENA_SOURCE_DIR) + "/Resources/mapdata").value;
        // Five ports on 127.0.0.1, one of them again on 127.0.0.2, and two addresses no
        // send could reach: the game treats them all alike.
        for (int i = 0; i < 5; ++i) sources[i] = clientAt(INADDR_LOOPBACK, uint16_t(40001 + i));
        sources[5] = clientAt(0x7F000002, 40001);
        sources[6] = clientAt(INADDR_LOOPBACK, 0);
        sources[7] = clientAt(INADDR_BROADCAST, 9);
    }

    // Every input starts from the same game: four players, joined in order.
    void reset() {
        if (!game) {
            game = std::make_unique<Game>(7);
            FUZZ_CHECK(game->mapMan.init(level).ok());
            queue = std::make_unique<InboundQueue>();
        }
        game->players.clear();
        game->spawns = SpawnDraws(7);
        game->fullNoticeLimit = FloodLimit(floodlimits::kFullNoticesPerAddress,
                                           floodlimits::kFullNoticesTotal);
        game->refusalLineLimit = FloodLimit(floodlimits::kRefusalLinesPerAddress,
                                            floodlimits::kRefusalLinesTotal);
        game->joinLimit = FloodLimit(floodlimits::kJoinsPerAddress, floodlimits::kJoinsTotal);
        game->announcementLimit =
            FloodLimit(floodlimits::kAnnouncementsPerAddress, floodlimits::kAnnouncementsTotal);
        game->joinUnannounced = {};
        queue->take();
        for (int i = 0; i < kJoinedSources; ++i) {
            queue->push(wire::received(sources[i], wire::joinRequest("player" + std::to_string(i + 1))));
        }
        tickOnce(kStartMs);
        FUZZ_CHECK(game->players.size() == kMaxPlayers);
    }

    void tickOnce(int64_t nowMs) {
        const Outbox& out = game->tick(nowMs, queue->take());
        // Nothing the game sends is larger than its record, or goes to no one.
        for (const Outgoing& o : out.datagrams) {
            FUZZ_CHECK(o.datagram.size > 0 && o.datagram.size <= wire::kUpdateSize);
        }
    }
};

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool near(float a, float b, float slack) { return std::fabs(a - b) <= slack * (1.0f + std::fabs(b)); }

void checkPlayers(const Harness& h) {
    const Game& game = *h.game;
    FUZZ_CHECK(game.players.size() <= kMaxPlayers);
    for (size_t i = 0; i < game.players.size(); ++i) {
        const Player& p = game.players[i];
        FUZZ_CHECK(p.id >= '1' && p.id <= '4');
        FUZZ_CHECK(p.playerUpdate.id == p.id);
        for (size_t j = 0; j < i; ++j) FUZZ_CHECK(game.players[j].id != p.id);
        FUZZ_CHECK(p.playerUpdate.name[sizeof(p.playerUpdate.name) - 1] == '\0');
        FUZZ_CHECK(p.mapMan == &game.mapMan);

        // Nothing a client sends makes the simulation leave the numbers.
        FUZZ_CHECK(finite(p.position));
        FUZZ_CHECK(finite(p.direction));
        FUZZ_CHECK(std::isfinite(p.rotation.x) && std::isfinite(p.rotation.y) &&
                   std::isfinite(p.rotation.z) && std::isfinite(p.rotation.w));

        // The body goes where the player goes.
        const Box& body = p.body;
        FUZZ_CHECK(near(body.center.x, p.position.x, kSizeSlack) &&
                   near(body.center.y, p.position.y, kSizeSlack) &&
                   near(body.center.z, p.position.z, kSizeSlack));
        const vec3 size = body.max - body.min;
        FUZZ_CHECK(near(size.x, kBodySize.x, kSizeSlack) && near(size.y, kBodySize.y, kSizeSlack) &&
                   near(size.z, kBodySize.z, kSizeSlack));

        // A player is someone who asked to join from one of the sources.
        bool known = false;
        for (const Client& source : h.sources) known = known || samePeer(source, p.client);
        FUZZ_CHECK(known);
    }
}

void tick(Harness& h, int64_t nowMs) {
    h.tickOnce(nowMs);
    FUZZ_CHECK(h.queue->waiting() == 0);
    checkPlayers(h);
}

int runDatagrams(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness();  // lives for the whole run, as the server does
    Harness& h = *harness;
    h.reset();
    checkPlayers(h);

    FuzzBytes input{data, size};
    int64_t now = kStartMs;
    while (!input.empty()) {
        const uint8_t record = input.take<uint8_t>();
        if (record >= kTickRecord) {
            now += input.take<uint8_t>() * kTickStepMs;
            tick(h, now);
            continue;
        }
        const uint8_t lengthByte = input.take<uint8_t>();
        const size_t length = lengthByte < kLongLength
                                  ? lengthByte
                                  : 512 + size_t{static_cast<uint8_t>(lengthByte - kLongLength)} * 16;
        GenericMessage message;
        char scrap[16];
        const size_t kept = length < sizeof(message.data) ? length : sizeof(message.data);
        input.take(message.data, kept);
        for (size_t left = length - kept; left > 0;) {
            const size_t n = left < sizeof(scrap) ? left : sizeof(scrap);
            input.take(scrap, n);
            left -= n;
        }
        message.client = h.sources[record % kSources];
        h.queue->push(message);
    }
    tick(h, now + 17);
    return 0;
}

}  // namespace

int fuzzDatagrams(const uint8_t* data, size_t size) { return runDatagrams(data, size); }

CUBEARENA_FUZZ_ENTRY(fuzzDatagrams)
