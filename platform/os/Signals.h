#pragma once

namespace amv::os {

// SIGINT, SIGTERM and SIGHUP as a request to quit: the handler only notes the signal, and the
// main loop turns it into the quit message on its next pass, so shutdown runs in its usual
// order. A second signal while the first is still being handled ends the process the default
// way, so a game stuck in shutdown can still be stopped. SIGINT and SIGHUP found ignored (a
// background job, nohup) stay ignored, as shells expect. False when a handler cannot be set
// (the previous handlers then stay).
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

} // namespace amv::os
