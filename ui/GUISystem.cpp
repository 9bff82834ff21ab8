/*
 * Builds the game's GUI from borrowed services and keeps it running frame by frame. The
 * constructor gathers the display, resources, inputs, renderer factory and picture providers into
 * one context, makes the manager from it, then the cursor and the players' handlers, and has the
 * movies created last. Update runs the manager before the registered updatables. The manager may
 * be null when it could not be made, so the methods that call into it test for that first.
 * Teardown starts with the players' handlers, because they were given pointers to the inputs, the
 * cursor and the manager.
 */
#include "ui/GUISystem.h"

#include "app/GameWindow.h"
#include "input/ActiveHandlerList.h"
#include "properties/input/InputHandler.h"
#include "render/ral/RALTypes.h"
#include "resources/system/ResourceSystem.h"
#include "ui/GUICursorListener.h"
#include "ui/GUIImageProvider.h"
#include "ui/GuiKeyModifiers.h"
#include "ui/GuiManager.h"
#include "ui/GuiResourceSystem.h"
#include "ui/KRUITextLocalizer.h"
#include "ui/OpenGuiCommand.h"
#include "ui/gfx/GFxRendererFactory.h"
#include "ui/gfx/ScaleformHost.h"

#include <algorithm>
#include <cstdio>

