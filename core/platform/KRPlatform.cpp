/*
 * Puts one object in front of the operating system for the rest of the program. Most methods pass
 * straight to a free function or to the os layer; the object itself keeps the state between calls,
 * such as the controller, the instance lock, the owner window and the switches for boxes and debug
 * text. Taken events flow through PumpMessages, which first updates the shared keyboard state and
 * then dispatches to the window, and KeyToChar reads that same state. SetOwnerWindow and
 * SetMessageBoxesEnabled affect only the MessageBox calls that come after them.
 */
#include "core/platform/KRPlatform.h"

#include "core/platform/ForceFeedback.h"
#include "core/platform/GameController.h"
#include "core/platform/KeyToChar.h"
#include "core/platform/LocalTime.h"
#include "core/platform/PlatformHandle.h"
#include "core/platform/Screen.h"
#include "core/platform/SystemFacts.h"
#include "core/platform/TextConversion.h"
#include "core/platform/WALWindowWin32.h"
#include "platform/os/Events.h"
#include "platform/os/MessageBox.h"
#include "platform/os/SingleInstance.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

// Does not own the object. Destroying the platform leaves this pointer as it was, so
// SetPlatform(nullptr) has to go with the destruction.
KRPlatform* g_platform = nullptr;

constexpr int32_t kDefaultScreenWidth = 1024;
constexpr int32_t kDefaultScreenHeight = 768;

// Converts in two passes, first for the size and then for the bytes. The size counts the closing
// zero, so an empty text still gives 1 and a size of 0 can only mean failure.
bool ToUtf8(const char16_t* text, std::string& out) {
    const uint32_t size = ::Utf16ToUtf8Length(text);
    if (size == 0) {
        return false;
    }
    out.resize(size);
    if (::Utf16ToUtf8(text, size, out.data()) == 0) {
        return false;
    }
    // Drops the closing zero from the string's length: "OK" needs 3 bytes and ends as a string of
    // length 2.
    out.resize(size - 1);
    return true;
}

// Keeps the os layer's enumeration apart from the numbers callers see, so either can change
// without the other. None, and a value outside the list, gives kMessageBoxResultNone.
int32_t ToResult(amv::os::MessageBoxResult result) {
    switch (result) {
    case amv::os::MessageBoxResult::Ok:
        return kMessageBoxResultOk;
    case amv::os::MessageBoxResult::Cancel:
        return kMessageBoxResultCancel;
    case amv::os::MessageBoxResult::Yes:
        return kMessageBoxResultYes;
    case amv::os::MessageBoxResult::No:
        return kMessageBoxResultNo;
    case amv::os::MessageBoxResult::None:
        break;
    }
    return kMessageBoxResultNone;
}

} // namespace

KRPlatform::KRPlatform() = default;

KRPlatform::~KRPlatform() {
    ::DeleteGameController(m_controller);
    m_controller = nullptr;
    ReleaseSingleInstance();
    // Posted last, once the controller is deleted and the instance lock given back.
    amv::os::PostQuit(0);
}

void KRPlatform::Quit() {
    amv::os::PostQuit(0);
}

bool KRPlatform::PumpMessages() {
    while (amv::os::HasEvent()) {
        amv::os::Event event;
        // A failed fetch ends the pump just as a quit does. Events still queued behind the quit
        // are not dispatched by this call.
        if (!amv::os::NextEvent(event) || event.type == amv::os::EventType::Quit) {
            return false;
        }
        // The keyboard state follows the messages taken, so KeyToChar during a key's
        // handling sees that key as it now is.
        if (event.type == amv::os::EventType::KeyDown || event.type == amv::os::EventType::KeyUp) {
            GetKeyboardState().OnKey(event.key.virtualKey,
                                     event.type == amv::os::EventType::KeyDown, event.key.repeat);
        }
        DispatchWindowEvent(event);
    }
    return true;
}

bool KRPlatform::AcquireSingleInstance(const char* name) {
    if (m_instanceLock != nullptr) {
        // This process holds a lock already: whatever the name, it is not a new instance.
        return false;
    }
    // The lock is kept in the object, because holding it is what marks this process as the running
    // instance until ReleaseSingleInstance or the destructor.
    m_instanceLock = amv::os::AcquireInstanceLock(name);
    return m_instanceLock != nullptr;
}

