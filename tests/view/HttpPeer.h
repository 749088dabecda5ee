#pragma once

// A plain TCP client of 127.0.0.1 for the view's tests: it sends what it is given and
// reads only when asked, so a test can hold a viewer that stops reading.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "net/Client.h"

struct HttpPeer {
    int fd = -1;
    std::string received;
    bool closed = false;  // the server ended the connection

    // receiveBuffer > 0 sets the socket's receive buffer before it connects.
    explicit HttpPeer(uint16_t port, int receiveBuffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        const sockaddr_in to = clientAt(INADDR_LOOPBACK, port).addr;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HttpPeer() {
        if (fd >= 0) ::close(fd);
    }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    static std::string request(const std::string& method, const std::string& path) {
        // An empty body said, so that the server need not wait for one.
        return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
               (method == "GET" ? "" : "Content-Length: 0\r\n") + "\r\n";
    }
    bool send(const std::string& bytes) const {
        return fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(bytes.size());
    }
    bool get(const std::string& path) const { return send(request("GET", path)); }

    // Reads what has come within waitMs; false once the connection is closed.
    bool readSome(int waitMs) {
        if (fd < 0 || closed) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return true;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            closed = true;
            return false;
        }
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // Reads until `text` has come after `from`, the connection closes or timeoutMs pass.
    bool readUntil(const std::string& text, int timeoutMs, size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome(20)) {
                return received.find(text, from) != std::string::npos;
            }
        }
        return true;
    }

    // Reads until the server closes the connection; the whole answer is in `received`.
    bool readToEnd(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (readSome(20)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return closed;
    }

    std::string body() const {
        const size_t end = received.find("\r\n\r\n");
        return end == std::string::npos ? "" : received.substr(end + 4);
    }
};
