#include "launcher/GatewickApp.h"

#include "platform/os/Signals.h"

#include <cstdio>

int CGatewickApp::InitInstance() {
    // Before SDL starts: it leaves handlers it finds in place, and ours end the dialogs in
    // order, SIGHUP too, as the game's do.
    const bool signalsInstalled = amv::os::InstallQuitSignalHandlers();
    int exitCode = 0;
    {
        CGatewickDlg dialog(m_settings);
        bool ok = false;
        std::string error;
        dialog.DoModal(ok, error);
        if (!ok) {
            std::fprintf(stderr, "Gatewick: %s\n", error.c_str());
            exitCode = 1;
        }
    }
    if (signalsInstalled) {
        if (amv::os::GetLastQuitSignal() != 0) {
            std::fprintf(stderr, "Gatewick: closed on a quit signal (%d)\n",
                         amv::os::GetLastQuitSignal());
        }
        amv::os::RestoreQuitSignalHandlers();
    }
    return exitCode;
}
