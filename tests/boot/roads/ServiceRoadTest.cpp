// Services the composition root hands over, seen working in the running park: the story
// listener asks the player's files whether a save can be made, and a setting change prepares
// each saved animal of a family before spawning it.
#include "SampleGameTest.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ServiceRoad : public SampleGameSuite {};

class StoryRequests final : public KRUListener {
public:
    explicit StoryRequests(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::GoToStoryState, this);
    }
    void OnMessage(KRMessage* message) override {
        const auto* withMap = dynamic_cast<const KRPropertyMapMessage*>(message);
        const StringToken none;
        ids.emplace_back(withMap != nullptr && withMap->GetPayload() != nullptr
                             ? withMap->GetPayload()
                                   ->GetValueOrDefault<StringToken>(StringToken("StoryID"), &none)
                                   ->CStr()
                             : "<no map>");
    }
    std::vector<std::string> ids;
};

TEST_F(ServiceRoad, AStoryWaitingOnAPreparedSaveMovesOnOnceThePlayersFilesAreReady) {
    KRMessageManager* bus = Game()->GetMessageManager();
    StoryRequests requests(bus);
    // No story of the park has this id: the request goes out and changes nothing.
    StringTokenMessage prepared(MsgType::PrepareSaveData, StringToken("ServiceRoadStory"));
    prepared.AddRef();
    bus->Send(&prepared);
    RunGameSeconds(0.2f, [&] { return !requests.ids.empty(); });
    EXPECT_EQ(requests.ids, std::vector<std::string>{"ServiceRoadStory"});
}

TEST_F(ServiceRoad, ASavedAnimalOfAFamilyIsPreparedFromItsFamilyBeforeItIsSpawned) {
    GameBootstrap& game = *Game();
    InstanceDataStore* store = game.GetInstanceStore();
    ASSERT_NE(store, nullptr);
    const StringToken pen = InstanceDataStore::GetViewingPenName();
    const uint32_t guid = 7301;
    // A saved animal that keeps only what is its own: its family's data gives it the rest,
    // its model description among it.
    KRIntrusivePointer<IKRPropertyContainer> animal(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*animal, StringToken("Name"), StringToken("PenAnimal"));
    KRPropertyMap::SetStringToken(*animal, StringToken("AnimalFamily"),
                                  StringToken("SampleFamily"));
    KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("GUID"), guid);
    ASSERT_TRUE(store->AddEntityInstanceWithGUID(pen, animal, false));

    // The most preparers the pen held at any frame of its loading.
    size_t mostPreparers = 0;
    ASSERT_TRUE(LoadSetting(game, u"Settings/Sample/SamplePen.xml", pen.CStr(), [&] {
        mostPreparers = std::max(mostPreparers, store->GetPreparerCount(pen));
    }));
    EXPECT_EQ(mostPreparers, 1u);
    // Kept only until the animals are built.
    EXPECT_EQ(store->GetPreparerCount(pen), 0u);
    KRIntrusivePointer<IKRPropertyContainer> saved = store->FindEntityInstance(pen, guid);
    ASSERT_NE(saved, nullptr);
    const KRPropertyValueRef* description = saved->Get(StringToken("DescriptionName"));
    EXPECT_TRUE(description != nullptr && description->HasValue());
    auto* entities = dynamic_cast<EntityManager*>(
        game.GetSettingManager()->GetSettingContent()->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    bool spawned = false;
    EntityCollection& all = entities->GetEntities();
    for (Entity* entity = all.First(); entity != nullptr; entity = all.Next()) {
        spawned = spawned || entity->GetGUID() == guid;
    }
    EXPECT_TRUE(spawned);

    // Back to the park, as the other cases expect it.
    EXPECT_TRUE(ReloadPark());
}

} // namespace
