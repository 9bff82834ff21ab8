#pragma once

#include "launcher/DisplayMode.h"
#include "launcher/FancyButton.h"
#include "launcher/GameConfig.h"
#include "launcher/LauncherLanguage.h"
#include "launcher/LauncherMovies.h"
#include "launcher/OptionsDlg.h"
#include "platform/flash/Hooks.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace amv::dialog {
class DialogWindow;
}

// Where the launcher finds its parts.
struct LauncherSettings {
    // The movies, scripts, strings and bitmaps.
    std::string dataFolder = "Launcher";
    // Where the game program lies; empty is the launcher's own folder.
    std::string programFolder;
    std::string gameProgram = "AmvRetail";
    // The product's web page; only an https address is opened.
    std::string webAddress;
    // The game's configuration in the working folder, copied to the player's when newer.
    std::string workingConfig = "StartPC.cfg";
};

inline constexpr int kStartWindowTimer = 34; // ms

// The start window: the background with the Launch, Website and Options picture buttons.
class CGatewickDlg final : public amv::flash::ExternalInterface {
public:
    explicit CGatewickDlg(LauncherSettings settings);
    ~CGatewickDlg() override;

    // Sets the window up and runs it; kResultOk when the game was started. False in ok when
    // the window could not be set up (error says why).
    int DoModal(bool& ok, std::string& error);
    // The set-up alone (DoModal runs it first).
    bool OnInitDialog(std::string& error);

    void OnLaunch();
    void OnOptions();
    void OnWebsite();
    void OnTimer();
    // Only an https address is opened; the Website button shows only with one.
    static bool IsWebAddress(const std::string& address);

    void Callback(amv::flash::MovieView& view, const char* method, const amv::flash::Value* args,
                  uint32_t count, amv::flash::Value& result) override;

    const std::vector<DisplayMode>& GetDisplayModes() const { return m_displayModes; }
    GameConfig& GetConfig() { return m_config; }
    const std::string& GetConfigPath() const { return m_configPath; }
    const LauncherLanguage& GetLanguage() const { return m_language; }
    const LauncherStrings& GetStrings() const { return m_strings; }
    LauncherMovieHost& GetMovieHost() { return m_host; }
    amv::dialog::DialogWindow* GetWindow() const { return m_window.get(); }
    COptionsDlg& GetOptions() { return *m_options; }
    FancyButton& GetButton(int index) { return *m_buttons[index]; }
    FancyButton* FindButton(const std::string& instance);
    // The game's process once Launch started it; 0 before.
    pid_t GetGameProcess() const { return m_game; }

private:
    LauncherSettings m_settings;
    std::unique_ptr<COptionsDlg> m_options;
    std::vector<DisplayMode> m_displayModes;
    GameConfig m_config;
    std::string m_configPath;
    LauncherLanguage m_language;
    LauncherStrings m_strings;
    LauncherMovieHost m_host;
    std::unique_ptr<amv::dialog::DialogWindow> m_window;
    std::unique_ptr<FancyButton> m_buttons[3];
    std::string m_pending;
    pid_t m_game = 0;
};

// The launch button's place in the start window, and the others'.
inline constexpr ClientRect kLaunchRect{128, 127, 129, 44};
inline constexpr ClientRect kOptionsRect{9, 146, 105, 24};
inline constexpr ClientRect kWebsiteRect{273, 146, 105, 24};
inline constexpr int kStartWindowWidth = 387;
inline constexpr int kStartWindowHeight = 179;
inline constexpr int kOptionsWidth = 279;
inline constexpr int kOptionsHeight = 171;
