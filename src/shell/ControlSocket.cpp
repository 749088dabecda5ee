#include "shell/ControlSocket.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "net/Result.h"
#include "core/Timing.h"

namespace {

// The answer to a client past the connection bound; no blank line, so it is no answer.
constexpr const char* kTooMany = "too many control connections (8 at most); try again later\n";
constexpr int kBacklog = 16;
constexpr int64_t kAcceptPauseMs = 100;

Result<> addressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return Fault{{}, "the control socket's path must have 1 to " +
                std::to_string(sizeof(address.sun_path) - 1) + " characters: " + path};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return {};
}

// Whether a server still accepts on the socket at `address`.
bool answered(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

Result<> ControlSocket::open(const std::string& socketPath) {
    sockaddr_un address;
    if (Result<> valid = addressOf(socketPath, address); !valid) return valid;
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            return Fault{{}, socketPath + " exists and is not a socket; not replacing it"};
        }
        if (answered(address)) {
            return Fault{{}, "a server already answers on " + socketPath};
        }
        // A socket a stopped server left behind.
        ::unlink(socketPath.c_str());
    }
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) {
        return Fault{{}, withErrno("cannot create the control socket", errno)};
    }
    if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const Fault fault{{}, withErrno("cannot create the control socket " + socketPath, errno)};
        ::close(listenFd);
        listenFd = -1;
        return fault;
    }
    path = socketPath;
    // The owner and its group only, whatever the umask made of it.
    if (::chmod(path.c_str(), 0660) != 0 || ::listen(listenFd, kBacklog) != 0) {
        const Fault fault{{}, withErrno("cannot open the control socket " + path, errno)};
        stop(0);
        return fault;
    }
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const Fault fault{{}, withErrno("cannot open the control socket " + path, errno)};
        stop(0);
        return fault;
    }
    return {};
}

bool ControlSocket::start() {
    if (listenFd < 0 || thread.joinable()) return false;
    // std::thread reports a failure to start only by throwing.
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::vector<ControlCommand> ControlSocket::take(size_t most) {
    std::vector<ControlCommand> taken;
    std::lock_guard<std::mutex> guard(lock);
    while (taken.size() < most && !commands.empty()) {
        taken.push_back(std::move(commands.front()));
        commands.pop_front();
    }
    return taken;
}

size_t ControlSocket::waitingCommands() {
    std::lock_guard<std::mutex> guard(lock);
    return commands.size();
}

void ControlSocket::answer(uint64_t connection, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    text += "\n";
    {
        std::lock_guard<std::mutex> guard(lock);
        answers.emplace_back(connection, std::move(text));
    }
    wake();
}

void ControlSocket::wake() {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    // A full counter still wakes the thread.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof(one));
}

void ControlSocket::stop(int64_t waitMs) {
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
            stopDeadlineMs = getCurrentMillisecond() + waitMs;
        }
        wake();
        thread.join();
    }
    for (Connection& c : connections) ::close(c.fd);
    connections.clear();
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        ::unlink(path.c_str());
    }
    if (wakeFd >= 0) {
        ::close(wakeFd);
        wakeFd = -1;
    }
}

void ControlSocket::accept(int64_t nowMs) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Out of descriptors, the waiting client stays queued and the listener readable:
        // look again a little later rather than spin.
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) acceptPausedUntilMs = nowMs + kAcceptPauseMs;
        if (fd < 0) return;
        if (connections.size() >= kMaxConnections) {
            [[maybe_unused]] const ssize_t n =
                ::send(fd, kTooMany, std::strlen(kTooMany), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        Connection c;
        c.fd = fd;
        c.id = nextConnection++;
        c.lastActiveMs = nowMs;
        connections.push_back(std::move(c));
    }
}

void ControlSocket::handOver(Connection& c) {
    if (c.inFlight || c.waiting.empty()) return;
    c.inFlight = true;
    {
        std::lock_guard<std::mutex> guard(lock);
        commands.push_back({c.id, std::move(c.waiting.front())});
    }
    c.waiting.pop_front();
}

