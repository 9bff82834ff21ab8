/*
 * Builds the input configuration and fills in what the caller leaves out: a GUI that does nothing,
 * a source for the current setting's map, and the camera steering's handler maker. The setting
 * link holds a bare pointer to the configuration, set at the end of the step's constructor and
 * cleared in its destructor, so a setting activated outside that span clears no latches.
 */
#include "boot/input/InputBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"

namespace {

class NullGUISystem final : public IGUISystem {
public:
    void Update() override {}
};

class NullGUICursorListener final : public IGUICursorListener {};

} // namespace

std::unique_ptr<IGUISystem> NullGUISystemFactory::CreateGUISystem(const GUISystemServices&) {
    return std::make_unique<NullGUISystem>();
}

std::unique_ptr<IGUICursorListener>
NullGUISystemFactory::CreateCursorListener(const GUISystemServices&, IGUISystem&) {
    return std::make_unique<NullGUICursorListener>();
}

void SettingInputLatches::OnSettingActivated() {
    if (m_configuration != nullptr) {
        m_configuration->ClearTargetLatches();
    }
}

IKRPropertyContainer* CurrentSettingMapSource::GetCurrentSettingMap() {
    // The manager's place is read at each call, so a manager created after this object is still
    // found. A null at any stage gives a null map.
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr ? settings->GetSettingContent() : nullptr;
    return content != nullptr ? content->GetSettingMap() : nullptr;
}

InputConfigurationStep::InputConfigurationStep(InputConfigurationServices services,
                                               SettingInputLatches* settingLink,
                                               std::unique_ptr<IGUISystemFactory> guiFactory,
                                               SettingManager* const* settings,
                                               std::unique_ptr<CameraSteering> cameraSteering)
    : gui(guiFactory != nullptr ? std::move(guiFactory) : std::make_unique<NullGUISystemFactory>()),
      setting(settings), link(settingLink), steering(std::move(cameraSteering)) {
    // The step's own factory replaces whatever the caller put here, while a handler maker or
    // setting source that was already given is kept.
    services.gui = gui.get();
    if (steering != nullptr && services.handlerMaker == nullptr) {
        services.handlerMaker = &steering->maker;
    }
    if (services.setting == nullptr) {
        services.setting = &setting;
    }
    // The services may now point at members of this step, so those members must be in place before
    // this and outlive the configuration.
    configuration = std::make_unique<InputConfiguration>(services);
    if (link != nullptr) {
        link->SetConfiguration(configuration.get());
    }
}

InputConfigurationStep::~InputConfigurationStep() {
    if (link != nullptr) {
        // Runs before the members are destroyed, so a setting activated during teardown does not
        // reach a dying configuration.
        link->SetConfiguration(nullptr);
    }
}
