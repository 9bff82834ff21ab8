/*
 * Runs the options dialog as a movie inside a modal window. The lists and captions are pushed into
 * the movie by calling its functions and setting its variables, and selections are read back the
 * same way. A button press arrives in Callback, which just notes the command; the window's
 * after-events handler then carries it out. OnOK copies the selections into the parent's
 * GameConfig and saves it. m_sizes runs parallel to the movie's resolution list, so a selected
 * index leads straight to a width and height.
 */
#include "launcher/OptionsDlg.h"

#include "app/StartupConfig.h"
#include "launcher/DisplayMode.h"
#include "launcher/GatewickDlg.h"
#include "platform/dialog/DialogWindow.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "platform/os/KeyStore.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"

#include <cstdio>
#include <utility>

namespace {

using amv::flash::Value;

// The movie's names for its lists, in the order of the list numbers that GetSelection and
// GetItemCount take.
const char* const kLists[2] = {"resolution", "screenMode"};

bool IsWindowSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= StartupConfig::kMaxDisplaySize &&
           height <= StartupConfig::kMaxDisplaySize;
}

} // namespace

// Both pointers are kept without ownership, so parent and language must outlive the dialog. The
// language is read anew for each text.
COptionsDlg::COptionsDlg(CGatewickDlg* parent, const LauncherLanguage* language)
    : m_parent(parent), m_language(language) {}

COptionsDlg::~COptionsDlg() = default;

std::string COptionsDlg::Text(int offset) const {
    return GetLauncherString(m_parent->GetStrings(), *m_language, offset);
}

// A failed set-up is reported on stderr and looks like a cancel to the caller. Either way the
// window is released, so GetWindow returns null again afterwards.
int COptionsDlg::DoModal() {
    std::string error;
    if (!OnInitDialog(error)) {
        std::fprintf(stderr, "Gatewick: %s\n", error.c_str());
        m_window.reset();
        return amv::dialog::kResultCancel;
    }
    const int result = m_window->RunModal();
    m_window.reset();
    return result;
}

// The order matters: the movie is loaded with the opened window's renderer, and the fill and
// caption steps reach the movie through the window, so SetMovie comes before them.
bool COptionsDlg::OnInitDialog(std::string& error) {
    m_uninstallerStarted = false;
    m_pending.clear();
    m_window = std::make_unique<amv::dialog::DialogWindow>();
    amv::dialog::DialogWindowDesc desc;
    desc.width = kOptionsWidth;
    desc.height = kOptionsHeight;
    desc.parent = m_parent->GetWindow();
    if (!m_window->Open(desc, error)) {
        return false;
    }
    amv::flash::Ref<amv::flash::MovieDef> movie = amv::flash::Ref<amv::flash::MovieDef>::Adopt(
        m_parent->GetMovieHost().LoadMovie(*m_window, "Options.xml", error));
    if (!movie) {
        return false;
    }
    auto view = movie->CreateInstance();
    // This must happen before the view is moved into the window on the next line.
    view->SetExternalInterface(this);
    m_window->SetMovie(std::move(view));
    FillResolutionCombo();
    FillScreenModeCombo();
    SetCaptions();
    // A button that could only do nothing is not offered: a copy without an installer has no
    // uninstaller to start.
    std::string uninstaller;
    // Only the answer counts here; the path is looked up again when the button is pressed.
    m_window->GetMovie()->SetVariable("_root.uninstall.visible",
                                      Value::Boolean(FindUninstaller(uninstaller)));
    m_window->SetTimer(kStartWindowTimer, nullptr);
    m_window->SetAfterEvents([this] {
        // The command is taken out and cleared before it runs, so a later round of events does not
        // repeat it. An unknown or empty command does nothing.
        const std::string command = std::exchange(m_pending, std::string{});
        if (command == "ok") {
            OnOK();
        } else if (command == "cancel") {
            OnCancel();
        } else if (command == "uninstall") {
            OnUninstall();
        }
    });
    return true;
}

