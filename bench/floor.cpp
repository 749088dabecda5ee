// The floor: a server that does only the network work this protocol demands, so that the
// CPU the real server spends can be set against the least any server of the protocol
// could. It answers every client datagram at once with the receipt, a join with the id
// assignment (a fifth peer with "game full"), and every tick sends each joined peer one
// world state of the real size, ids filled in and all else zero. No simulation, shots,
// chat, timeouts, console or journal; a leave is answered but keeps its slot.
//
//   cubearena-bench-floor [--threads 1|2] PORT
//
// Two threads (the default) is the real server's shape: a receive thread blocked in
// recvmmsg that answers at once, and a main thread that sleeps to the tick and sends the
// world state with one sendmmsg. One thread waits in ppoll with a timeout to the next
// tick and does both. The arenas benchmark passes a server its port alone, so the build
// also links the name cubearena-bench-floor-1thread to this program: that name picks one
// thread. To set the real servers against it:
//
//   build/bench/cubearena-bench-arenas --servers 1,32,128 --seconds 4 --rounds 3
//       --server build/cubearena-server,build/bench/cubearena-bench-floor,build/bench/cubearena-bench-floor-1thread
//   (one line)

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "BenchOptions.h"
#include "core/Messages.h"
#include "core/NetworkInfo.h"
#include "game/Wire.h"

