#include "boot/ui/GuiSystemFactory.h"

#include "ui/GUICursorListener.h"
#include "ui/GuiManager.h"
#include "ui/GuiResourceSystem.h"

std::unique_ptr<IGUISystem> GuiSystemFactory::CreateGUISystem(const GUISystemServices& services) {
    GUISystem::Services own = m_services;
    own.activeHandlers = services.activeHandlers;
    own.playerCount = services.playerCount;
    auto system = std::make_unique<GUISystem>(own);
    m_made = system.get();
    return system;
}

std::unique_ptr<IGUICursorListener>
GuiSystemFactory::CreateCursorListener(const GUISystemServices& services, IGUISystem& system) {
    auto* made = dynamic_cast<GUISystem*>(&system);
    return std::make_unique<GUICursorListener>(services.messages != nullptr ? services.messages
                                                                            : m_services.messages,
                                               made != nullptr ? made->GetManager() : nullptr,
                                               made != nullptr ? made->GetResources() : nullptr, 1);
}
