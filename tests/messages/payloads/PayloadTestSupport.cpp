#include "PayloadTestSupport.h"

#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"

#include <gtest/gtest.h>

namespace {

// The program's message start-up without the later subsystems' modules, torn down in the
// bootstrap's order at the end of the run.
class MessageTypesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(m_modules.Build(nullptr, nullptr, nullptr));
        m_modules.RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    }

    void TearDown() override {
        KRMessageTypeRegistry::DestroyInstance();
        KRMessageFactory::DestroyInstance();
    }

private:
    MessageTypeModuleList m_modules;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment());

} // namespace
