#pragma once

#include "app/flow/SettingWorld.h"
#include "input/IGUISystemFactory.h"
#include "input/InputConfiguration.h"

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

// Bootstrap step "InputConfiguration": the configuration over the GUI system's factory; the
// setting link forgets it before it goes.
struct InputConfigurationStep {
    // Without a factory of its own the GUI system is the named null.
    InputConfigurationStep(InputConfigurationServices services, SettingInputLatches* link,
                           std::unique_ptr<IGUISystemFactory> guiFactory = nullptr);
    ~InputConfigurationStep();
    InputConfigurationStep(const InputConfigurationStep&) = delete;
    InputConfigurationStep& operator=(const InputConfigurationStep&) = delete;

    std::unique_ptr<IGUISystemFactory> gui;
    SettingInputLatches* link;
    std::unique_ptr<InputConfiguration> configuration;
};
