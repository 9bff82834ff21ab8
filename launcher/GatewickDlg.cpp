/*
 * Runs the launcher's start window, from reading the player's settings to starting the game,
 * opening the options or the web page. DoModal sets everything up through OnInitDialog and then
 * blocks in the window's modal loop. There the timer animates the buttons, while the movie reports
 * hovering and clicks through Callback. A click is only noted in m_pending; the after-events hook
 * takes it out and runs the matching handler, which may end the dialog.
 */
#include "launcher/GatewickDlg.h"

#include "platform/dialog/DialogWindow.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "platform/os/MessageBox.h"
#include "platform/os/OpenAddress.h"
#include "platform/os/Process.h"

#include <cstdio>
#include <utility>

namespace {

// A missing or non-string argument gives an empty text, which matches no button and no command.
std::string ArgText(const amv::flash::Value* args, uint32_t count, uint32_t index) {
    if (index >= count) {
        return {};
    }
    const amv::flash::Value& v = args[index];
    return v.GetType() == amv::flash::Value::Type::String ? v.GetString() : std::string{};
}

} // namespace

// The host takes its folder from m_settings because the parameter has already been moved from. The
// options dialog gets the address of m_language, which is filled in only by OnInitDialog, so it
// must not be relied on before then.
CGatewickDlg::CGatewickDlg(LauncherSettings settings)
    : m_settings(std::move(settings)), m_host(m_settings.dataFolder) {
    m_options = std::make_unique<COptionsDlg>(this, &m_language);
    EnumerateDisplayModes(m_displayModes);
    m_buttons[0] = std::make_unique<FancyButton>("launch");
    m_buttons[1] = std::make_unique<FancyButton>("website");
    m_buttons[2] = std::make_unique<FancyButton>("options");
}

CGatewickDlg::~CGatewickDlg() = default;

// Null for a name that is none of the three; callers must check.
FancyButton* CGatewickDlg::FindButton(const std::string& instance) {
    for (auto& button : m_buttons) {
        if (button->Instance() == instance) {
            return button.get();
        }
    }
    return nullptr;
}

// Only a window that does not open or a movie that does not load fails the set-up; a missing icon,
// configuration or text file is tolerated. The order matters: the configuration gives the locale,
// the locale the language, and the language both the title and the button pictures.
bool CGatewickDlg::OnInitDialog(std::string& error) {
    m_window = std::make_unique<amv::dialog::DialogWindow>();
    amv::dialog::DialogWindowDesc desc;
    desc.width = kStartWindowWidth;
    desc.height = kStartWindowHeight;
    if (!m_window->Open(desc, error)) {
        return false;
    }
    std::vector<uint8_t> icon;
    uint32_t iconWidth = 0, iconHeight = 0;
    if (m_host.Images().ReadBitmap(128, icon, iconWidth, iconHeight)) {
        m_window->SetIcon(icon, static_cast<int32_t>(iconWidth), static_cast<int32_t>(iconHeight));
    }

    m_configPath = GetLauncherConfigPath();
    if (!m_configPath.empty()) {
        // Before the load, so that a newer working copy is what gets read. Neither result is
        // checked: after a failed load the locale falls back to "US".
        SyncLauncherConfig(m_configPath, m_settings.workingConfig);
        m_config.Load(m_configPath);
    }
    m_language = LookupLauncherLanguage(m_config.GetLocale());
    const std::string stringsPath = m_settings.dataFolder + "/LauncherStrings.xml";
    if (!m_strings.Load(stringsPath)) {
        std::fprintf(stderr, "Gatewick: no texts in %s\n", stringsPath.c_str());
    }
    std::fprintf(stderr, "Gatewick: read %s, language %s\n",
                 m_configPath.empty() ? "(no player folder)" : m_configPath.c_str(),
                 m_language.code.c_str());
    if (m_language.stringBase == 0) {
        std::fprintf(stderr, "Gatewick: no texts for the locale '%s'\n", m_language.code.c_str());
    }
    m_window->SetTitle(GetLauncherString(m_strings, m_language, LauncherText::kTitle));

    amv::flash::Ref<amv::flash::MovieDef> movie = amv::flash::Ref<amv::flash::MovieDef>::Adopt(
        m_host.LoadMovie(*m_window, "StartWindow.xml", error));
    if (!movie) {
        return false;
    }
    auto view = movie->CreateInstance();
    view->SetExternalInterface(this);
    // Ownership passes to the window on the next line; this plain pointer, which the buttons keep
    // too, is good only while the window holds the movie.
    amv::flash::MovieView* shown = view.get();
    m_window->SetMovie(std::move(view));

    const int base = m_language.bitmapBase;
    // A language without pictures has base 0, and its ids must stay 0 so that Setup skips them;
    // adding the offset would make ids such as 5. With a base of 200 the launch button gets 204
    // normal and 205 pressed.
    auto id = [base](int offset) { return base != 0 ? base + offset : 0; };
    // Only this button bobs: at 0.4 a tick a full swing takes about 16 ticks. The other two have
    // no amplitude and react to hovering alone.
    m_buttons[0]->Setup(shown, id(5), id(4), 1.2f, 5.0f, 0.4f, kLaunchRect);
    m_buttons[1]->Setup(shown, id(1), id(0), 1.2f, 0.0f, 0.0f, kWebsiteRect);
    m_buttons[2]->Setup(shown, id(3), id(2), 1.2f, 0.0f, 0.0f, kOptionsRect);
    // Without a page to open the button could only do nothing.
    shown->SetVariable("_root.website.visible",
                       amv::flash::Value::Boolean(IsWebAddress(m_settings.webAddress)));

    m_window->SetTimer(kStartWindowTimer, [this] { OnTimer(); });
    m_window->SetAfterEvents([this] {
        // Emptied before the handler runs, so a command is carried out once even if the hook is
        // entered again while the options or a message box are open.
        const std::string command = std::exchange(m_pending, std::string{});
        if (command == "launch") {
            OnLaunch();
        } else if (command == "options") {
            OnOptions();
        } else if (command == "website") {
            OnWebsite();
        }
    });
    return true;
}

