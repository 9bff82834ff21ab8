#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace amv::flash {
class DeviceRenderer;
class MovieView;
struct KeyEvent;
} // namespace amv::flash
namespace amv::gpu {
class Adapter;
class Device;
} // namespace amv::gpu
namespace amv::os {
class Window;
struct Event;
} // namespace amv::os

// The launcher's dialogs: a window of a fixed client size with a CPU graphics device presenting
// into it, one movie drawn over the whole client area, and a modal loop with a periodic timer.
// Headless (no display, or SDL's dummy or offscreen driver) the device draws off-screen and no
// window is made; events then come only from amv::os::PushEvent (window id 0) and the modal
// hook, and every turn of the loop is one timer tick.
namespace amv::dialog {

// How a dialog ended.
inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;

struct DialogWindowDesc {
    std::string title; // UTF-8
    int32_t width = 0;
    int32_t height = 0;
    // A child is centred over its parent while it runs modally.
    const class DialogWindow* parent = nullptr;
};

// Whether dialogs run without a window: SDL_VIDEODRIVER names "dummy" or "offscreen", or
// neither DISPLAY nor WAYLAND_DISPLAY is set.
bool IsHeadlessRun();

class DialogWindow {
public:
    DialogWindow();
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Makes the device (and the window unless headless). False with error set when either
    // cannot be made.
    bool Open(const DialogWindowDesc& desc, std::string& error);
    void Close();
    bool IsOpen() const { return m_device != nullptr; }
    bool IsHeadless() const { return m_window == nullptr; }
    // The id the window's events carry; 0 when headless.
    uint32_t GetId() const;
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_title; }
    // Pixels B G R A, width * height * 4 bytes; ignored headless or when the size is wrong.
    void SetIcon(const std::vector<uint8_t>& bgra, int32_t width, int32_t height);

    // The renderer over this window's device, for the movie loader that makes its movie.
    flash::DeviceRenderer* GetRenderer() const { return m_renderer; }
    gpu::Device* GetDevice() const { return m_device; }

    // The movie shown, stretched over the client area.
    void SetMovie(std::unique_ptr<flash::MovieView> view);
    flash::MovieView* GetMovie() const { return m_view.get(); }

    // The tick runs every periodMs while the modal loop runs; 0 stops it.
    void SetTimer(uint32_t periodMs, std::function<void()> tick);
    uint32_t GetTimerPeriod() const { return m_period; }
    // Runs on each turn of the modal loop once the window's events are handled: commands that
    // open further dialogs run here rather than inside the movie's event handlers.
    void SetAfterEvents(std::function<void()> after) { m_afterEvents = std::move(after); }
    // The next turn of the loop draws the window again.
    void Invalidate() { m_dirty = true; }

    // Shows the window and runs until EndDialog; answers its result. A close request, Escape,
    // the program's quit or a quit signal its handlers noted (amv::os::InstallQuitSignalHandlers)
    // answer kResultCancel.
    int RunModal();
    void EndDialog(int result);
    bool IsRunning() const { return m_running; }
    // Ticks the modal loop has run.
    uint64_t GetTickCount() const { return m_ticks; }

    // Draws the movie and presents it.
    void Redraw();
    // The last presented frame, B G R A rows.
    std::vector<uint8_t> GetFrame() const;
    uint32_t GetPresentCount() const;

    // One event of the window's stream (the modal loop passes each on).
    void HandleEvent(const os::Event& event);

private:
    void Tick();

    std::unique_ptr<os::Window> m_window;
    gpu::Adapter* m_adapter = nullptr;
    gpu::Device* m_device = nullptr;
    flash::DeviceRenderer* m_renderer = nullptr;
    std::unique_ptr<flash::MovieView> m_view;
    const DialogWindow* m_parent = nullptr;
    std::string m_title;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_period = 0;
    std::function<void()> m_tick;
    std::function<void()> m_afterEvents;
    bool m_running = false;
    bool m_dirty = true;
    int m_result = kResultCancel;
    uint64_t m_ticks = 0;
};

// Runs on every turn of every modal loop before the window's events: how tests and tools drive
// dialogs. Null removes it.
using ModalHook = std::function<void(DialogWindow& window)>;
void SetModalHook(ModalHook hook);

// Headless, a loop without a modal hook ends with kResultCancel after this many ticks (0: it
// runs until ended).
void SetHeadlessTickLimit(uint64_t ticks);

} // namespace amv::dialog