// The display is the game window's client area; without a window, the device's back buffer.
class GUISystem::WindowDisplay final : public IDisplayProvider {
public:
    // Both pointers are borrowed and read again at each request, so the rectangle follows a
    // resized window. They must stay valid for as long as this object lives.
    WindowDisplay(GameWindow* window, const RALDeviceSettings* settings)
        : m_window(window), m_settings(settings) {}
    void GetDisplayRect(GuiRect& out) override {
        // Starting from a fresh rectangle gives the caller the default one when there is neither a
        // window nor settings, instead of whatever it passed in.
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

GUISystem::GUISystem(const Services& services)
    : m_messages(services.messages), m_locale(services.locale),
      m_display(std::make_unique<WindowDisplay>(services.window, services.displaySettings)),
      m_resources(std::make_unique<GuiResourceSystem>(services.resources)),
      // The input layer's key states come with the player input; until then the locks alone.
      m_modifiers(std::make_unique<GuiKeyModifiers>(nullptr)),
      m_activeHandlers(services.activeHandlers) {
    // A negative count becomes 0 here; cast to size_t unchanged, it would ask the resize for an
    // enormous vector.
    const int32_t players = services.playerCount > 0 ? services.playerCount : 0;
    m_inputs.resize(static_cast<size_t>(players));
    m_command = std::make_unique<OpenGuiCommand>(services.console, services.messages);
    m_thumbnailProvider =
        std::make_unique<ThumbnailImageProvider>(services.thumbnails, services.placeholder);
    m_photoProvider = std::make_unique<PhotoImageProvider>(services.photos);
    m_editorProvider = std::make_unique<EditorImageProvider>(services.editorThumbnails);

    GuiContext context;
    context.messages = services.messages;
    context.messageFactory = services.messageFactory;
    context.display = m_display.get();
    context.device = services.device;
    GuiRect display;
    m_display->GetDisplayRect(display);
    context.displaySettings.width = static_cast<uint32_t>(display.right > 0 ? display.right : 0);
    context.displaySettings.height = static_cast<uint32_t>(display.bottom > 0 ? display.bottom : 0);
    // A back buffer of positive width replaces both measures: a 1280 by 720 client area with a
    // 1920 by 1080 back buffer gives 1920 by 1080. The display provider still reports the window.
    if (services.displaySettings != nullptr && services.displaySettings->backBufferWidth > 0) {
        context.displaySettings.width =
            static_cast<uint32_t>(services.displaySettings->backBufferWidth);
        context.displaySettings.height =
            static_cast<uint32_t>(services.displaySettings->backBufferHeight);
    }
    context.mapFactory = services.mapFactory;
    context.resources = m_resources.get();
    // The manager keeps this address, so the vector itself must outlive it; the records inside may
    // be cleared earlier.
    context.inputs = &m_inputs;
    context.realTimeClock = services.realTimeClock;
    context.gameClock = services.gameClock;
    context.locale = &m_locale;
    context.platform = services.platform;
    context.log = services.log;
    context.modifiers = m_modifiers.get();
    m_renderers = std::make_unique<GFxRendererFactory>(
        m_display.get(), services.device,
        services.resources != nullptr ? &services.resources->GetDatabase() : nullptr, nullptr,
        services.messages);
    context.renderers = m_renderers.get();
    context.imageProviders = {m_thumbnailProvider.get(), m_photoProvider.get(),
                              m_editorProvider.get()};
    // Filled before the manager is made, so the list is there even when Create returns null.
    if (services.providersHandedOver != nullptr) {
        *services.providersHandedOver = context.imageProviders;
    }
    m_manager.reset(GuiManager::Create(context));

    if (services.players != nullptr) {
        m_cursor = services.players->CreateCursor(services.messages, m_manager.get(), players);
        for (int32_t index = 0; index < players; ++index) {
            KRIntrusivePointer<InputHandler> player = services.players->CreatePlayerGUI(
                m_manager.get(), &m_inputs, m_cursor.get(), index);
            // A player without a handler is skipped, so positions in m_players need not equal
            // player indices: if player 1 of three gets none, player 2's handler sits at position
            // 1.
            if (player == nullptr) {
                continue;
            }
            // Registered before the move below, which leaves the local pointer empty.
            if (m_activeHandlers != nullptr) {
                m_activeHandlers->Add(player.Get());
            }
            m_players.push_back(std::move(player));
        }
    }
    if (m_manager != nullptr) {
        m_manager->CreateAllMovies();
    }
}

GUISystem::~GUISystem() {
    // Each handler leaves the active list before its reference is dropped, so the list isn't left
    // pointing at a handler that Reset may destroy. The active list is borrowed and must still
    // exist here.
    for (KRIntrusivePointer<InputHandler>& player : m_players) {
        if (m_activeHandlers != nullptr) {
            m_activeHandlers->Remove(player.Get());
        }
        player.Reset();
    }
    m_players.clear();
    m_inputs.clear();
    m_cursor.reset();
    // The manager goes before the renderer factory it was given. The display, resources and
    // providers are released after this body, as members, so they outlive it too.
    m_manager.reset();
    m_renderers.reset();
    m_command.reset();
}

void GUISystem::Update() {
    if (m_manager != nullptr) {
        m_manager->Update();
    }
    // A copy: an updatable may add or remove updatables while it runs. One removed in this
    // pass is not updated again (its owner may already have destroyed it).
    const std::vector<IGUIUpdatable*> updatables = m_updatables;
    // An object added during this pass is not in the copy and first runs next frame: if A adds B,
    // B waits for the next call.
    for (IGUIUpdatable* object : updatables) {
        if (std::find(m_updatables.begin(), m_updatables.end(), object) != m_updatables.end()) {
            object->Update();
        }
    }
}

// Only a button of an active movie takes the click; a point over other parts of the GUI doesn't
// count here.
bool GUISystem::TakesClickAt(int32_t x, int32_t y) const {
    return m_manager != nullptr && m_manager->IsPointOverGuiButton(x, y);
}

void GUISystem::AddUpdatable(IGUIUpdatable* object) {
    if (object != nullptr &&
        std::find(m_updatables.begin(), m_updatables.end(), object) == m_updatables.end()) {
        m_updatables.push_back(object);
    }
}

void GUISystem::RemoveUpdatable(IGUIUpdatable* object) {
    const auto it = std::find(m_updatables.begin(), m_updatables.end(), object);
    if (it != m_updatables.end()) {
        m_updatables.erase(it);
    }
}

KRUITextLocalizer* GUISystem::GetLocalizer() const {
    return m_manager != nullptr ? m_manager->GetTextLocalizer() : nullptr;
}

IGuiTextService* GUISystem::GetTextService() const {
    return GetLocalizer();
}

ISceneOverlay* GUISystem::GetOverlay() const {
    return m_manager.get();
}

std::string GUISystem::Describe() const {
    size_t movies = 0, tables = 0;
    bool ready = false;
    if (m_manager != nullptr) {
        movies = m_manager->GetMovieCount();
        if (const KRUITextLocalizer* localizer = m_manager->GetTextLocalizer()) {
            tables = localizer->GetTableCount();
        }
        // A missing host, or one of another class, makes the cast give null, and the renderer is
        // then reported as not ready.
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