// Rebuilds m_sizes and the movie's list in the same order; OnOK relies on the two matching index
// for index.
void COptionsDlg::FillResolutionCombo() {
    amv::flash::MovieView* view = m_window->GetMovie();
    const Value list = Value::String(kLists[0]);
    view->Invoke("clearItems", &list, 1);
    m_sizes.clear();
    for (const DisplayMode& mode : m_parent->GetDisplayModes()) {
        m_sizes.emplace_back(static_cast<int>(mode.Width()), static_cast<int>(mode.Height()));
    }
    // The player's size stays the choice until the player makes another, even on a display
    // that does not list it (a window may have any size): OK must not replace it unasked.
    const std::pair<int, int> configured(m_parent->GetConfig().GetWidth(),
                                         m_parent->GetConfig().GetHeight());
    int selected = -1;
    for (size_t i = 0; i < m_sizes.size() && selected < 0; ++i) {
        if (m_sizes[i] == configured) {
            selected = static_cast<int>(i);
        }
    }
    // With three display modes and an unlisted 900 x 700 configured, that size becomes item 3 and
    // is selected. A size below 1 or above the limit is not added.
    if (selected < 0 && IsWindowSize(configured.first, configured.second)) {
        m_sizes.push_back(configured);
        selected = static_cast<int>(m_sizes.size()) - 1;
    }
    for (const auto& [width, height] : m_sizes) {
        char text[64];
        std::snprintf(text, sizeof text, "%d x %d", width, height);
        const Value args[] = {list, Value::String(text)};
        view->Invoke("addItem", args, 2);
    }
    // Reached with an unusable configured size: the first mode is chosen, or -1 is passed on when
    // there are no sizes.
    if (selected < 0 && !m_sizes.empty()) {
        selected = 0;
    }
    const Value args[] = {list, Value::Number(selected)};
    view->Invoke("select", args, 2);
}

void COptionsDlg::FillScreenModeCombo() {
    amv::flash::MovieView* view = m_window->GetMovie();
    const Value list = Value::String(kLists[1]);
    view->Invoke("clearItems", &list, 1);
    // Full screen must stay item 0 and windowed item 1: the selection below and OnOK both depend
    // on it.
    const Value full[] = {list, Value::String(Text(LauncherText::kFullScreen))};
    view->Invoke("addItem", full, 2);
    const Value windowed[] = {list, Value::String(Text(LauncherText::kWindowed))};
    view->Invoke("addItem", windowed, 2);
    const Value args[] = {list, Value::Number(m_parent->GetConfig().IsFullScreen() ? 0 : 1)};
    view->Invoke("select", args, 2);
}

void COptionsDlg::SetCaptions() {
    m_window->SetTitle(Text(LauncherText::kOptionsTitle));
    amv::flash::MovieView* view = m_window->GetMovie();
    view->SetVariable("_root.title.text", Value::String(Text(LauncherText::kOptionsTitle)));
    view->SetVariable("_root.resolutionLabel.text", Value::String(Text(LauncherText::kResolution)));
    view->SetVariable("_root.screenModeLabel.text", Value::String(Text(LauncherText::kScreenMode)));
    const std::pair<const char*, int> buttons[] = {
        {"uninstall", LauncherText::kUninstall},
        {"cancel", LauncherText::kCancel},
        {"ok", LauncherText::kOk},
    };
    // Each state of a button draws its own label, so a hovered or pressed button keeps it.
    for (const auto& [button, offset] : buttons) {
        const Value text = Value::String(Text(offset));
        for (const char* state : {"up", "over", "down"}) {
            // For the ok button this gives "_root.ok.up.label.text", then the same path with over
            // and down.
            const std::string path = std::string("_root.") + button + "." + state + ".label.text";
            view->SetVariable(path.c_str(), text);
        }
    }
}

// Asks the movie itself, so it follows what the player has picked. A closed window, another list
// number or an answer that is not a number gives -1.
int COptionsDlg::GetSelection(int list) const {
    if (!m_window || m_window->GetMovie() == nullptr || list < 0 || list > 1) {
        return -1;
    }
    const Value arg = Value::String(kLists[list]);
    const Value v = m_window->GetMovie()->Invoke("selected", &arg, 1);
    return v.GetType() == Value::Type::Number ? static_cast<int>(v.GetNumber()) : -1;
}

