#include "host_signal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>

namespace signupkit {

namespace {
// Set by the handler, read by the run: a lock-free atomic is async-signal-safe.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void take_request(int signal_number) {
    int none = 0;
    requested.compare_exchange_strong(none, signal_number, std::memory_order_relaxed);
}
} // namespace

void catch_stop_requests() {
    for (int signal_number : stop_signals) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = take_request;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a call that a signal cuts short returns at once, and the run takes the
        // request at its next poll (a wait for another run's lock sleeps in 10 ms steps).
        // SA_RESETHAND: a second Ctrl-C while the files are being flushed ends the run at once.
        action.sa_flags = SA_RESETHAND;
        sigaction(signal_number, &action, nullptr);
    }
}

int stop_requested() {
    return requested.load(std::memory_order_relaxed);
}

void end_as_requested(int request) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(request, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, request);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(request);
    _exit(128 + request); // not reached: the default action of these signals ends the process
}

} // namespace signupkit
