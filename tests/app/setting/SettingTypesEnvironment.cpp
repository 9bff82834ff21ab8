#include "app/boot/BootstrapStandIns.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"

#include <gtest/gtest.h>

namespace {

// The program's message names, the interface's among them, so that the setting manager's
// "CloseGUI" has its id as in the game.
class SettingTypesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        m_modules = new MessageTypeModuleList();
        ASSERT_TRUE(m_modules->Build(CreateGuiMessageTypes(), CreateAnimalMessageTypes(),
                                     CreateRenderDebugMessageTypes()));
        m_modules->RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    }

    void TearDown() override {
        KRMessageTypeRegistry::DestroyInstance();
        KRMessageFactory::DestroyInstance();
        delete m_modules;
        m_modules = nullptr;
    }

private:
    MessageTypeModuleList* m_modules = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SettingTypesEnvironment());

} // namespace
