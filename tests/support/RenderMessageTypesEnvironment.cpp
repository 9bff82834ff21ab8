#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"
#include "render/system/RenderMessageTypes.h"

#include <gtest/gtest.h>

namespace {

// The program's message names with the render module in its slot, registered once for the
// run as start-up does.
class RenderMessageTypesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        m_modules = new MessageTypeModuleList();
        ASSERT_TRUE(m_modules->Build(nullptr, nullptr, new RenderMessageTypes()));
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
    ::testing::AddGlobalTestEnvironment(new RenderMessageTypesEnvironment());

} // namespace
