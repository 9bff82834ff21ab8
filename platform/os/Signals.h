#pragma once

#include <cstdint>

namespace amv::os {

// A quit signal within this long of the first one is the same request.
constexpr int64_t kQuitSignalRepeatWindowMs = 1000;

// SIGINT, SIGTERM and SIGHUP as a request to quit: the handler only notes the signal, and the
// start-up (between its steps) or the main loop (on its next pass) takes it, so shutdown runs
// in its usual order. Signals that come together are one request; a signal a clear while
// (kQuitSignalRepeatWindowMs or more) after the first, while that is still being handled, ends
// the process the default way, so a game stuck in shutdown can still be stopped. SIGINT and SIGHUP
// found ignored (a background job, nohup) stay ignored, as shells expect. False when a handler
// cannot be set (the previous handlers then stay).
bool InstallQuitSignalHandlers();
// Puts back the handlers found by InstallQuitSignalHandlers.
void RestoreQuitSignalHandlers();
// While a modal box waits for the player the main loop cannot take a noted signal, so for that
// time a quit signal ends the process the default way. A process forked meanwhile (SDL shows
// boxes from one on X11) ends with this one. Scopes nest.
class QuitSignalsEndProcessScope {
public:
    QuitSignalsEndProcessScope();
    ~QuitSignalsEndProcessScope();
    QuitSignalsEndProcessScope(const QuitSignalsEndProcessScope&) = delete;
    QuitSignalsEndProcessScope& operator=(const QuitSignalsEndProcessScope&) = delete;
};
// True once for a noted signal; the note is cleared.
bool TakeQuitSignal();
// The last signal noted (SIGINT, SIGTERM or SIGHUP), 0 for none yet.
int GetLastQuitSignal();
// Whether a signal is noted and not yet taken: work that runs long inside one frame asks
// between its steps, and leaves the note for the main loop to take.
bool IsQuitSignalPending();
// Sleeps for the time given, or less when a quit signal is or gets noted: false then. For
// pauses of the start-up, which must stop within a second when asked to.
bool SleepUnlessQuitSignal(uint32_t milliseconds);

} // namespace amv::os
