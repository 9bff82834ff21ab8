#include "core/platform/WALWindowWin32.h"

#include "core/platform/ICopyDataHandler.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/InputMethodMessage.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/Screen.h"
#include "core/platform/TextConversion.h"
#include "core/strings/KRUnicodeString.h"
#include "platform/os/CopyDataChannel.h"
#include "platform/os/Events.h"
#include "platform/os/RuntimeFolder.h"
#include "platform/os/Window.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLeftButtonCode = 256;
constexpr uint32_t kMiddleButtonCode = 257;
constexpr uint32_t kRightButtonCode = 258;
constexpr uint8_t kVirtualKeyReturn = 13;
constexpr uint8_t kVirtualKeyF4 = 115;

// The window the procedure serves: the one created last and not yet destroyed.
WALWindowWin32* g_window = nullptr;
// Set while the game holds the mouse on purpose (SetMouseCapture).
bool g_mouseLocked = false;
// Set when the game moved the cursor itself: the move that echoes it, at the very point the
// cursor was put, is not the player's. Any other move is, and ends the wait for the echo.
bool g_skipNextMotion = false;
int32_t g_warpX = 0;
int32_t g_warpY = 0;

KRUnicodeString& WindowTitle() {
    static KRUnicodeString title(u"WALWindow");
    return title;
}

uint32_t ButtonCode(amv::os::MouseButton button) {
    switch (button) {
    case amv::os::MouseButton::Middle:
        return kMiddleButtonCode;
    case amv::os::MouseButton::Right:
        return kRightButtonCode;
    case amv::os::MouseButton::Left:
        break;
    }
    return kLeftButtonCode;
}

void ReportFailure(const char16_t* caption, const char16_t* text) {
    if (KRPlatform* platform = GetPlatform()) {
        platform->MessageBox(caption, text, kMessageBoxOk, kMessageBoxIconError);
    }
}

void ReportChannelFailure(const char* reason) {
    std::string text = "The console channel could not be opened: ";
    text += reason != nullptr && reason[0] != 0
                ? reason
                : "another program holds its name, or the socket cannot be made.";
    std::vector<char16_t> wide(Utf8ToUtf16Length(text.c_str()) + 1, u'\0');
    Utf8ToUtf16(text.c_str(), static_cast<uint32_t>(wide.size()), wide.data());
    if (KRPlatform* platform = GetPlatform()) {
        platform->MessageBox(u"WALWindowWin32::Create", wide.data(), kMessageBoxOk,
                             kMessageBoxIconExclamation);
    }
}

void OnMouseMove(amv::os::Window& window, const amv::os::MouseEventData& mouse) {
    IWindowEventSink* sink = GetWindowEventSink();
    const amv::os::WindowRect client = window.GetClientRect();
    const bool inside =
        mouse.x >= 0 && mouse.y >= 0 && mouse.x <= client.width && mouse.y <= client.height;
    if (g_mouseLocked || inside) {
        sink->OnMouseEnter();
        // Holding the capture is what keeps the moves coming once the cursor leaves, so
        // that the leaving is seen.
        if (!window.HasMouseCapture()) {
            window.SetMouseCapture(true);
        }
        const bool echo = g_skipNextMotion && mouse.x == g_warpX && mouse.y == g_warpY;
        g_skipNextMotion = false;
        if (!echo) {
            sink->OnMouseMove(mouse.x, mouse.y);
        }
        return;
    }
    // A drag that leaves the window keeps the mouse, so the release still arrives.
    if (!mouse.leftDown) {
        window.SetMouseCapture(false);
    }
    sink->OnMouseLeave();
}

// A request from another program for the console: bounded to what arrived, answered with a
// reply whose length is that of its text.
void HandleCopyDataRequest(uint32_t connection) {
    amv::os::CopyDataRequest request;
    if (!amv::os::TakeCopyDataRequest(connection, request)) {
        return;
    }
    constexpr uint32_t kRequestUnits = amv::os::kCopyDataRequestCapacity / 2;
    constexpr uint32_t kReplyUnits = amv::os::kCopyDataReplyCapacity / 2;
    char16_t text[kRequestUnits + 1] = {};
    const uint32_t units = request.length / 2;
    std::memcpy(text, request.bytes, static_cast<size_t>(units) * 2);
    char16_t reply[kReplyUnits] = {};
    GetCopyDataHandler()->Handle(text, units, reply, kReplyUnits);
    reply[kReplyUnits - 1] = 0;
    uint32_t replyUnits = 0;
    while (reply[replyUnits] != 0) {
        ++replyUnits;
    }
    amv::os::SendCopyDataReply(connection, reply, replyUnits * 2);
}

