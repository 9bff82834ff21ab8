#include "platform/os/Signals.h"

#include <csignal>

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace amv::os {

namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_noted = 0;
volatile std::sig_atomic_t g_last = 0;
// Open QuitSignalsEndProcessScopes; main thread only, read by the handler.
volatile std::sig_atomic_t g_endProcessScopes = 0;

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kQuitSignalCount = 3;

struct sigaction g_previous[kQuitSignalCount] = {};
bool g_handled[kQuitSignalCount] = {};
bool g_installed = false;

extern "C" void OnQuitSignal(int signalNumber) {
    if (g_noted != 0 || g_endProcessScopes != 0) {
        // Shutdown did not end after the first request, or nothing can take the note while a
        // box waits: leave the way the user asked for.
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

// SDL shows a box on X11 from a process it forks: that process must go with the game.
volatile pid_t g_forkingProcess = 0;

extern "C" void NoteForkingProcess() {
    g_forkingProcess = getpid();
}

extern "C" void FollowParentOutOfBox() {
    if (g_endProcessScopes == 0) {
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have gone before the request was made.
    if (getppid() != g_forkingProcess) {
        raise(SIGTERM);
    }
}

bool InstallQuitSignalHandlers() {
    if (g_installed) {
        return true;
    }
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kQuitSignalCount; ++i) {
        g_handled[i] = false;
        if (sigaction(kQuitSignals[i], nullptr, &g_previous[i]) != 0) {
            return false;
        }
    }
    g_pending = 0;
    g_noted = 0;
    g_last = 0;
    for (int i = 0; i < kQuitSignalCount; ++i) {
        // Whoever started us with the terminal's signals ignored meant them not to stop us.
        if (kQuitSignals[i] != SIGTERM && g_previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        if (sigaction(kQuitSignals[i], &action, nullptr) != 0) {
            for (int j = 0; j < i; ++j) {
                if (g_handled[j]) {
                    sigaction(kQuitSignals[j], &g_previous[j], nullptr);
                    g_handled[j] = false;
                }
            }
            return false;
        }
        g_handled[i] = true;
    }
    g_installed = true;
    return true;
}

void RestoreQuitSignalHandlers() {
    if (!g_installed) {
        return;
    }
    for (int i = 0; i < kQuitSignalCount; ++i) {
        if (g_handled[i]) {
            sigaction(kQuitSignals[i], &g_previous[i], nullptr);
            g_handled[i] = false;
        }
    }
    g_installed = false;
}

QuitSignalsEndProcessScope::QuitSignalsEndProcessScope() {
    static const bool forkWatched =
        pthread_atfork(NoteForkingProcess, nullptr, FollowParentOutOfBox) == 0;
    (void)forkWatched;
    g_endProcessScopes = g_endProcessScopes + 1;
}

QuitSignalsEndProcessScope::~QuitSignalsEndProcessScope() {
    g_endProcessScopes = g_endProcessScopes - 1;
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

bool IsQuitSignalPending() {
    return g_pending != 0;
}

} // namespace amv::os
