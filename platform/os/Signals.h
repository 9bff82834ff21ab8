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
// True once for a noted signal; the note is cleared.
bool TakeQuitSignal();
// The last signal noted (SIGINT, SIGTERM or SIGHUP), 0 for none yet.
int GetLastQuitSignal();

} // namespace amv::os