void OnKeyDown(const amv::os::KeyEventData& key) {
    if (key.alt && key.virtualKey == kVirtualKeyF4) {
        amv::os::PostQuit(0);
        return;
    }
    if (key.alt && key.virtualKey == kVirtualKeyReturn) {
        GetWindowEventSink()->OnToggleFullscreen();
        return;
    }
    GetWindowEventSink()->OnKey(key.virtualKey, true, key.scanCode);
}

} // namespace

WALWindowWin32::WALWindowWin32() : m_window(new amv::os::Window) {}

WALWindowWin32::~WALWindowWin32() {
    ClipCursorToScreen();
    if (g_window == this) {
        g_window = nullptr;
        g_mouseLocked = false;
        g_skipNextMotion = false;
    }
    if (m_ownsChannel) {
        amv::os::CloseCopyDataChannel();
    }
    delete m_window;
}

bool WALWindowWin32::Create(int32_t width, int32_t height, bool fullscreen, const char16_t* title) {
    if (fullscreen) {
        ShowSystemCursor(false);
    }
    if (title != nullptr && title[0] != 0) {
        WindowTitle().AssignCString(title);
    }
    const char16_t* wideTitle = WindowTitle().CStr();
    std::vector<char> utf8(Utf16ToUtf8Length(wideTitle) + 1, '\0');
    Utf16ToUtf8(wideTitle, static_cast<uint32_t>(utf8.size()), utf8.data());
    if (!m_window->Open(utf8.data(), width, height, fullscreen)) {
        ReportFailure(u"WALWindowWin32::ctor", u"Window creation FAILED");
        return false;
    }
    // The surface frames are drawn into stands where the window's device context was.
    if (!m_window->HasDrawingSurface()) {
        if (KRPlatform* platform = GetPlatform()) {
            platform->MessageBox(u"ERROR!", u"Can't Create A Device Context.", kMessageBoxOk,
                                 kMessageBoxIconExclamation);
        }
        m_window->Close();
        return false;
    }
    g_window = this;
    // Console tools find the game by its title, as they found its window.
    m_ownsChannel = amv::os::OpenCopyDataChannel(utf8.data());
    if (!m_ownsChannel) {
        // The game runs on without it, but whoever relies on the console must learn why.
        ReportChannelFailure(amv::os::GetRuntimeFolderError());
    }
    g_mouseLocked = false;
    g_skipNextMotion = false;
    m_window->Show();
    m_window->Raise();
    CenterOnScreen(GetScreenWidth(), GetScreenHeight());
    return true;
}

void WALWindowWin32::GetClientArea(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
    const amv::os::WindowRect client = m_window->GetClientRect();
    if (x != nullptr) {
        *x = client.x;
    }
    if (y != nullptr) {
        *y = client.y;
    }
    if (width != nullptr) {
        *width = client.width;
    }
    if (height != nullptr) {
        *height = client.height;
    }
}

void WALWindowWin32::ClipCursorToScreen() {
    const amv::os::WindowRect screen{0, 0, GetScreenWidth(), GetScreenHeight()};
    m_window->ConfineCursor(&screen);
}

void WALWindowWin32::SetCursorPosition(int32_t x, int32_t y) {
    // The point is on the screen; the moves report it in the client area.
    const amv::os::WindowRect client = m_window->GetClientRect();
    g_skipNextMotion = true;
    g_warpX = x - client.x;
    g_warpY = y - client.y;
    m_window->WarpCursor(x, y);
}

void WALWindowWin32::CenterOnScreen(int32_t screenWidth, int32_t screenHeight) {
    int32_t width = 0;
    int32_t height = 0;
    GetClientArea(nullptr, nullptr, &width, &height);
    MoveTo((screenWidth - width) / 2, (screenHeight - height) / 2);
}

void WALWindowWin32::MoveTo(int32_t x, int32_t y) {
    // The renderer presents a whole frame every loop, so a move needs no repaint of its own.
    m_window->MoveTo(x, y);
}

