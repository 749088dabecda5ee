// Datagrams from several source addresses into a server with four players joined,
// interleaved with ticks at advancing clock readings, as the receive thread and the
// main loop would feed it. After every tick the player table must still make sense.
//
// Input: records. A byte below kTickRecord is a datagram from source (byte % kSources):
// a length byte follows (below kLongLength: that many bytes; from it up: an oversized
// datagram of 512 + (length - kLongLength) * 16 bytes, cut to 512 as the receive path
// cuts it), then the datagram's bytes, zero where the input runs out. A byte from
// kTickRecord up is a tick: the next byte times kTickStepMs is added to the clock first.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "FuzzSupport.h"
#include "core/FloodLimit.h"
#include "core/Messages.h"
#include "core/Server.h"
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

uint16_t boundLoopbackSocket(int& fd) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = clientAt(INADDR_LOOPBACK, 0).addr;
    FUZZ_CHECK(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
    socklen_t length = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    // Nobody reads them: a small buffer keeps what piles up small.
    int size = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    return ntohs(addr.sin_port);
}

struct Harness {
    Server server;
    int fds[5] = {-1, -1, -1, -1, -1};
    Client sources[kSources];

    Harness() {
        // The server's own output goes nowhere while it runs.
        server.socketInfo.init(0);
        std::string error;
        const std::string level =
            fileStringContents(std::string(CUBEARENA_SOURCE_DIR) + "/Resources/mapdata");
        FUZZ_CHECK(server.mapMan.tryInit(level, error));
        // Where the sources send from. 0 to 4 are real sockets on 127.0.0.1, so what the server
        // sends them arrives somewhere; 5 is source 0's port on another loopback address; the
        // last two are addresses every send to fails for, without anything leaving the host.
        for (int i = 0; i < 5; ++i) sources[i] = clientAt(INADDR_LOOPBACK, boundLoopbackSocket(fds[i]));
        sources[5] = clientAt(0x7F000002, ntohs(sources[0].addr.sin_port));
        sources[6] = clientAt(INADDR_LOOPBACK, 0);   // port 0: EINVAL
        sources[7] = clientAt(INADDR_BROADCAST, 9);  // no SO_BROADCAST: EACCES
    }

    // Every input starts from the same game: four players, joined in order.
    void reset() {
        server.players.clear();
        {
            std::lock_guard<std::mutex> guard(server.inMessagesLock);
            server.inMessages.clear();
            server.queuedBySender.clear();
        }
        server.fullNoticeLimit = FloodLimit(floodlimits::kFullNoticesPerAddress,
                                            floodlimits::kFullNoticesTotal);
        server.refusalLineLimit = FloodLimit(floodlimits::kRefusalLinesPerAddress,
                                             floodlimits::kRefusalLinesTotal);
        seedSpawnGenerator(7);
        for (int i = 0; i < kJoinedSources; ++i) {
            GenericMessage join;
            join.data[0] = 'j';
            std::snprintf(join.data + 1, 12, "player%d", i + 1);
            join.client = sources[i];
            server.queueMessage(join);
        }
        server.update(kStartMs);
        FUZZ_CHECK(server.players.size() == kMaxPlayers);
    }
};

// Keeps the server's console lines off the fuzzer's output for one input.
struct QuietStdout {
    int saved;
    QuietStdout() {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool near(float a, float b, float slack) { return std::fabs(a - b) <= slack * (1.0f + std::fabs(b)); }

void checkPlayers(const Harness& h) {
    const Server& server = h.server;
    FUZZ_CHECK(server.players.size() <= kMaxPlayers);
    for (size_t i = 0; i < server.players.size(); ++i) {
        const Player& p = server.players[i];
        FUZZ_CHECK(p.id >= '1' && p.id <= '4');
        FUZZ_CHECK(p.playerUpdate.id == p.id);
        for (size_t j = 0; j < i; ++j) FUZZ_CHECK(server.players[j].id != p.id);
        FUZZ_CHECK(p.playerUpdate.name[sizeof(p.playerUpdate.name) - 1] == '\0');
        FUZZ_CHECK(p.mapMan == &server.mapMan);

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
        FUZZ_CHECK(near(size.x, 50.0f, kSizeSlack) && near(size.y, 150.0f, kSizeSlack) &&
                   near(size.z, 50.0f, kSizeSlack));

        // A player is someone who asked to join from one of the sources.
        bool known = false;
        for (const Client& source : h.sources) known = known || samePeer(source, p.client);
        FUZZ_CHECK(known);
    }
}

void tick(Harness& h, int64_t nowMs) {
    h.server.update(nowMs);
    FUZZ_CHECK(h.server.inMessages.empty());
    checkPlayers(h);
}

int runDatagrams(const uint8_t* data, size_t size) {
    static Harness* harness = [] {
        QuietStdout quiet;
        return new Harness();  // lives for the whole run, as the server does
    }();
    Harness& h = *harness;
    QuietStdout quiet;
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
        h.server.queueMessage(message);
    }
    tick(h, now + 17);
    return 0;
}

}  // namespace

int fuzzDatagrams(const uint8_t* data, size_t size) { return runDatagrams(data, size); }

CUBEARENA_FUZZ_ENTRY(fuzzDatagrams)
