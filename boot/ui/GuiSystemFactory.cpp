#include "boot/ui/GuiSystemStandIn.h"

#include "app/GameWindow.h"
#include "render/ral/RALTypes.h"
#include "ui/GuiKeyModifiers.h"
#include "ui/GuiManager.h"
#include "ui/GuiResourceSystem.h"
#include "ui/KRUITextLocalizer.h"
#include "ui/OpenGuiCommand.h"
#include "ui/gfx/ScaleformHost.h"

#include <cstdio>

// The display is the game window's client area; without a window, the device's back buffer.
class GuiSystemStandIn::WindowDisplay final : public IDisplayProvider {
public:
    WindowDisplay(GameWindow* window, const RALDeviceSettings* settings)
        : m_window(window), m_settings(settings) {}
    void GetDisplayRect(GuiRect& out) override {
        out = GuiRect{};
        if (m_window != nullptr) {
            const WindowRectangle client = m_window->GetClientRect();
            out.right = client.width;
            out.bottom = client.height;
        } else if (m_settings != nullptr) {
            out.right = m_settings->backBufferWidth;
            out.bottom = m_settings->backBufferHeight;
        }
    }

private:
    GameWindow* m_window;
    const RALDeviceSettings* m_settings;
};

GuiSystemStandIn::GuiSystemStandIn(const GuiSystemServices& services)
    : m_locale(services.locale),
      m_display(std::make_unique<WindowDisplay>(services.window, services.displaySettings)),
      m_resources(std::make_unique<GuiResourceSystem>(services.resources)),
      // The input layer's key states come with the player input; until then the locks alone.
      m_modifiers(std::make_unique<GuiKeyModifiers>(nullptr)), m_inputs(1) {
    GuiContext context;
    context.messages = services.messages;
    context.messageFactory = services.messageFactory;
    context.display = m_display.get();
    context.device = services.device;
    GuiRect display;
    m_display->GetDisplayRect(display);
    context.displaySettings.width = static_cast<uint32_t>(display.right > 0 ? display.right : 0);
    context.displaySettings.height = static_cast<uint32_t>(display.bottom > 0 ? display.bottom : 0);
    if (services.displaySettings != nullptr && services.displaySettings->backBufferWidth > 0) {
        context.displaySettings.width =
            static_cast<uint32_t>(services.displaySettings->backBufferWidth);
        context.displaySettings.height =
            static_cast<uint32_t>(services.displaySettings->backBufferHeight);
    }
    context.mapFactory = services.mapFactory;
    context.resources = m_resources.get();
    context.inputs = &m_inputs;
    context.realTimeClock = services.realTimeClock;
    context.gameClock = services.gameClock;
    context.locale = &m_locale;
    context.platform = services.platform;
    context.modifiers = m_modifiers.get();
    m_manager.reset(GuiManager::Create(context));
    if (m_manager != nullptr) {
        m_manager->CreateAllMovies();
    }
    m_command = std::make_unique<OpenGuiCommand>(services.console, services.messages);
}

GuiSystemStandIn::~GuiSystemStandIn() {
    m_command.reset();
    m_manager.reset();
}

void GuiSystemStandIn::Update() {
    if (m_manager != nullptr) {
        m_manager->Update();
    }
}

KRUITextLocalizer* GuiSystemStandIn::GetLocalizer() const {
    return m_manager != nullptr ? m_manager->GetTextLocalizer() : nullptr;
}

IGuiTextService* GuiSystemStandIn::GetTextService() const {
    return GetLocalizer();
}

ISceneOverlay* GuiSystemStandIn::GetOverlay() const {
    return m_manager.get();
}

std::string GuiSystemStandIn::Describe() const {
    size_t movies = 0, tables = 0;
    bool ready = false;
    if (m_manager != nullptr) {
        movies = m_manager->GetMovieCount();
        if (const KRUITextLocalizer* localizer = m_manager->GetTextLocalizer()) {
            tables = localizer->GetTableCount();
        }
        if (const auto* host =
                dynamic_cast<const ScaleformHost*>(m_manager->GetHost(StringToken("flash")))) {
            ready = host->IsRendererReady();
        }
    }
    char line[160];
    std::snprintf(line, sizeof(line), "gui: %zu movies, %zu text tables, language %s, renderer %s",
                  movies, tables, m_locale.CStr(), ready ? "ready" : "not ready");
    return line;
}

namespace {

class NoGuiCursorListener final : public IGUICursorListener {};

} // namespace

std::unique_ptr<IGUISystem> GuiSystemStandInFactory::CreateGUISystem(const GUISystemServices&) {
    auto system = std::make_unique<GuiSystemStandIn>(m_services);
    m_made = system.get();
    return system;
}

std::unique_ptr<IGUICursorListener>
GuiSystemStandInFactory::CreateCursorListener(const GUISystemServices&, IGUISystem&) {
    return std::make_unique<NoGuiCursorListener>();
}
