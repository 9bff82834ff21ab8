#pragma once

#include "launcher/GatewickDlg.h"

#include <utility>

// The launcher program: one start window, run modally; the program ends with it.
class CGatewickApp {
public:
    explicit CGatewickApp(LauncherSettings settings) : m_settings(std::move(settings)) {}
    // The program's exit code: 1 when the start window could not be set up.
    int InitInstance();

private:
    LauncherSettings m_settings;
};
