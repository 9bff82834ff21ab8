#include "boot/ui/GuiSystemFactory.h"

namespace {

class NoGuiCursorListener final : public IGUICursorListener {};

} // namespace

std::unique_ptr<IGUISystem> GuiSystemFactory::CreateGUISystem(const GUISystemServices& services) {
    GUISystem::Services own = m_services;
    own.activeHandlers = services.activeHandlers;
    own.playerCount = services.playerCount;
    auto system = std::make_unique<GUISystem>(own);
    m_made = system.get();
    return system;
}

std::unique_ptr<IGUICursorListener> GuiSystemFactory::CreateCursorListener(const GUISystemServices&,
                                                                           IGUISystem&) {
    return std::make_unique<NoGuiCursorListener>();
}
