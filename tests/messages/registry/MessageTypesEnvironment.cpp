/*
 * Builds the message module list once before the first test, registers its types and prototypes on
 * the process-wide registry and factory, and takes all of it down after the last test.
 * StartedModules() hands out the same file-local pointer, so there is a list only between SetUp()
 * and TearDown().
 */
#include "MessageTypesEnvironment.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/RenderDebugMessageTypes.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the renderer's module: one plain prototype, enough to see that the list
// runs it after every name is known.
class TestRenderDebugMessageTypes final : public RenderDebugMessageTypes {
public:
    void RegisterPrototypes(KRMessageFactory& factory) override {
        m_prototypesRegistered = 1;
        factory.RegisterPrototype(MsgType::DrawBounds, new KRMessage(MsgType::DrawBounds));
    }
};

MessageTypeModuleList* g_modules = nullptr;

class MessageTypesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        g_modules = new MessageTypeModuleList();
        // A failed build leaves SetUp() here, so nothing is registered from that list.
        ASSERT_TRUE(g_modules->Build(nullptr, nullptr, new TestRenderDebugMessageTypes()));
        g_modules->RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    }

    void TearDown() override {
        KRMessageTypeRegistry::DestroyInstance();
        KRMessageFactory::DestroyInstance();
        delete g_modules;
        g_modules = nullptr;
    }
};

// Added during static initialization, hence before RUN_ALL_TESTS(); googletest owns and deletes
// it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment());

} // namespace

namespace msgtest {

MessageTypeModuleList* StartedModules() {
    return g_modules;
}

} // namespace msgtest
