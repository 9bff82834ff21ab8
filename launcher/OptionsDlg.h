#pragma once

#include "platform/flash/Hooks.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGatewickDlg;
struct LauncherLanguage;
namespace amv::dialog {
class DialogWindow;
}

// The options dialog: the game's resolution and screen mode, written into the player's
// StartPC.cfg on OK, and the uninstaller (offered only when one is registered).
class COptionsDlg final : public amv::flash::ExternalInterface {
public:
    COptionsDlg(CGatewickDlg* parent, const LauncherLanguage* language);
    ~COptionsDlg() override;

    // Opens the dialog over the start window and runs it; kResultOk or kResultCancel.
    int DoModal();
    bool UninstallerStarted() const { return m_uninstallerStarted; }
    // While it runs.
    amv::dialog::DialogWindow* GetWindow() const { return m_window.get(); }

    // Selected item of the resolution (0) or screen-mode (1) list; -1 for none.
    int GetSelection(int list) const;
    int GetItemCount(int list) const;
    // The sizes the resolution list offers, in its order: the display's modes, then the
    // configured size when the display does not list it.
    const std::vector<std::pair<int, int>>& GetOfferedSizes() const { return m_sizes; }

    void OnOK();
    void OnCancel();
    void OnUninstall();

    void Callback(amv::flash::MovieView& view, const char* method, const amv::flash::Value* args,
                  uint32_t count, amv::flash::Value& result) override;

private:
    bool OnInitDialog(std::string& error);
    void FillResolutionCombo();
    void FillScreenModeCombo();
    void SetCaptions();
    std::string Text(int offset) const;
    // The registered uninstaller's path; false when none is registered.
    static bool FindUninstaller(std::string& path);

    CGatewickDlg* m_parent;
    const LauncherLanguage* m_language;
    std::unique_ptr<amv::dialog::DialogWindow> m_window;
    std::string m_pending; // a command of the movie, run once its event is handled
    std::vector<std::pair<int, int>> m_sizes;
    bool m_uninstallerStarted = false;
};

// Where the installer leaves the uninstaller's path (the key's default value).
inline constexpr const char* kUninstallKey =
    "Software\\Kestrow Games\\Ambervale Demo\\Installer\\UninstallPath";
