#include "shell/Signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace {

// Any thread may take the signal; a lock-free atomic is safe in a handler and between
// threads alike.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kCaught[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kDefaulted[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void onStopSignal(int signal) {
    int none = 0;
    if (requested.compare_exchange_strong(none, signal)) return;
    // The clean stop is taking too long for whoever sent the second one.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void installStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kDefaulted) {
        std::signal(signal, SIG_DFL);
        sigaddset(&set, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::signal(SIGTTIN, SIG_IGN);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCaught) sigaction(signal, &action, nullptr);
}

int stopSignal() { return requested.load(); }

const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
