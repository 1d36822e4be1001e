#include "host_signal.h"

#include <atomic>
#include <windows.h>

namespace signupkit {

namespace {
// The console's handler runs on a thread of its own: the flag is the whole hand-over, an atomic
// stored by that thread and loaded by the run's.
std::atomic<int> requested{0};

BOOL WINAPI take_request(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logging off: the system's default
    int none = 0;
    if (!requested.compare_exchange_strong(none, static_cast<int>(event) + 1))
        return FALSE; // a second request: end at once
    return TRUE;
}
} // namespace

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
