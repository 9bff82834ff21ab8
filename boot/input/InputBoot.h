#pragma once

#include "app/flow/SettingWorld.h"
#include "boot/input/CameraSteeringBoot.h"
#include "input/IGUISystemFactory.h"
#include "input/InputConfiguration.h"
#include "input/SettingOverrideRegistry.h"
#include "messages/KRUListener.h"

#include <memory>

// The GUI system until the user interface makes one: a GUI that updates nothing and a cursor
// listener that hears nothing.
class NullGUISystemFactory final : public IGUISystemFactory {
public:
    std::unique_ptr<IGUISystem> CreateGUISystem(const GUISystemServices& services) override;
    std::unique_ptr<IGUICursorListener> CreateCursorListener(const GUISystemServices& services,
                                                             IGUISystem& system) override;
};

// The setting content's link to input: a newly active setting lets go of the players'
// targets. Made before the setting contents, pointed at the configuration once it exists.
class SettingInputLatches final : public ISettingInputLink {
public:
    void OnSettingActivated() override;
    void SetConfiguration(InputConfiguration* configuration) { m_configuration = configuration; }

private:
    InputConfiguration* m_configuration = nullptr;
};

class SettingManager;

// The active setting's map, through the setting manager once it exists.
class CurrentSettingMapSource final : public ICurrentSettingMapSource {
public:
    explicit CurrentSettingMapSource(SettingManager* const* settings) : m_settings(settings) {}
    IKRPropertyContainer* GetCurrentSettingMap() override;

private:
    SettingManager* const* m_settings;
};

// Bootstrap step "InputConfiguration": the configuration over the GUI system's factory; the
// setting link forgets it before it goes.
struct InputConfigurationStep {
    // Without a factory of its own the GUI system is the named null.
    // The setting manager's place may be null: no overrides apply then.
    // The camera steering, when given, makes the camera handlers of the modes.
    InputConfigurationStep(InputConfigurationServices services, SettingInputLatches* link,
                           std::unique_ptr<IGUISystemFactory> guiFactory = nullptr,
                           SettingManager* const* settings = nullptr,
                           std::unique_ptr<CameraSteering> cameraSteering = nullptr);
    ~InputConfigurationStep();
    InputConfigurationStep(const InputConfigurationStep&) = delete;
    InputConfigurationStep& operator=(const InputConfigurationStep&) = delete;

    std::unique_ptr<IGUISystemFactory> gui;
    CurrentSettingMapSource setting;
    SettingInputLatches* link;
    // Goes after the configuration, whose handlers steer through it.
    std::unique_ptr<CameraSteering> steering;
    std::unique_ptr<InputConfiguration> configuration;
    // Listeners over the configuration's objects; they go before it.
    std::unique_ptr<KRUListener> cursorShow;
};
