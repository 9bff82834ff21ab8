#include "boot/ProgramEntry.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "core/memory/DebugTextSink.h"
#include "core/memory/MemoryManager.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/ServiceDeviceTable.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RuntimeFolder.h"
#include "platform/os/Signals.h"
#include "platform/os/SingleInstance.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"

#include <memory>

namespace {

const MainThreadMarker* g_processMarker = nullptr;

KRString InstanceName() {
    KRUnicodeString wide(u"Global\\");
    wide.AppendChars(kGameTitle);
    KRString name;
    name.AssignWide(wide.CStr());
    return name;
}

KRString TitleText() {
    KRString title;
    title.AssignWide(kGameTitle);
    return title;
}

// The part of the run that needs the file services: the configuration and the game.
int RunWithFileServices(const CommandLine& commandLine, GameRunFunction run) {
    LooseFileDeviceTable table;
    amv::os::InstallPosixFileServices(table);
    int exitCode = kExitNoStartupConfig;
    const std::unique_ptr<StartupConfig> config(CreateStartupConfig(commandLine));
    if (config != nullptr) {
        exitCode = run != nullptr ? run(commandLine, *config) : 0;
    }
    UninstallFileServices();
    return exitCode;
}

} // namespace

MainThreadMarker::MainThreadMarker() : m_thread(std::this_thread::get_id()) {
    if (g_processMarker == nullptr) {
        g_processMarker = this;
    }
}

MainThreadMarker::~MainThreadMarker() {
    if (g_processMarker == this) {
        g_processMarker = nullptr;
    }
}

const MainThreadMarker* MainThreadMarker::GetProcessMarker() {
    return g_processMarker;
}

int RunProgramEntry(const KRString& commandLineText, GameRunFunction run) {
    const MainThreadMarker marker;
    // Before the first file is written, so that Ctrl-C never cuts a write in half.
    const bool signalsInstalled = amv::os::InstallQuitSignalHandlers();
    MemoryManager* memory = GetMemoryManager();
    memory->PushLabel("WinMain");

    KRPlatform platform;
    SetPlatform(&platform);
    DebugTextSink debugText(platform);

    int exitCode = kExitSecondInstance;
    if (platform.AcquireSingleInstance(InstanceName().CStr())) {
        {
            CommandLine commandLine;
            commandLine.ParseText(commandLineText);
            exitCode = RunWithFileServices(commandLine, run);
        }
        memory->FinishEntryPoint(debugText);
        platform.ReleaseSingleInstance();
    } else if (const char* reason = amv::os::GetRuntimeFolderError(); reason[0] != 0) {
        // Not a second copy: the folder for the lock is not safe to use, and the player must
        // learn why the game does not start.
        const KRString title = TitleText();
        amv::os::MessageBoxRequest request;
        request.caption = title.CStr();
        request.text = reason;
        amv::os::ShowMessageBox(request);
    } else {
        // The running copy keeps the player; this one leaves without a window of its own, but
        // says why where the player looks: a box on a display, the terminal otherwise. The
        // running copy's window cannot be raised from here, so the box is all a player who
        // started the game from a menu would see.
        const KRString title = TitleText();
        KRString text(title);
        text.AppendChars(" is already running; this copy ends.");
        ReportStartupLine(text.CStr());
        if (!amv::os::FindRunningInstanceWindow(title.CStr()) &&
            amv::os::IsMessageBoxDisplayAvailable()) {
            amv::os::MessageBoxRequest request;
            request.caption = title.CStr();
            request.text = text.CStr();
            request.icon = amv::os::MessageBoxIcon::Warning;
            amv::os::ShowMessageBox(request);
        }
    }

    SetPlatform(nullptr);
    if (signalsInstalled) {
        amv::os::RestoreQuitSignalHandlers();
    }
    return exitCode;
}

KRString JoinArguments(int argc, const char* const* argv) {
    KRString text("");
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (i > 1) {
            text.AppendChar(' ');
        }
        text.AppendChars(argv[i] != nullptr ? argv[i] : "");
    }
    return text;
}
