#include "core/Signals.h"

#include <signal.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t requested = 0;

constexpr int kCaught[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kDefaulted[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void onStopSignal(int signal) {
    if (requested != 0) {
        // The clean stop is taking too long for whoever sent the second one.
        std::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    requested = signal;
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

int stopSignal() { return requested; }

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
