#pragma once

#include <cstdint>
#include <string_view>

// What a service manager that started the server (systemd, Type=notify) is told. Each
// call does nothing when the server was not started that way or was built without
// libsystemd.

// True when this build can tell the service manager anything.
bool notifyAvailable();
// Once the socket is bound and the level loaded.
void notifyReady();
// When a clean stop begins.
void notifyStopping();
// The one line `systemctl status` shows of the running server.
void notifyStatus(std::string_view text);

// The watchdog's keep-alive, fed from the main loop with the clock: a ping every half
// of the interval the manager asked for (WATCHDOG_USEC), none when it asked for none.
struct Watchdog {
    int64_t intervalMs = 0;  // 0: no watchdog
    int64_t lastPingMs = 0;

    // Reads the interval from the environment, as the manager set it.
    static Watchdog fromEnvironment();
    // Pings when half the interval has passed since the last ping.
    void tick(int64_t nowMs);
    // True when a ping is due at nowMs.
    bool due(int64_t nowMs) const;
};
