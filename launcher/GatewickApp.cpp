#include "launcher/GatewickApp.h"

#include <cstdio>

int CGatewickApp::InitInstance() {
    CGatewickDlg dialog(m_settings);
    bool ok = false;
    std::string error;
    dialog.DoModal(ok, error);
    if (!ok) {
        std::fprintf(stderr, "Gatewick: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