void WALWindowWin32::SetMouseCapture(bool capture) {
    m_window->SetMouseCapture(capture);
    g_mouseLocked = capture;
}

void WALWindowWin32::SetFullscreen(bool fullscreen, int32_t width, int32_t height) {
    ShowSystemCursor(!fullscreen);
    // The display mode stays the renderer's business; only the window's style changes here.
    m_window->SetStyle(fullscreen, width, height);
    CenterOnScreen(GetScreenWidth(), GetScreenHeight());
}

bool WALWindowWin32::IsMinimized() const {
    return m_minimized || m_window->IsMinimized();
}

PlatformHandle WALWindowWin32::GetHandle() const {
    return PlatformHandle(m_window->GetId());
}

WALWindowWin32* CreateWALWindow(int32_t width, int32_t height, bool fullscreen,
                                const char16_t* title) {
    auto* window = new WALWindowWin32;
    if (!window->Create(width, height, fullscreen, title)) {
        delete window;
        return nullptr;
    }
    return window;
}

const char16_t* GetWindowTitle() {
    return WindowTitle().CStr();
}

void DispatchWindowEvent(const amv::os::Event& event) {
    using amv::os::EventType;
    IWindowEventSink* sink = GetWindowEventSink();
    switch (event.type) {
    case EventType::Quit:
        return;
    case EventType::Close:
        // Only the quit message: the main loop ends and the start-up tears the window down.
        amv::os::PostQuit(0);
        return;
    case EventType::CopyData:
        HandleCopyDataRequest(event.copyData);
        return;
    default:
        break;
    }
    if (g_window == nullptr) {
        return;
    }
    amv::os::Window& window = g_window->GetOsWindow();
    if (event.window != 0 && event.window != window.GetId()) {
        return;
    }
    switch (event.type) {
    case EventType::KeyDown:
        OnKeyDown(event.key);
        break;
    case EventType::KeyUp:
        sink->OnKey(event.key.virtualKey, false, event.key.scanCode);
        break;
    case EventType::Char:
        sink->OnChar(event.character);
        break;
    case EventType::TextEditing: {
        const auto kind = event.editing.text[0] == 0 ? InputMethodMessageKind::EndComposition
                                                     : InputMethodMessageKind::Composition;
        sink->OnInputMethodMessage(new InputMethodMessage(window.GetId(), kind, event.editing.text,
                                                          event.editing.cursor,
                                                          event.editing.selectionLength));
        break;
    }
    case EventType::MouseMove:
        OnMouseMove(window, event.mouse);
        break;
    case EventType::MouseDown:
        if (!window.HasFocus()) {
            window.Raise();
        }
        sink->OnKey(ButtonCode(event.mouse.button), true, 0);
        break;
    case EventType::MouseUp:
        sink->OnKey(ButtonCode(event.mouse.button), false, 0);
        break;
    case EventType::MouseDoubleClick:
        // The double click stands for the button's second press, which is still a press: without
        // it the press would go unseen while its release is seen. Only the left button's double
        // click is reported as such.
        if (!window.HasFocus()) {
            window.Raise();
        }
        sink->OnKey(ButtonCode(event.mouse.button), true, 0);
        if (event.mouse.button == amv::os::MouseButton::Left) {
            sink->OnDoubleClick(kLeftButtonCode);
        }
        break;
    case EventType::MouseWheel:
        sink->OnWheel(event.mouse.wheel);
        break;
    case EventType::MouseEnter:
        sink->OnMouseEnter();
        break;
    case EventType::MouseLeave:
        // While the game holds the mouse, the moves outside tell where it is.
        if (!g_mouseLocked) {
            if (!event.mouse.leftDown) {
                window.SetMouseCapture(false);
            }
            sink->OnMouseLeave();
        }
        break;
    case EventType::FocusGained:
        sink->OnFocusGained(0);
        break;
    case EventType::FocusLost:
        sink->OnFocusLost(0);
        break;
    case EventType::AppActivated:
    case EventType::Restored:
        g_window->m_minimized = false;
        sink->OnActivate();
        break;
    case EventType::AppDeactivated:
        g_window->m_minimized = g_window->m_minimized || event.minimized;
        sink->OnDeactivate(event.minimized);
        break;
    case EventType::Minimized:
        g_window->m_minimized = true;
        sink->OnDeactivate(true);
        break;
    default:
        break;
    }
}