// A failed set-up also returns the cancel result, so ok is what tells it from a player closing the
// window.
int CGatewickDlg::DoModal(bool& ok, std::string& error) {
    ok = OnInitDialog(error);
    if (!ok) {
        return amv::dialog::kResultCancel;
    }
    return m_window->RunModal();
}

void CGatewickDlg::OnTimer() {
    bool moved = false;
    for (auto& button : m_buttons) {
        // Animate stands first in the expression: after the || it would be skipped once a button
        // had moved, and the later buttons would miss their tick.
        moved = button->Animate() || moved;
    }
    if (moved) {
        m_window->Invalidate();
    }
}

// Hovering only sets a target scale and is handled at once; commands wait for the after-events
// hook, since they may open a dialog or end this one while the movie is still making its call.
void CGatewickDlg::Callback(amv::flash::MovieView&, const char* method,
                            const amv::flash::Value* args, uint32_t count, amv::flash::Value&) {
    const std::string name = method != nullptr ? method : "";
    const std::string what = ArgText(args, count, 0);
    if (name == "hover" || name == "leave") {
        if (FancyButton* button = FindButton(what)) {
            if (name == "hover") {
                button->OnMouseHover();
            } else {
                button->OnMouseLeave();
            }
        }
    } else if (name == "command") {
        // One slot: a second command before the hook runs replaces the first.
        m_pending = what;
    }
}

void CGatewickDlg::OnLaunch() {
    const std::string folder =
        m_settings.programFolder.empty() ? amv::os::GetProgramFolder() : m_settings.programFolder;
    amv::os::ProcessStart start;
    start.program = folder + "/" + m_settings.gameProgram;
    std::string reason;
    if (!amv::os::StartProcess(start, &m_game, reason)) {
        // The launcher stays open, so that the player can see why and try again.
        const std::string text = "Cannot start " + start.program + ": " + reason;
        std::fprintf(stderr, "Gatewick: %s\n", text.c_str());
        // Kept in a named string because the box is given a pointer into it, which has to last
        // until ShowMessageBox returns.
        const std::string caption =
            GetLauncherString(m_strings, m_language, LauncherText::kErrorCaption);
        amv::os::MessageBoxRequest box;
        box.caption = caption.empty() ? "Error" : caption.c_str();
        box.text = text.c_str();
        box.icon = amv::os::MessageBoxIcon::Error;
        amv::os::ShowMessageBox(box);
        return;
    }
    m_window->EndDialog(amv::dialog::kResultOk);
}

void CGatewickDlg::OnOptions() {
    const int result = m_options->DoModal();
    // Once the uninstaller has been started from the options, the start window closes as well.
    if (result == amv::dialog::kResultCancel && m_options->UninstallerStarted()) {
        m_window->EndDialog(amv::dialog::kResultCancel);
    }
    m_window->Invalidate();
}

bool CGatewickDlg::IsWebAddress(const std::string& address) {
    return address.rfind("https://", 0) == 0 && address.size() > 8;
}

// Tests the address again rather than relying on the button being hidden, since any "website"
// command from the movie leads here.
void CGatewickDlg::OnWebsite() {
    const std::string& address = m_settings.webAddress;
    if (!IsWebAddress(address)) {
        // The joined text is a temporary that lives until the whole fprintf call is done, so its
        // c_str() is valid there.
        std::fprintf(stderr, "Gatewick: %s\n",
                     address.empty() ? "no web page is set (AMV_WEB_PAGE_URL)"
                                     : ("not an https address, not opened: " + address).c_str());
        return;
    }
    amv::os::OpenAddress(address.c_str());
}