void KRPlatform::ReleaseSingleInstance() {
    amv::os::ReleaseInstanceLock(m_instanceLock);
    // Clearing the pointer lets a later AcquireSingleInstance try again instead of being refused
    // at its first check.
    m_instanceLock = nullptr;
}

int32_t KRPlatform::MessageBox(const char16_t* caption, const char16_t* text, int32_t buttons,
                               int32_t icon) {
    // Tested before the arguments, so with boxes disabled even a null text or an unknown kind
    // answers Ok.
    if (!m_messageBoxesEnabled) {
        return kMessageBoxResultOk;
    }
    if (caption == nullptr || text == nullptr) {
        return kMessageBoxResultNone;
    }
    amv::os::MessageBoxRequest request;
    switch (buttons) {
    case kMessageBoxOk:
        request.buttons = amv::os::MessageBoxButtons::Ok;
        break;
    case kMessageBoxOkCancel:
        request.buttons = amv::os::MessageBoxButtons::OkCancel;
        break;
    case kMessageBoxYesNo:
        request.buttons = amv::os::MessageBoxButtons::YesNo;
        break;
    // An unknown button set is refused before any conversion or cursor change, so nothing has to
    // be undone.
    default:
        return kMessageBoxResultNone;
    }
    switch (icon) {
    case kMessageBoxIconQuestion:
        request.icon = amv::os::MessageBoxIcon::Question;
        break;
    case kMessageBoxIconError:
        request.icon = amv::os::MessageBoxIcon::Error;
        break;
    // Both values lead to the same picture; the os request has one icon for the two.
    case kMessageBoxIconWarning:
    case kMessageBoxIconExclamation:
        request.icon = amv::os::MessageBoxIcon::Warning;
        break;
    default:
        return kMessageBoxResultNone;
    }
    // The request holds bare pointers into these strings, so they must outlive the ShowMessageBox
    // call and stay unchanged after c_str is taken.
    std::string captionUtf8;
    std::string textUtf8;
    if (!ToUtf8(caption, captionUtf8) || !ToUtf8(text, textUtf8)) {
        return kMessageBoxResultNone;
    }
    request.caption = captionUtf8.c_str();
    request.text = textUtf8.c_str();
    // Window ids are 32-bit; a handle that does not fit names no window of ours.
    request.parentWindow = m_ownerWindow <= UINT32_MAX ? static_cast<uint32_t>(m_ownerWindow) : 0u;
    // The game hides the cursor over its window; the box needs it.
    ShowSystemCursor(true);
    const amv::os::MessageBoxResult result = amv::os::ShowMessageBox(request);
    // Runs whatever the box answered, so a box that could not be shown does not leave the cursor
    // visible.
    ShowSystemCursor(false);
    return ToResult(result);
}

void KRPlatform::SetMessageBoxesEnabled(bool enabled) {
    m_messageBoxesEnabled = enabled;
}

void KRPlatform::SetOwnerWindow(const PlatformHandle* window) {
    // Only the handle's value is kept, not the PlatformHandle, so the caller's object need not
    // live on. The value 0 stands for no parent.
    m_ownerWindow = window != nullptr ? window->GetValue() : 0;
}

bool KRPlatform::KeyToChar(char& out, const uint32_t& keyCode, uint32_t /*scanCode*/) {
    // Mouse and pad codes share the numbering from 256 up and have no entry in the keyboard state.
    if (keyCode >= KeyboardState::kKeyCount) {
        return false;
    }
    return TranslateKeyToChar(keyCode, GetKeyboardState(), out);
}

uint64_t KRPlatform::GetMilliseconds() const {
    return m_clock.GetMilliseconds();
}

bool KRPlatform::AddPerfCounter(const char* name, const char* help, int32_t** valueSlot,
                                int32_t scale) {
    return ::AddPerfCounter(m_perfCounters, name, help, valueSlot, scale);
}

bool KRPlatform::InstallPerfCounters(const char* applicationName, const char* libraryFolder) {
    return ::InstallPerfCounters(m_perfCounters, applicationName, libraryFolder);
}

bool KRPlatform::UninstallPerfCounters(const char* applicationName) {
    return ::UninstallPerfCounters(m_perfCounters, applicationName);
}

uint32_t KRPlatform::GetProcessPrivateBytes(const char* processName) {
    return ::GetProcessPrivateBytes(processName);
}

