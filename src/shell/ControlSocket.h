#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "operator/Admin.h"

#include "net/Result.h"

// The operator's commands on a Unix stream socket, for a server with no terminal: one
// command a line in; its answer lines, then a blank line, out. A thread of its own
// accepts, reads and writes; the commands wait for the main loop, which carries them
// out between ticks and hands the answers back. Nothing the thread does waits on a
// client, so a slow or vanished one never holds up the game.
struct ControlCommand {
    uint64_t connection = 0;  // where the answer goes
    std::string line;
};

struct ControlSocket {
    static constexpr size_t kMaxConnections = 8;
    // Lines a connection may have read ahead of the one being carried out; past that it
    // is not read until the main loop catches up.
    static constexpr size_t kMaxWaitingLines = 4;
    // Answer bytes a connection may leave unread; a client that reads nothing is closed.
    static constexpr size_t kMaxUnreadBytes = size_t{64} << 10;
    static constexpr int64_t kDefaultIdleMs = 30000;

    // A connection with nothing in flight that neither sends nor reads for this long is
    // closed (tests shorten it).
    int64_t idleMs = kDefaultIdleMs;

    // Creates the socket at path, mode 0660. A stale socket left by a server that ended
    // is replaced; a path that is something else, or a socket a server still answers
    // on, is refused, with the reason.
    Result<> open(const std::string& path);
    // Starts the thread; false when it cannot.
    bool start();

    // Main thread: up to `most` commands, oldest first.
    std::vector<ControlCommand> take(size_t most);
    // Commands read and not yet taken.
    size_t waitingCommands();
    // Main thread: the answer to a command taken; its lines and a blank line go back to
    // the connection, if it is still open.
    void answer(uint64_t connection, const std::vector<std::string>& lines);
    // Writes out what answers it can for up to waitMs, closes every connection, ends the
    // thread and removes the socket. Any number of times.
    void stop(int64_t waitMs);

    ControlSocket() = default;
    ~ControlSocket() { stop(0); }
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // The thread's view of one client.
    struct Connection {
        int fd = -1;
        uint64_t id = 0;
        AdminLines reader;
        std::deque<std::string> waiting;  // read, not yet handed to the main loop
        bool inFlight = false;            // a command of it waits for its answer
        bool endOfInput = false;          // the client sent all it will send
        std::string unsent;
        int64_t lastActiveMs = 0;
    };

private:
    std::string path;
    int listenFd = -1;
    int wakeFd = -1;
    std::thread thread;

    std::mutex lock;
    std::deque<ControlCommand> commands;                    // guarded by lock
    std::vector<std::pair<uint64_t, std::string>> answers;  // guarded by lock
    bool stopping = false;                                  // guarded by lock
    int64_t stopDeadlineMs = 0;                             // guarded by lock

    // The thread's own.
    std::vector<Connection> connections;
    uint64_t nextConnection = 1;
    int64_t acceptPausedUntilMs = 0;

    void run();
    void wake();
    void accept(int64_t nowMs);
    // False when the connection is done with.
    bool readFrom(Connection& connection, int64_t nowMs);
    bool writeTo(Connection& connection, int64_t nowMs);
    void handOver(Connection& connection);
};
