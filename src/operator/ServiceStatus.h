#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The line a service manager shows of the running server (systemctl status):
// "2 of 4 players; 0 drops in the last minute", the drops being datagrams the inbound
// queue's bounds dropped during the last whole minute. A plain value fed with the clock.
struct ServiceStatus {
    static constexpr int64_t kMinuteMs = 60000;

    int64_t minuteStartMs = 0;
    uint64_t dropsAtMinuteStart = 0;
    uint64_t dropsLastMinute = 0;
    std::string shown;  // the line last handed out

    // The line for these counts at nowMs when it differs from the one shown, else "".
    // The minute rolls over here, so it is to be called every tick.
    std::string update(size_t players, uint64_t queueDrops, int64_t nowMs);
};