uint32_t KRPlatform::GetProcessVirtualBytesPeak(const char* processName) {
    return ::GetProcessVirtualBytesPeak(processName);
}

void KRPlatform::SetDebugStringsAllowed(bool allowed) {
    m_debugStringsAllowed = allowed;
}

void KRPlatform::DebugString(const char* text) {
    if (m_debugStringsAllowed && text != nullptr) {
        // Writes the text as it is: fputs adds no line break, so the caller supplies its own.
        std::fputs(text, stderr);
    }
}

uint32_t KRPlatform::Utf8ToUtf16Length(const char* text) {
    // The leading :: is needed here and in the similar forwards below: inside the class the plain
    // name means this method, which would then call itself without end.
    return ::Utf8ToUtf16Length(text);
}

uint32_t KRPlatform::Utf8ToUtf16(const char* text, uint32_t capacity, char16_t* out) {
    return ::Utf8ToUtf16(text, capacity, out);
}

uint32_t KRPlatform::Utf16ToUtf8Length(const char16_t* text) {
    return ::Utf16ToUtf8Length(text);
}

uint32_t KRPlatform::Utf16ToUtf8(const char16_t* text, uint32_t capacity, char* out) {
    return ::Utf16ToUtf8(text, capacity, out);
}

int32_t KRPlatform::Reserved21() {
    return 1;
}

const char* KRPlatform::GetUserName() {
    return ::GetUserName();
}

const char* KRPlatform::GetComputerName() {
    return ::GetComputerName();
}

const char* KRPlatform::GetOSVersionText() {
    return ::GetOSVersionText();
}

void KRPlatform::Reserved25() {}

void KRPlatform::CreateGameController(const PlatformHandle* window,
                                      const std::vector<IInputStateReader*>& readers,
                                      const std::vector<IWindowEventSink*>& sinks) {
    ::DeleteGameController(m_controller);
    // The new controller replaces the pointer straight after the old one is deleted, so only one
    // exists at a time and callers must not keep the result of GetGameController across this call.
    m_controller = ::CreateGameController(window, readers, sinks);
}

void KRPlatform::DeleteGameController() {
    ::DeleteGameController(m_controller);
    // PollGameController tests this pointer every time, so null is what makes polling after a
    // delete do nothing.
    m_controller = nullptr;
}

void KRPlatform::Reserved28(uint32_t /*value*/) {}

void KRPlatform::PollGameController() {
    if (m_controller != nullptr) {
        m_controller->Poll();
    }
}

void KRPlatform::GetLocalTime(uint16_t& month, uint16_t& day, uint16_t& year, uint16_t& hour,
                              uint16_t& minute, uint16_t& second, uint16_t& dayOfWeek) {
    ::GetLocalTime(month, day, year, hour, minute, second, dayOfWeek);
}

void KRPlatform::GetDosDateTime(uint16_t& date, uint16_t& time) {
    ::GetDosDateTime(date, time);
}

ForceFeedback* KRPlatform::CreateForceFeedback(IWindowEventSink* /*device*/) {
    // The device is not used, and the platform keeps no pointer to the new object, so its
    // destructor does not delete it.
    return new (std::nothrow) ForceFeedback;
}

void KRPlatform::GetDefaultScreenSize(int32_t& width, int32_t& height) {
    width = kDefaultScreenWidth;
    height = kDefaultScreenHeight;
}

void KRPlatform::Reserved34(uint32_t /*first*/, uint32_t /*second*/) {}

bool KRPlatform::BeginFrameWork() {
    return true;
}

bool KRPlatform::EndFrameWork() {
    return true;
}

bool KRPlatform::Reserved37() {
    return false;
}

void KRPlatform::OnWaitingLoopPass(uint32_t /*pass*/) {}

void KRPlatform::SetAppFocusDisabled(bool disabled) {
    // Only stores the flag; whoever handles the focus change has to ask for it.
    m_appFocusDisabled = disabled;
}

bool KRPlatform::IsAppFocusDisabled() const {
    return m_appFocusDisabled;
}

void KRPlatform::Reserved41(uint32_t /*value*/) {}

KRPlatform* GetPlatform() {
    return g_platform;
}

void SetPlatform(KRPlatform* platform) {
    // Replaces the pointer without deleting the object published before.
    g_platform = platform;
}
