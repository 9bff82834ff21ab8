#pragma once

#include "core/strings/StringToken.h"
#include "input/IGUISystemFactory.h"
#include "ui/GuiTypes.h"

#include <memory>
#include <string>
#include <vector>

class ConsoleRegistry;
class FrameClock;
class GameWindow;
class GuiManager;
class GuiResourceSystem;
class GuiKeyModifiers;
class IGuiTextService;
class ISceneOverlay;
class IRALDevice;
class KRMessageFactory;
class KRMessageManager;
class KRPlatform;
class KRUITextLocalizer;
class OpenGuiCommand;
class PropertyMapFactory;
class ResourceSystem;
struct RALDeviceSettings;

// What the stand-in GUI system is built from; none is owned.
struct GuiSystemServices {
    KRMessageManager* messages = nullptr;
    KRMessageFactory* messageFactory = nullptr;
    GameWindow* window = nullptr;
    IRALDevice* device = nullptr;
    const RALDeviceSettings* displaySettings = nullptr;
    PropertyMapFactory* mapFactory = nullptr;
    ResourceSystem* resources = nullptr;
    FrameClock* realTimeClock = nullptr;
    FrameClock* gameClock = nullptr;
    StringToken locale;
    ConsoleRegistry* console = nullptr;
    KRPlatform* platform = nullptr;
};

// Until the GUI system is built: makes the GUI manager with its context, creates every movie,
// offers "opengui" on the console and updates the manager once a frame.
class GuiSystemStandIn final : public IGUISystem {
public:
    explicit GuiSystemStandIn(const GuiSystemServices& services);
    ~GuiSystemStandIn() override;
    GuiSystemStandIn(const GuiSystemStandIn&) = delete;
    GuiSystemStandIn& operator=(const GuiSystemStandIn&) = delete;

    void Update() override;
    // Null when the manager could not be made.
    GuiManager* GetManager() const { return m_manager.get(); }
    KRUITextLocalizer* GetLocalizer() const;
    // The localizer as the settings' texts reach it, the manager as the scene's overlay.
    IGuiTextService* GetTextService() const;
    ISceneOverlay* GetOverlay() const;
    // "gui: <n> movies, <k> text tables, language US, renderer ready|not ready".
    std::string Describe() const;

private:
    class WindowDisplay;

    StringToken m_locale;
    std::unique_ptr<WindowDisplay> m_display;
    std::unique_ptr<GuiResourceSystem> m_resources;
    std::unique_ptr<GuiKeyModifiers> m_modifiers;
    std::vector<GuiInputRecord> m_inputs;
    std::unique_ptr<GuiManager> m_manager;
    std::unique_ptr<OpenGuiCommand> m_command;
};

// The input configuration makes its GUI system through this: the stand-in, which the
// configuration owns and updates last in every input step. No cursor listener yet: the
// cursors come with the movies' renderer.
class GuiSystemStandInFactory final : public IGUISystemFactory {
public:
    explicit GuiSystemStandInFactory(const GuiSystemServices& services) : m_services(services) {}
    std::unique_ptr<IGUISystem> CreateGUISystem(const GUISystemServices& services) override;
    std::unique_ptr<IGUICursorListener> CreateCursorListener(const GUISystemServices& services,
                                                             IGUISystem& system) override;
    // The system made last, owned by the configuration; null before.
    GuiSystemStandIn* GetMade() const { return m_made; }

private:
    GuiSystemServices m_services;
    GuiSystemStandIn* m_made = nullptr;
};