namespace {

constexpr int64_t kTickNs = 16'666'667;
constexpr int kBatch = 64;  // datagrams a receive takes at most, as the real server's
// Enough of a datagram for every fixed-size client record: the floor reads only the
// kind, and MSG_TRUNC still gives the whole length, which tells a receipt from a join.
constexpr int kKeptBytes = 32;

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

timespec asTimespec(int64_t ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The joined peers. Only the receiving side writes them: a slot is filled before the
// count that publishes it, so the tick reads them without a lock.
struct Peers {
    sockaddr_in addr[kMaxPlayers] = {};
    std::atomic<int> count{0};
};

bool samePeer(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// One receive's buffers and the answers it sends: the receipt for each datagram and,
// after a join's receipt, its id or "game full".
struct Receiver {
    mmsghdr in[kBatch] = {};
    iovec inBuffers[kBatch] = {};
    char bytes[kBatch][kKeptBytes] = {};
    sockaddr_in from[kBatch] = {};
    mmsghdr out[2 * kBatch] = {};
    iovec outBuffers[2 * kBatch] = {};
    wire::Datagram ids[kMaxPlayers];
    wire::Datagram full = wire::gameFull();
    GenericMessage receipt = wire::receipt();

    Receiver() {
        for (int i = 0; i < kBatch; ++i) {
            inBuffers[i] = {bytes[i], sizeof(bytes[i])};
            in[i].msg_hdr.msg_iov = &inBuffers[i];
            in[i].msg_hdr.msg_iovlen = 1;
            in[i].msg_hdr.msg_name = &from[i];
        }
        for (int i = 0; i < kMaxPlayers; ++i) ids[i] = wire::idAssignment(static_cast<char>('1' + i));
    }

    // Receives up to a batch (`flags` says whether to block for the first) and answers it.
    void receiveAndAnswer(int sock, int flags, Peers& peers) {
        for (mmsghdr& h : in) h.msg_hdr.msg_namelen = sizeof(sockaddr_in);
        const int count = recvmmsg(sock, in, kBatch, flags | MSG_TRUNC, nullptr);
        int answers = 0;
        for (int i = 0; i < count; ++i) {
            const int length = static_cast<int>(in[i].msg_len);
            const char kind = bytes[i][0];
            // Never answer an answer of our kind, a privileged port (the always-answering
            // services) or what no client sends: two such servers would answer each other.
            if (length == 0 || !wire::answered(kind) || ntohs(from[i].sin_port) < 1024 ||
                wire::replyOf(kind, length) == wire::Reply::Receipt) {
                continue;
            }
            add(answers++, from[i], &receipt, sizeof(receipt));
            if (kind == kind::join) {
                const wire::Datagram& reply = join(from[i], peers);
                add(answers++, from[i], reply.bytes, reply.size);
            }
        }
        if (answers > 0) sendmmsg(sock, out, static_cast<unsigned>(answers), 0);
    }

    void add(int at, sockaddr_in& to, const void* what, size_t size) {
        outBuffers[at] = {const_cast<void*>(what), size};
        out[at].msg_hdr.msg_name = &to;
        out[at].msg_hdr.msg_namelen = sizeof(to);
        out[at].msg_hdr.msg_iov = &outBuffers[at];
        out[at].msg_hdr.msg_iovlen = 1;
    }

    // A peer joining again gets its id again: no simulation needs a second player.
    const wire::Datagram& join(const sockaddr_in& from, Peers& peers) {
        const int joined = peers.count.load(std::memory_order_relaxed);
        for (int i = 0; i < joined; ++i) {
            if (samePeer(peers.addr[i], from)) return ids[i];
        }
        if (joined == kMaxPlayers) return full;
        peers.addr[joined] = from;
        peers.count.store(joined + 1, std::memory_order_release);
        return ids[joined];
    }
};

// The tick's one send: the same world state to every joined peer. The headers are built
// when a peer joins, so a tick costs a load and the system call.
struct WorldSender {
    UpdateMessage world;
    iovec buffer{&world, sizeof(world)};
    mmsghdr out[kMaxPlayers] = {};
    sockaddr_in to[kMaxPlayers] = {};
    int joined = 0;

    void send(int sock, const Peers& peers) {
        const int count = peers.count.load(std::memory_order_acquire);
        for (; joined < count; ++joined) {
            to[joined] = peers.addr[joined];
            world.updates[joined].id = static_cast<char>('1' + joined);
            out[joined].msg_hdr.msg_name = &to[joined];
            out[joined].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            out[joined].msg_hdr.msg_iov = &buffer;
            out[joined].msg_hdr.msg_iovlen = 1;
        }
        if (joined > 0) sendmmsg(sock, out, static_cast<unsigned>(joined), 0);
    }
};

// The next tick after one just sent; a server that fell a whole tick behind starts
// afresh from now rather than sending the missed ones in a burst.
int64_t nextTick(int64_t tick, int64_t now) {
    tick += kTickNs;
    return tick + kTickNs < now ? now + kTickNs : tick;
}

[[noreturn]] void runTwoThreads(int sock) {
    static Peers peers;
    static Receiver receiver;
    std::thread([sock] {
        for (;;) receiver.receiveAndAnswer(sock, MSG_WAITFORONE, peers);
    }).detach();
    WorldSender sender;
    for (int64_t tick = monotonicNs() + kTickNs;;) {
        const timespec at = asTimespec(tick);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        sender.send(sock, peers);
        tick = nextTick(tick, monotonicNs());
    }
}

[[noreturn]] void runOneThread(int sock) {
    static Peers peers;
    static Receiver receiver;
    WorldSender sender;
    pollfd wait{sock, POLLIN, 0};
    for (int64_t tick = monotonicNs() + kTickNs;;) {
        int64_t now = monotonicNs();
        if (now >= tick) {
            sender.send(sock, peers);
            tick = nextTick(tick, now);
        }
        const timespec left = asTimespec(tick - now);
        if (ppoll(&wait, 1, &left, nullptr) > 0) receiver.receiveAndAnswer(sock, MSG_DONTWAIT, peers);
    }
}

int bound(int port) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in at = clientAt(INADDR_ANY, static_cast<uint16_t>(port)).addr;
    if (sock < 0 || bind(sock, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) return -1;
    return sock;
}

const CommandLine kLine{
    "cubearena-bench-floor",
    "usage: cubearena-bench-floor [--threads 1|2] PORT\n",
    "\n"
    "The floor: a server that does only the network work the protocol demands.\n"
    "\n"
    "options:\n"
    "  --threads 1|2  one thread, or a receive thread and the main loop (default 2; 1\n"
    "                 under the name cubearena-bench-floor-1thread)\n"};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view name = argv[0];
    int threads = name.ends_with("-1thread") ? 1 : 2;
    CLI::App app;
    configureBenchApp(app, kLine);
    std::string threadsText;
    std::string portText;
    app.add_option("--threads", threadsText);
    app.add_option("PORT", portText)->required();
    if (const std::optional<int> status = stopsHere(parseBenchOptions(app, kLine, argc, argv),
                                                    std::cout, std::cerr)) {
        return *status;
    }
    if (app.count("--threads") > 0) threads = threadsText == "1" ? 1 : 2;
    const Result<int> port = parsePort(portText);
    if (!port) {
        std::cerr << usageFault(kLine, "PORT must be a number from 0 to 65535").reason << std::flush;
        return kUsageExitStatus;
    }
    const int sock = bound(port.value);
    sockaddr_in at{};
    socklen_t length = sizeof(at);
    if (sock < 0 || getsockname(sock, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        std::perror("cannot bind the UDP port");
        return 1;
    }
    // The line the benchmarks wait for; standard output may be a file, so it goes now.
    std::printf("Server is listening on port %d\n", ntohs(at.sin_port));
    std::fflush(stdout);
    if (threads == 1) runOneThread(sock);
    runTwoThreads(sock);
}
