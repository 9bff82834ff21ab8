#include "platform/os/Signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <thread>

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace amv::os {

namespace {

// The handler runs on whichever thread the system picks (the sound engine's, a raster
// worker, ...), not only the one it interrupts: what it shares with the main thread is atomic,
// and lock-free, so the handler may touch it.
std::atomic<int> g_pending{0};
std::atomic<int> g_noted{0};
std::atomic<int> g_last{0};
// Open QuitSignalsEndProcessScopes; changed by the main thread only, read by the handler.
std::atomic<int> g_endProcessScopes{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kQuitSignalCount = 3;

// When the first request was noted, in milliseconds of the monotonic clock: read and written by
// the handler, so lock-free.
std::atomic<int64_t> g_notedAt{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

struct sigaction g_previous[kQuitSignalCount] = {};
bool g_handled[kQuitSignalCount] = {};
bool g_installed = false;

// clock_gettime may be called from a handler.
int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" void OnQuitSignal(int signalNumber) {
    if (g_noted != 0 && g_endProcessScopes == 0 &&
        MonotonicMilliseconds() - g_notedAt.load() < kQuitSignalRepeatWindowMs) {
        // The same request again: timeout(1) signals the game and then its process group, and
        // a terminal sends its signal to every process of the job.
        return;
    }
    if (g_noted != 0 || g_endProcessScopes != 0) {
        // Shutdown did not end a while after the first request, or nothing can take the note
        // while a box waits: leave the way the user asked for.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signalNumber, &fallback, nullptr);
        raise(signalNumber);
        return;
    }
    g_notedAt.store(MonotonicMilliseconds());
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
    g_notedAt.store(0);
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
    ++g_endProcessScopes;
}

QuitSignalsEndProcessScope::~QuitSignalsEndProcessScope() {
    --g_endProcessScopes;
}

bool TakeQuitSignal() {
    return g_pending.exchange(0) != 0;
}

int GetLastQuitSignal() {
    return g_last;
}

bool IsQuitSignalPending() {
    return g_pending != 0;
}

bool SleepUnlessQuitSignal(uint32_t milliseconds) {
    // Short enough that a stop asked for in the pause comes well within a second.
    constexpr uint32_t kSlice = 20;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!IsQuitSignalPending()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return true;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(kSlice)));
    }
    return false;
}

} // namespace amv::os
