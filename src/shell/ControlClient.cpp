#include "shell/ControlClient.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "net/Result.h"

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Splits what came into lines; true once the blank line that ends an answer is there.
bool collect(const std::string& received, std::vector<std::string>& lines) {
    lines.clear();
    size_t start = 0;
    for (size_t end = received.find('\n'); end != std::string::npos;
         start = end + 1, end = received.find('\n', start)) {
        if (end == start) return true;
        lines.push_back(received.substr(start, end - start));
    }
    return false;
}

}  // namespace

ControlReply askControl(const std::string& path, const std::string& line, int timeoutMs) {
    ControlReply reply;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        reply.answered = Fault{{}, "not a socket path: " + path};
        return reply;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reply.answered = Fault{{}, withErrno("cannot create a socket", errno)};
        return reply;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        reply.answered = Fault{{}, withErrno("no server at " + path, errno)};
        ::close(fd);
        return reply;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string request = line + "\n";
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A server that turned us away may have said why before it closed: read that.
        if (n < 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string received;
    char buffer[4096];
    while (!collect(received, reply.lines)) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            reply.answered = Fault{
                {}, "no answer from " + path + " within " + std::to_string(timeoutMs) + " ms"};
            break;
        }
        const ssize_t n = ready < 0 ? -1 : ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reply.answered =
                Fault{{}, n == 0 ? "the server at " + path + " closed the connection before it answered"
                                 : withErrno("cannot read from " + path, errno)};
            break;
        }
        received.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}
