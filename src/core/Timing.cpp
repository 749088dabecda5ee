#include "core/Timing.h"

#include <time.h>

namespace {

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Readings count from the process's first one, so that the players' float millisecond
// stamps keep whole-millisecond precision for hours instead of the machine's uptime.
int64_t nanosecondsSinceStart() {
    static const int64_t origin = monotonicNanoseconds();
    return monotonicNanoseconds() - origin;
}

}  // namespace

int64_t getCurrentMillisecond() {
    return static_cast<int64_t>(static_cast<double>(nanosecondsSinceStart()) / 1000000.0);
}

int64_t getCurrentSecond() {
    return static_cast<int64_t>(static_cast<double>(nanosecondsSinceStart()) / 1000000000.0);
}

int64_t tickSleepMs(int64_t tickStartMs, int64_t nowMs) {
    // The clock counts from the process's start, so the difference is small and exact.
    double remaining = static_cast<double>(tickStartMs - nowMs) + static_cast<double>(kTickPeriodMs);
    int64_t wait = static_cast<int64_t>(remaining);
    return wait > 0 ? wait : 0;
}
