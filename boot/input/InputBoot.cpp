#include "boot/input/InputBoot.h"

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

InputConfigurationStep::InputConfigurationStep(InputConfigurationServices services,
                                               SettingInputLatches* settingLink,
                                               std::unique_ptr<IGUISystemFactory> guiFactory)
    : gui(guiFactory != nullptr ? std::move(guiFactory) : std::make_unique<NullGUISystemFactory>()),
      link(settingLink) {
    services.gui = gui.get();
    configuration = std::make_unique<InputConfiguration>(services);
    if (link != nullptr) {
        link->SetConfiguration(configuration.get());
    }
}

InputConfigurationStep::~InputConfigurationStep() {
    if (link != nullptr) {
        link->SetConfiguration(nullptr);
    }
}
