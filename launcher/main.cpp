// Gatewick, the game's launcher. Runs from the game's data folder (StartPC.cfg and Launcher/
// in the working folder); starts AmvRetail from its own folder.
#include "launcher/GatewickApp.h"
#include "platform/dialog/DialogWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef AMV_WEB_PAGE_URL
#define AMV_WEB_PAGE_URL ""
#endif

int main(int argc, char** argv) {
    LauncherSettings settings;
    settings.webAddress = AMV_WEB_PAGE_URL;
    // Headless nobody can click: the start window runs a second of ticks unless told otherwise.
    uint64_t ticks = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
            ticks = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: Gatewick [--ticks N]  (N: headless ticks, 0 = no end)\n");
            return 2;
        }
    }
    amv::dialog::SetHeadlessTickLimit(ticks);
    return CGatewickApp(settings).InitInstance();
}
