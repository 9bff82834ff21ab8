#include "boot/world/SettingWorldFactory.h"

#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "world/EntityCollection.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <memory>

// Spawns hold the setting's manager weakly: a cursor entity built while a setting change has
// already freed the old manager builds nothing, and finds and deletes nothing.
TEST(ManagerBuildServicesTest, ASpawnAfterTheSettingsManagerWentBuildsNothing) {
    KRMessageManager messages;
    ManagerBuildServices spawns(nullptr);
    EntityManagerServices services;
    services.messages = &messages;
    auto manager = std::make_unique<EntityManager>(services);
    spawns.SetManager(manager.get());
    EXPECT_EQ(spawns.FindEntity(7), nullptr);
    manager.reset();

    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    EntityCollection built(&messages);
    EntityHandle root;
    spawns.Build(root, *description, StringToken(), built, 0);
    EXPECT_EQ(root.Get(), nullptr);
    EXPECT_EQ(built.Count(), 0);
    EXPECT_EQ(spawns.FindEntity(7), nullptr);
    spawns.DeleteEntity(nullptr);
}