bool ControlSocket::readFrom(Connection& c, int64_t nowMs) {
    char buffer[1024];
    const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.lastActiveMs = nowMs;
    if (n == 0) {
        c.endOfInput = true;
        // A last line without its line feed is still a command.
        if (!c.reader.pending.empty()) c.waiting.push_back(std::move(c.reader.pending));
        c.reader.pending.clear();
    } else {
        c.reader.feed(buffer, static_cast<size_t>(n),
                      [&c](std::string line) { c.waiting.push_back(std::move(line)); });
    }
    handOver(c);
    return true;
}

bool ControlSocket::writeTo(Connection& c, int64_t nowMs) {
    while (!c.unsent.empty()) {
        const ssize_t n = ::send(c.fd, c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.unsent.erase(0, static_cast<size_t>(n));
        c.lastActiveMs = nowMs;
    }
    return true;
}

void ControlSocket::run() {
    std::vector<pollfd> polled;
    std::vector<std::pair<uint64_t, std::string>> arrived;
    for (;;) {
        bool stopNow = false;
        int64_t deadline = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            arrived.swap(answers);
            stopNow = stopping;
            deadline = stopDeadlineMs;
        }
        const int64_t nowMs = getCurrentMillisecond();
        for (auto& [id, text] : arrived) {
            for (Connection& c : connections) {
                if (c.id != id) continue;
                c.unsent += text;
                c.inFlight = false;
                handOver(c);
            }
        }
        arrived.clear();

        // Done with: the client closed and has its answers, it leaves answers unread past
        // the bound, or it has been idle too long.
        std::erase_if(connections, [&](Connection& c) {
            const bool answeredAll = !c.inFlight && c.waiting.empty() && c.unsent.empty();
            const bool done = (c.endOfInput && answeredAll) || c.unsent.size() > kMaxUnreadBytes ||
                              (!c.inFlight && nowMs - c.lastActiveMs >= idleMs) ||
                              (stopNow && (c.unsent.empty() || nowMs >= deadline));
            if (done) ::close(c.fd);
            return done;
        });
        if (stopNow && connections.empty()) return;

        polled.clear();
        polled.push_back({wakeFd, POLLIN, 0});
        const bool accepting = !stopNow && nowMs >= acceptPausedUntilMs;
        polled.push_back({listenFd, static_cast<short>(accepting ? POLLIN : 0), 0});
        const size_t first = polled.size();
        int64_t waitMs = stopNow ? std::max<int64_t>(deadline - nowMs, 0) : idleMs;
        if (!stopNow && !accepting) waitMs = std::min(waitMs, acceptPausedUntilMs - nowMs);
        for (const Connection& c : connections) {
            short events = 0;
            if (!stopNow && !c.endOfInput && c.waiting.size() < kMaxWaitingLines) events |= POLLIN;
            if (!c.unsent.empty()) events |= POLLOUT;
            polled.push_back({c.fd, events, 0});
            if (!c.inFlight) waitMs = std::min(waitMs, std::max<int64_t>(c.lastActiveMs + idleMs - nowMs, 0));
        }
        const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(waitMs));
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if (polled[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof(count));
        }
        const int64_t afterMs = getCurrentMillisecond();
        std::vector<bool> keep(connections.size(), true);
        for (size_t i = 0; i < connections.size(); ++i) {
            const short revents = polled[first + i].revents;
            Connection& c = connections[i];
            if ((revents & POLLOUT) != 0 && !writeTo(c, afterMs)) keep[i] = false;
            const bool reading = (polled[first + i].events & POLLIN) != 0;
            if (keep[i] && reading && (revents & (POLLIN | POLLHUP)) != 0 && !readFrom(c, afterMs)) {
                keep[i] = false;
            }
            // Gone for good: nothing more to read, and no one to take an answer.
            const bool hungUp = (revents & POLLHUP) != 0 && (!reading || (revents & POLLIN) == 0);
            if (hungUp || (revents & (POLLERR | POLLNVAL)) != 0) keep[i] = false;
        }
        for (size_t i = connections.size(); i-- > 0;) {
            if (keep[i]) continue;
            ::close(connections[i].fd);
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (accepting && (polled[1].revents & POLLIN) != 0) accept(afterMs);
    }
}
