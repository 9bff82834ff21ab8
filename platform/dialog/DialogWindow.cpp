/*
 * Runs a modal dialog that shows one movie through its own graphics device, with or without a real
 * window. Open builds the window, adapter, device and renderer in that order, and Close takes them
 * down in reverse. RunModal then turns a loop: modal hook, quit signal, queued events, the
 * after-events callback, and a tick when one is due. Events and ticks meet in two flags: m_dirty
 * asks for a redraw at the next tick, and m_running, cleared by EndDialog, stops the loop.
 */
#include "platform/dialog/DialogWindow.h"

#include "platform/flash/DeviceRenderer.h"
#include "platform/flash/MovieView.h"
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/os/Events.h"
#include "platform/os/Signals.h"
#include "platform/os/Window.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace amv::dialog {

namespace {

constexpr uint8_t kEscapeKey = 0x1b;

// A function-local static is built on first use, so the hook can be set from another file's static
// initialiser.
ModalHook& Hook() {
    static ModalHook hook;
    return hook;
}

uint64_t& TickLimit() {
    static uint64_t limit = 0;
    return limit;
}

// A variable that is present but empty counts as unset.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

} // namespace

// The driver name wins over the display variables: "dummy" with DISPLAY set is still headless. An
// SDL_VIDEODRIVER with another name does not make up for two missing display variables.
bool IsHeadlessRun() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr &&
        (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
        return true;
    }
    return !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY");
}

void SetModalHook(ModalHook hook) {
    Hook() = std::move(hook);
}

void SetHeadlessTickLimit(uint64_t ticks) {
    TickLimit() = ticks;
}

DialogWindow::DialogWindow() = default;

DialogWindow::~DialogWindow() {
    Close();
}

bool DialogWindow::Open(const DialogWindowDesc& desc, std::string& error) {
    // An object that is already open is refused here too, before its members are touched. A side
    // of 4096 is still accepted.
    if (IsOpen() || desc.width <= 0 || desc.height <= 0 || desc.width > 4096 ||
        desc.height > 4096) {
        error = "bad dialog size";
        return false;
    }
    m_title = desc.title;
    m_width = desc.width;
    m_height = desc.height;
    m_parent = desc.parent;
    if (!IsHeadlessRun()) {
        // The window comes before the device because the swap settings need its SDL handle. If it
        // fails nothing else exists yet, so dropping it is enough cleanup.
        m_window = std::make_unique<os::Window>();
        if (!m_window->Open(m_title.c_str(), m_width, m_height, false)) {
            const char* failure = os::GetDisplayFailure();
            error = failure[0] != '\0' ? failure : os::GetLastError();
            m_window.reset();
            return false;
        }
    }
    m_adapter = gpu::Adapter::Create();
    gpu::SwapSettings settings;
    settings.width = static_cast<uint32_t>(m_width);
    settings.height = static_cast<uint32_t>(m_height);
    settings.autoDepthStencil = true;
    settings.window = m_window ? m_window->GetSdlWindow() : nullptr;
    if (m_adapter == nullptr || m_adapter->CreateDevice(settings, &m_device) != gpu::Result::Ok) {
        error = "no graphics device for the dialog";
        // Close copes with a partly built dialog, so it also releases an adapter whose device
        // could not be made.
        Close();
        return false;
    }
    m_renderer = new flash::DeviceRenderer(m_device); // holds one reference
    return true;
}

// Users go before what they use: the movie before the renderer, the renderer before the device,
// and the window last because the device presents into it. Each pointer is nulled, so a second
// call, such as the destructor's, does nothing.
void DialogWindow::Close() {
    m_view.reset();
    if (m_renderer != nullptr) {
        m_renderer->Release();
        m_renderer = nullptr;
    }
    if (m_device != nullptr) {
        m_device->Release();
        m_device = nullptr;
    }
    if (m_adapter != nullptr) {
        m_adapter->Release();
        m_adapter = nullptr;
    }
    m_window.reset();
}

uint32_t DialogWindow::GetId() const {
    return m_window ? m_window->GetId() : 0;
}

void DialogWindow::SetTitle(const std::string& title) {
    m_title = title;
    if (m_window) {
        m_window->SetTitle(title.c_str());
    }
}

void DialogWindow::SetIcon(const std::vector<uint8_t>& bgra, int32_t width, int32_t height) {
    // The product is taken in size_t so large sides do not overflow int. A 32 by 32 icon needs
    // exactly 4096 bytes.
    if (!m_window || width <= 0 || height <= 0 ||
        bgra.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return;
    }
    // The surface borrows the pixels instead of copying them, so bgra must outlive it. SDL takes
    // its own copy for the icon, which is why the surface can be freed at once.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(bgra.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
        SDL_SetWindowIcon(m_window->GetSdlWindow(), surface);
        SDL_FreeSurface(surface);
    }
}

// The viewport takes the size stored by Open, so open the dialog before giving it a movie.
void DialogWindow::SetMovie(std::unique_ptr<flash::MovieView> view) {
    m_view = std::move(view);
    if (m_view) {
        flash::Viewport viewport;
        viewport.bufferWidth = viewport.width = m_width;
        viewport.bufferHeight = viewport.height = m_height;
        m_view->SetViewport(viewport);
        m_view->SetBackgroundColor(0);
    }
    m_dirty = true;
}

void DialogWindow::SetTimer(uint32_t periodMs, std::function<void()> tick) {
    m_period = periodMs;
    m_tick = std::move(tick);
}

void DialogWindow::EndDialog(int result) {
    m_result = result;
    m_running = false;
}

