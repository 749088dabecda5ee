#pragma once

// What the operator tests share: a player that joins the real server and keeps what
// it hears, and small waits on the server's two output streams.

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "support/Datagrams.h"
#include "support/ServerProcess.h"
#include "support/TempFiles.h"
#include "support/UdpPeer.h"

constexpr int kWaitMs = 5000;

struct Listener {
    UdpPeer peer;
    char id = 0;
    std::vector<std::string> heard;  // talk texts, in order

    void keep(const Bytes& d) {
        const wire::FromServer in = fromServer(d);
        if (in.kind == wire::Reply::IdAssignment) id = in.id;
        if (in.kind == wire::Reply::Talk) heard.push_back(in.talk.text);
    }
    bool hasHeard(const std::string& text) const {
        return std::find(heard.begin(), heard.end(), text) != heard.end();
    }
    // Reads until it has heard `text` or ms pass.
    bool hears(const std::string& text, int ms = kWaitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!hasHeard(text)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            if (auto d = peer.receive(20)) keep(*d);
        }
        return true;
    }
    // Joins and waits for its identifier; keep-alives are the caller's business.
    bool join(uint16_t port, const std::string& name) {
        peer.sendTo(port, joinRequest(name));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (id == 0 && std::chrono::steady_clock::now() < end) {
            if (auto d = peer.receive(20)) keep(*d);
        }
        return id != 0;
    }
};

// The port a peer sees as "127.0.0.1:PORT" in the server's lines.
inline std::string loopbackText(const UdpPeer& peer) {
    return "127.0.0.1:" + std::to_string(peer.port);
}

// Waits for `text` on the server's standard error.
inline bool errorsShow(ServerProcess& server, const std::string& text, int ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (server.errors.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        server.readSome(20);
    }
    return true;
}


// A service manager's notification socket, as systemd hands it over in NOTIFY_SOCKET.
struct NotifySocket {
    int fd = -1;
    std::string path;
    bool skipStatus = false;  // next() passes over STATUS= lines

    NotifySocket() {
        // A socket's path has room for about a hundred characters only.
        path = "/tmp/cubearena-notify-" + std::to_string(::getpid());
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        ::unlink(path.c_str());
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }
    ~NotifySocket() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    // The next message, "" after ms.
    std::string next(int ms = kWaitMs) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return "";
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            std::string message = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
            if (!skipStatus || message.rfind("STATUS=", 0) != 0) return message;
        }
    }
    // Reads until `text` comes; false when it has not within ms.
    bool hears(const std::string& text, int ms = kWaitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (next(static_cast<int>(left.count())) == text) return true;
        }
    }
};

// A client of a Unix stream socket that sends what it is told and reads only when asked.
struct UnixClient {
    int fd = -1;
    std::string received;

    explicit UnixClient(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~UnixClient() {
        if (fd >= 0) ::close(fd);
    }
    UnixClient(const UnixClient&) = delete;
    UnixClient& operator=(const UnixClient&) = delete;

    bool send(const std::string& text) const {
        return fd >= 0 && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Reads until `text` has come; false when the peer closed or the time is up first.
    bool readUntil(const std::string& text, int ms = kWaitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (received.find(text) == std::string::npos) {
            if (readSome(end) != Read::data) return false;
        }
        return true;
    }
    // True when the server closed the connection within the time (what came is kept).
    bool closedByServer(int ms = kWaitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Read got = Read::data;
        while ((got = readSome(end)) == Read::data) {
        }
        return got == Read::closed;
    }

  private:
    enum class Read { data, closed, timedOut };
    Read readSome(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return Read::timedOut;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return Read::closed;
        received.append(buffer, static_cast<size_t>(n));
        return Read::data;
    }
};