// Guards like GetSelection, but answers 0 when there is nothing to ask.
int COptionsDlg::GetItemCount(int list) const {
    if (!m_window || m_window->GetMovie() == nullptr || list < 0 || list > 1) {
        return 0;
    }
    const Value arg = Value::String(kLists[list]);
    const Value v = m_window->GetMovie()->Invoke("itemCount", &arg, 1);
    return v.GetType() == Value::Type::Number ? static_cast<int>(v.GetNumber()) : 0;
}

void COptionsDlg::OnOK() {
    GameConfig& config = m_parent->GetConfig();
    const int r = GetSelection(0);
    // The index comes from the movie, so it is checked against m_sizes before use; out of range,
    // the configured size stays.
    if (r >= 0 && static_cast<size_t>(r) < m_sizes.size()) {
        config.SetWidth(m_sizes[static_cast<size_t>(r)].first);
        config.SetHeight(m_sizes[static_cast<size_t>(r)].second);
    }
    const int m = GetSelection(1);
    // Without a selection the configured screen mode is left alone.
    if (m >= 0) {
        config.SetScreenMode(m == 0);
    }
    if (r >= 0) {
        const std::string& path = m_parent->GetConfigPath();
        // Saving a configuration that never loaded would replace the player's file with one
        // lacking its contents.
        if (!config.IsLoaded()) {
            std::fprintf(stderr, "Gatewick: %s did not load; the options are not saved over it\n",
                         path.c_str());
        } else if (path.empty() || !config.Save(path)) {
            std::fprintf(stderr, "Gatewick: cannot save the options to %s\n", path.c_str());
        }
    }
    // The dialog closes with OK even if saving failed; the new values then remain in the parent's
    // configuration in memory.
    m_window->EndDialog(amv::dialog::kResultOk);
}

// The configuration needs no restoring, since selections are copied into it only by OnOK.
void COptionsDlg::OnCancel() {
    m_window->EndDialog(amv::dialog::kResultCancel);
}

// Each step runs only if the one before succeeded, and a registered but empty path counts as none.
bool COptionsDlg::FindUninstaller(std::string& path) {
    std::string storePath;
    amv::os::KeyStore store;
    path.clear();
    return amv::os::GetKeyStorePath(storePath) && store.Load(storePath) &&
           store.GetText(kUninstallKey, "", path) && !path.empty();
}

void COptionsDlg::OnUninstall() {
    std::string uninstaller;
    // The registration may have gone since the button was shown, so it is checked again.
    if (!FindUninstaller(uninstaller)) {
        return;
    }
    amv::os::ProcessStart start;
    start.program = uninstaller;
    std::string reason;
    if (!amv::os::StartProcess(start, nullptr, reason)) {
        std::fprintf(stderr, "Gatewick: cannot start the uninstaller %s: %s\n", uninstaller.c_str(),
                     reason.c_str());
        const std::string text = Text(LauncherText::kUninstallFailed);
        const std::string caption = Text(LauncherText::kErrorCaption);
        amv::os::MessageBoxRequest box;
        box.caption = caption.c_str();
        box.text = text.c_str();
        box.icon = amv::os::MessageBoxIcon::Error;
        amv::os::ShowMessageBox(box);
        // The dialog stays open after a failed start, leaving the player free to choose OK or
        // Cancel.
        return;
    }
    // The dialog ends with the same result as a cancel, so this flag is what tells the caller the
    // uninstaller is running. OnInitDialog clears it at the next opening.
    m_uninstallerStarted = true;
    m_window->EndDialog(amv::dialog::kResultCancel);
}

// Accepts just "command" with a string as its first argument. A second command arriving before the
// handler runs replaces the first.
void COptionsDlg::Callback(amv::flash::MovieView&, const char* method, const Value* args,
                           uint32_t count, Value&) {
    if (method != nullptr && std::string(method) == "command" && count >= 1 &&
        args[0].GetType() == Value::Type::String) {
        m_pending = args[0].GetString();
    }
}