void DialogWindow::Redraw() {
    if (m_device == nullptr) {
        return;
    }
    // Clearing to opaque black covers what the movie leaves undrawn, and clearing the stencil
    // drops the masks of the previous frame.
    m_device->Clear(0, nullptr, gpu::ClearFlag::Target | gpu::ClearFlag::Stencil, 0xff000000u, 1.0f,
                    0);
    if (m_view) {
        m_view->Display();
    }
    m_device->Present(nullptr, nullptr);
    m_dirty = false;
}

std::vector<uint8_t> DialogWindow::GetFrame() const {
    return m_device != nullptr ? m_device->GetPresentedFrame() : std::vector<uint8_t>{};
}

uint32_t DialogWindow::GetPresentCount() const {
    return m_device != nullptr ? m_device->GetPresentCount() : 0;
}

void DialogWindow::HandleEvent(const os::Event& event) {
    if (event.type == os::EventType::Quit) {
        // Every open dialog ends: the parent's loop sees the quit again.
        os::PostQuit(event.exitCode);
        EndDialog(kResultCancel);
        return;
    }
    // Headless, GetId is 0 and matches events pushed with window id 0.
    if (event.window != GetId()) {
        return; // a window under a modal child takes no input
    }
    const auto x = static_cast<float>(event.mouse.x);
    const auto y = static_cast<float>(event.mouse.y);
    switch (event.type) {
    case os::EventType::Close:
        EndDialog(kResultCancel);
        return;
    case os::EventType::MouseMove:
        if (m_view) {
            m_view->HandleMouseMove(0, x, y);
        }
        break;
    case os::EventType::MouseLeave:
        if (m_view) {
            // A point outside the client area tells the movie that the pointer is over nothing.
            m_view->HandleMouseMove(0, -1.0f, -1.0f);
        }
        break;
    case os::EventType::MouseDown:
    // The second press of a double click arrives as its own event type, and the movie must still
    // see it as a press.
    case os::EventType::MouseDoubleClick:
        if (m_view && event.mouse.button == os::MouseButton::Left) {
            m_view->HandleMouseDown(0, x, y);
        }
        break;
    case os::EventType::MouseUp:
        if (m_view && event.mouse.button == os::MouseButton::Left) {
            m_view->HandleMouseUp(0, x, y);
        }
        break;
    case os::EventType::KeyDown:
    case os::EventType::KeyUp:
        // Escape ends the dialog before the movie sees the key press.
        if (event.type == os::EventType::KeyDown && event.key.virtualKey == kEscapeKey) {
            EndDialog(kResultCancel);
            return;
        }
        if (m_view) {
            flash::KeyEvent key;
            key.down = event.type == os::EventType::KeyDown;
            key.code = event.key.virtualKey;
            m_view->HandleKey(key);
        }
        break;
    case os::EventType::Char:
        if (m_view) {
            m_view->HandleChar(event.character);
        }
        break;
    default:
        return;
    }
    // Reached after each input event handled above, even without a movie; the default case returns
    // first and causes no redraw.
    m_dirty = true;
}

void DialogWindow::Tick() {
    ++m_ticks;
    if (m_view) {
        // The period is in milliseconds and the movie advances in seconds: 40 becomes 0.04.
        m_view->Advance(static_cast<float>(m_period) / 1000.0f);
    }
    if (m_tick) {
        m_tick();
    }
    // Tested after the callback, which may end the dialog or invalidate it; an ended dialog is not
    // drawn again.
    if (m_running && m_dirty) {
        Redraw();
    }
}

int DialogWindow::RunModal() {
    if (!IsOpen()) {
        return kResultCancel;
    }
    // Both are set afresh, so an EndDialog called before this point has no effect.
    m_running = true;
    m_result = kResultCancel;
    if (m_window) {
        if (m_parent != nullptr && m_parent->m_window) {
            const os::WindowRect parent = m_parent->m_window->GetClientRect();
            // Centres by half the difference in size: a 400 wide child over a parent 1000 wide at
            // x 200 goes to 500. A larger child starts left of its parent.
            m_window->MoveTo(parent.x + (parent.width - m_width) / 2,
                             parent.y + (parent.height - m_height) / 2);
        }
        m_window->Show();
        m_window->Raise();
    }
    Redraw();
    using Clock = std::chrono::steady_clock;
    // A period of 0 would make the loop spin, so it falls back to 34 ms.
    const auto period = std::chrono::milliseconds(m_period != 0 ? m_period : 34);
    auto next = Clock::now() + period;
    uint64_t ran = 0;
    while (m_running) {
        if (Hook()) {
            Hook()(*this);
        }
        // SIGTERM, SIGINT or SIGHUP noted by the program's handlers: every open dialog ends
        // through the quit, as the game's main loop ends.
        if (os::TakeQuitSignal()) {
            os::PostQuit(0);
        }
        os::Event event;
        while (m_running && os::NextEvent(event)) {
            HandleEvent(event);
        }
        if (m_running && m_afterEvents) {
            m_afterEvents();
        }
        if (!m_running) {
            break;
        }
        if (IsHeadless()) {
            // No waiting here: headless time passes as fast as the loop turns. ran counts this
            // call alone, while m_ticks adds up over several runs.
            Tick();
            ++ran;
            if (!Hook() && TickLimit() != 0 && ran >= TickLimit()) {
                EndDialog(kResultCancel);
            }
            continue;
        }
        const auto now = Clock::now();
        if (now >= next) {
            // Counted from now, not from the missed deadline, so a long stall is followed by one
            // tick and not a burst.
            next = now + period;
            Tick();
        } else {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            // Sleeping at most 5 ms keeps input responsive however long the period is.
            SDL_Delay(static_cast<Uint32>(wait > 5 ? 5 : wait));
        }
    }
    if (m_window) {
        SDL_HideWindow(m_window->GetSdlWindow());
    }
    return m_result;
}

} // namespace amv::dialog
