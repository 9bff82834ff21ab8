#include "launcher/OptionsDlg.h"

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

const char* const kLists[2] = {"resolution", "screenMode"};

} // namespace

COptionsDlg::COptionsDlg(CGatewickDlg* parent, const LauncherLanguage* language)
    : m_parent(parent), m_language(language) {}

COptionsDlg::~COptionsDlg() = default;

std::string COptionsDlg::Text(int offset) const {
    return GetLauncherString(m_parent->GetStrings(), *m_language, offset);
}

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
    view->SetExternalInterface(this);
    m_window->SetMovie(std::move(view));
    FillResolutionCombo();
    FillScreenModeCombo();
    SetCaptions();
    m_window->SetTimer(kStartWindowTimer, nullptr);
    m_window->SetAfterEvents([this] {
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

void COptionsDlg::FillResolutionCombo() {
    amv::flash::MovieView* view = m_window->GetMovie();
    const Value list = Value::String(kLists[0]);
    view->Invoke("clearItems", &list, 1);
    int selected = -1;
    const auto& modes = m_parent->GetDisplayModes();
    for (size_t i = 0; i < modes.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(modes[i].Width()),
                      static_cast<int>(modes[i].Height()));
        const Value args[] = {list, Value::String(text)};
        view->Invoke("addItem", args, 2);
        if (selected < 0 &&
            static_cast<int>(modes[i].Width()) == m_parent->GetConfig().GetWidth() &&
            static_cast<int>(modes[i].Height()) == m_parent->GetConfig().GetHeight()) {
            selected = static_cast<int>(i);
        }
    }
    if (selected < 0 && !modes.empty()) {
        selected = 0;
    }
    const Value args[] = {list, Value::Number(selected)};
    view->Invoke("select", args, 2);
}

void COptionsDlg::FillScreenModeCombo() {
    amv::flash::MovieView* view = m_window->GetMovie();
    const Value list = Value::String(kLists[1]);
    view->Invoke("clearItems", &list, 1);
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
    const std::pair<const char*, int> captions[] = {
        {"_root.resolutionLabel.text", LauncherText::kResolution},
        {"_root.screenModeLabel.text", LauncherText::kScreenMode},
        {"_root.uninstall.up.label.text", LauncherText::kUninstall},
        {"_root.cancel.up.label.text", LauncherText::kCancel},
        {"_root.ok.up.label.text", LauncherText::kOk},
    };
    for (const auto& [path, offset] : captions) {
        view->SetVariable(path, Value::String(Text(offset)));
    }
}

int COptionsDlg::GetSelection(int list) const {
    if (!m_window || m_window->GetMovie() == nullptr || list < 0 || list > 1) {
        return -1;
    }
    const Value arg = Value::String(kLists[list]);
    const Value v = m_window->GetMovie()->Invoke("selected", &arg, 1);
    return v.GetType() == Value::Type::Number ? static_cast<int>(v.GetNumber()) : -1;
}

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
    const auto& modes = m_parent->GetDisplayModes();
    const int r = GetSelection(0);
    if (r >= 0 && static_cast<size_t>(r) < modes.size()) {
        config.SetWidth(static_cast<int>(modes[static_cast<size_t>(r)].Width()));
        config.SetHeight(static_cast<int>(modes[static_cast<size_t>(r)].Height()));
    }
    const int m = GetSelection(1);
    if (m >= 0) {
        config.SetScreenMode(m == 0);
    }
    if (r >= 0) {
        const std::string& path = m_parent->GetConfigPath();
        if (!config.IsLoaded()) {
            std::fprintf(stderr, "Gatewick: %s did not load; the options are not saved over it\n",
                         path.c_str());
        } else if (path.empty() || !config.Save(path)) {
            std::fprintf(stderr, "Gatewick: cannot save the options to %s\n", path.c_str());
        }
    }
    m_window->EndDialog(amv::dialog::kResultOk);
}

void COptionsDlg::OnCancel() {
    m_window->EndDialog(amv::dialog::kResultCancel);
}

void COptionsDlg::OnUninstall() {
    std::string storePath;
    amv::os::KeyStore store;
    std::string uninstaller;
    if (!amv::os::GetKeyStorePath(storePath) || !store.Load(storePath) ||
        !store.GetText(kUninstallKey, "", uninstaller) || uninstaller.empty()) {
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
        return;
    }
    m_uninstallerStarted = true;
    m_window->EndDialog(amv::dialog::kResultCancel);
}

void COptionsDlg::Callback(amv::flash::MovieView&, const char* method, const Value* args,
                           uint32_t count, Value&) {
    if (method != nullptr && std::string(method) == "command" && count >= 1 &&
        args[0].GetType() == Value::Type::String) {
        m_pending = args[0].GetString();
    }
}
