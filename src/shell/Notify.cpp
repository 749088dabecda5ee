#include "shell/Notify.h"

#ifdef CUBEARENA_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include <string>

namespace {

void notify(const char* state) {
#ifdef CUBEARENA_HAVE_SYSTEMD
    sd_notify(0, state);
#else
    (void)state;
#endif
}

}  // namespace

bool notifyAvailable() {
#ifdef CUBEARENA_HAVE_SYSTEMD
    return true;
#else
    return false;
#endif
}

void notifyReady() { notify("READY=1"); }

void notifyStopping() { notify("STOPPING=1"); }

void notifyStatus(std::string_view text) {
    std::string state = "STATUS=";
    // One line: a line feed would start another assignment.
    for (const char c : text) state += c == '\n' ? ' ' : c;
    notify(state.c_str());
}

Watchdog Watchdog::fromEnvironment() {
    Watchdog watchdog;
#ifdef CUBEARENA_HAVE_SYSTEMD
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0) {
        // At least a millisecond, so a tiny interval still means a ping every tick.
        watchdog.intervalMs = usec >= 1000 ? static_cast<int64_t>(usec / 1000) : 1;
    }
#endif
    return watchdog;
}

bool Watchdog::due(int64_t nowMs) const {
    return intervalMs > 0 && nowMs - lastPingMs >= intervalMs / 2;
}

void Watchdog::tick(int64_t nowMs) {
    if (!due(nowMs)) return;
    lastPingMs = nowMs;
    notify("WATCHDOG=1");
}
