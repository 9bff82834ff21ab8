#include "platform/os/Signals.h"

#include <csignal>

namespace amv::os {

namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_noted = 0;
volatile std::sig_atomic_t g_last = 0;

struct sigaction g_previousInterrupt {};
struct sigaction g_previousTerminate {};
bool g_installed = false;

extern "C" void OnQuitSignal(int signalNumber) {
    if (g_noted != 0) {
        // Shutdown did not end after the first request: leave the way the user asked for.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signalNumber, &fallback, nullptr);
        raise(signalNumber);
        return;
    }
    g_noted = 1;
    g_last = signalNumber;
    g_pending = 1;
}

} // namespace

bool InstallQuitSignalHandlers() {
    if (g_installed) {
        return true;
    }
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &g_previousInterrupt) != 0) {
        return false;
    }
    if (sigaction(SIGTERM, &action, &g_previousTerminate) != 0) {
        sigaction(SIGINT, &g_previousInterrupt, nullptr);
        return false;
    }
    g_pending = 0;
    g_noted = 0;
    g_last = 0;
    g_installed = true;
    return true;
}

void RestoreQuitSignalHandlers() {
    if (!g_installed) {
        return;
    }
    sigaction(SIGINT, &g_previousInterrupt, nullptr);
    sigaction(SIGTERM, &g_previousTerminate, nullptr);
    g_installed = false;
}

bool TakeQuitSignal() {
    if (g_pending == 0) {
        return false;
    }
    g_pending = 0;
    return true;
}

int GetLastQuitSignal() {
    return g_last;
}

} // namespace amv::os
