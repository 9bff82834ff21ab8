#pragma once

#include "app/IInputConfiguration.h"
#include "app/NullServices.h"
#include "core/strings/StringToken.h"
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
class GuiSystemStandIn {
public:
    explicit GuiSystemStandIn(const GuiSystemServices& services);
    ~GuiSystemStandIn();
    GuiSystemStandIn(const GuiSystemStandIn&) = delete;
    GuiSystemStandIn& operator=(const GuiSystemStandIn&) = delete;

    void Update();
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

// The input step as it stands: the input configuration's stand-in, then the GUI.
class GuiInputStep final : public IInputConfiguration {
public:
    explicit GuiInputStep(std::unique_ptr<GuiSystemStandIn> gui);
    ~GuiInputStep() override;
    void Update() override;
    void SetInputMode(int32_t player, int32_t mode) override;
    GuiSystemStandIn* GetGuiSystem() const { return m_gui.get(); }

private:
    NullInputConfiguration m_input;
    std::unique_ptr<GuiSystemStandIn> m_gui;
};
