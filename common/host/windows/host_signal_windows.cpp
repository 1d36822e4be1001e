#include "host_signal.h"

#include <atomic>
#include <windows.h>

namespace signupkit {

namespace {
// The console's handler runs on a thread of its own: the flag is the whole hand-over, an atomic
// stored by that thread and loaded by the run's.
std::atomic<int> requested{0};

BOOL WINAPI take_request(DWORD event) {
    return take_console_event(event) ? TRUE : FALSE;
}
} // namespace

bool take_console_event(unsigned long event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return false; // closing the console, logging off: the system's default
    int none = 0;
    // A second request (the first still being taken) ends the run at once.
    return requested.compare_exchange_strong(none, static_cast<int>(event) + 1);
}

void catch_stop_requests() {
    SetConsoleCtrlHandler(take_request, TRUE);
}

int stop_requested() {
    return requested.load();
}

void end_as_requested(int) {
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace signupkit
