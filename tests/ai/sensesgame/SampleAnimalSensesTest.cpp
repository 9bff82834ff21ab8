#include "SampleGameTest.h"

#include "ai/controller/AnimalAIController.h"
#include "ai/touch/MovementInfo.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/world/AnimalAIBoot.h"
#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "physics/water/WaterVolumeSet.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/SpawnedEntityRecord.h"
#include "render/scene/ActiveCameraHolder.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/EntitySpawner.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

class SampleAnimalSenses : public SampleGameSuite {
protected:
    class Lines final : public IEntityLog {
    public:
        void Line(const char* text) override { lines.emplace_back(text); }
        std::vector<std::string> lines;
    };

    // What each animal heard: the attention events addressed to it.
    class Events final : public KRUListener {
    public:
        Events(KRMessageManager* bus, uint32_t guid) : KRUListener(bus) {
            bus->SubscribeTarget(static_cast<int32_t>(guid), MsgType::AttentionEventGenerated,
                                 this);
        }
        void OnMessage(KRMessage* message) override {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            events.push_back(
                rule_description::ReadInt(*payload, StringToken("AttentionEventType"), -1));
        }
        int64_t Count(int32_t type) const { return std::count(events.begin(), events.end(), type); }
        std::vector<int32_t> events;
    };

    static Entity* Find(const char* name) {
        return Entities()->FindEntityByName(StringToken(name)).Get();
    }
    static AnimalAIWorldMember* AIWorld() {
        SettingContent* content = Game()->GetSettingManager()->GetSettingContent();
        return content != nullptr ? dynamic_cast<AnimalAIWorldMember*>(content->GetAIWorld())
                                  : nullptr;
    }
    // The senses as the set's assembly makes them, writing to the test's log.
    std::unique_ptr<AnimalAIController> Senses(Entity* animal) {
        AnimalSensesServices services = AIWorld()->GetSenses().GetFactory().GetServices();
        services.controller.log = &m_log;
        return AnimalSensesFactory(services).Create(EntityHandle(animal, nullptr), nullptr);
    }
    static bool Perceives(const AnimalAIController& senses, const Entity* entity, int32_t type) {
        for (PerceptionInfo* record : senses.GetPerceptionList()) {
            if (record->entity.Get() == entity && record->type == type) {
                return true;
            }
        }
        return false;
    }
    void Frames(int32_t count, const std::vector<AnimalAIController*>& senses) {
        for (int32_t i = 0; i < count; ++i) {
            RunGameSeconds(0.1f, [] { return false; });
            for (AnimalAIController* s : senses) {
                s->Update();
            }
        }
    }

    Lines m_log;
};

// Each animal perceives the other, the park's toys and marks, its three proxies and itself;
// its camera proxy stands at the eye; the in-world cursor is perceived as the cursor and a
// press over the animal is attended to the next frame; the ball thrown at an animal knocks it
// once.
TEST_F(SampleAnimalSenses, TheAnimalsPerceiveTheParkAndAttendToThePlayer) {
    ASSERT_NE(AIWorld(), nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    Entity* animal = Find("SampleAnimal");
    Entity* elder = Find("SampleAnimalElder");
    Entity* ball = Find("SampleBall");
    Entity* toy = Find("SampleToy");
    ASSERT_TRUE(animal != nullptr && elder != nullptr && ball != nullptr && toy != nullptr);
    std::unique_ptr<AnimalAIController> senses = Senses(animal);
    std::unique_ptr<AnimalAIController> elderSenses = Senses(elder);
    ASSERT_NE(senses, nullptr);
    ASSERT_NE(elderSenses, nullptr);
    Events heard(bus, animal->GetGUID());
    Events elderHeard(bus, elder->GetGUID());

    for (const auto& [s, self, other] :
         {std::tuple{senses.get(), animal, elder}, std::tuple{elderSenses.get(), elder, animal}}) {
        EXPECT_TRUE(Perceives(*s, other, 10)) << self->GetName().CStr();
        EXPECT_TRUE(Perceives(*s, toy, 6));
        EXPECT_TRUE(Perceives(*s, ball, 6));
        ASSERT_NE(s->GetTable()->Find(28), nullptr);
        EXPECT_EQ(s->GetTable()->Find(28)->entity.Get(), self);
        MovementInfo* movement = FindMovementInfo(self);
        ASSERT_NE(movement, nullptr);
        // Once for the animal's own senses and once for these.
        ASSERT_EQ(movement->GetAnimals().size(), 2u);
        for (const auto* seen : movement->GetAnimals()) {
            EXPECT_EQ(seen->entity.Get(), other);
        }
        for (LocationProxy* proxy : {&s->GetPointOfInterestProxy(), &s->GetLocomotionStartProxy(),
                                     &s->GetActiveCameraProxy()}) {
            ManagerSpawnerEntities entities(*Entities());
            Entity* entity = proxy->Get(entities);
            ASSERT_NE(entity, nullptr);
            // The game's proxies are spawned entity records over the setting's entities.
            ASSERT_NE(proxy->GetRecord(), nullptr);
            EXPECT_EQ(proxy->GetRecord()->GetEntity(), entity);
            EXPECT_NE(s->FindPerceptionInfo(entity->GetGUID()), nullptr);
        }
        int32_t marks = 0;
        for (PerceptionInfo* record : s->GetPerceptionList()) {
            Entity* entity = record->entity.Get();
            if (entity != nullptr && entity->GetDescriptionName().CStr() != nullptr &&
                std::u16string(entity->GetDescriptionName().CStr()).find(u"SpawnMark") !=
                    std::u16string::npos) {
                ++marks;
            }
        }
        EXPECT_GT(marks, 0) << "the spawn marks";
    }

    // The summary the setting's activation writes.
    KRMessage activated(MsgType::SettingActivated);
    bus->Send(&activated);
    // Each animal also has its own senses, built with the park: their three proxies each are
    // perceived too, and the other animal is linked once for each senses. The grazing place is
    // a sleeping place as well: a record for each.
    for (const char* line : {"perception SampleAnimal: 22 records, 2 animals",
                             "perception SampleAnimalElder: 22 records, 2 animals"}) {
        EXPECT_NE(std::find(m_log.lines.begin(), m_log.lines.end(), line), m_log.lines.end())
            << line;
    }
    EXPECT_EQ(senses->GetPerceptionList().size(), 22u);

    // The camera proxy stands at the eye every frame and is the current camera record.
    ActiveCameraHolder* cameras = Game()->GetCameraHolder();
    ASSERT_NE(cameras, nullptr);
    ManagerSpawnerEntities entities(*Entities());
    for (int32_t i = 0; i < 3; ++i) {
        Frames(1, {senses.get(), elderSenses.get()});
        Vector3 eye;
        Vector3 look;
        ASSERT_TRUE(cameras->GetCameraPose(eye, look));
        Entity* proxy = senses->GetActiveCameraProxy().Get(entities);
        ASSERT_NE(proxy, nullptr);
        float x = 0;
        float y = 0;
        float z = 0;
        proxy->GetPosition(x, y, z);
        EXPECT_NEAR(x, eye.x, 1e-4);
        EXPECT_NEAR(y, eye.y, 1e-4);
        EXPECT_NEAR(z, eye.z, 1e-4);
        ASSERT_NE(senses->GetTable()->Find(29), nullptr);
        EXPECT_EQ(senses->GetTable()->Find(29)->entity.Get(), proxy);
    }

    // The in-world cursor is perceived as the cursor.
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(
        *request, StringToken("Description"),
        KRUnicodeString(u"UI/3D/Entities/Data/InWorldCursorEntity.dsc"));
    Entity* cursor = entities.CreateEntity(*request);
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(senses->FindPerceptionInfo(cursor->GetGUID()), nullptr);
    EXPECT_EQ(senses->FindPerceptionInfo(cursor->GetGUID())->type, 9);
    EXPECT_TRUE(senses->FindPerceptionInfo(cursor->GetGUID())->HasInterest(8));

    // A press over the animal: the graph is told at once, attention the next frame.
    heard.events.clear();
    KRIntrusivePointer<KRPropertyMap> over(new KRPropertyMap());
    KRPropertyMap::SetBool(*over, StringToken("CursorOver"), true);
    KRPropertyMap::SetBool(*over, StringToken("ButtonIsDown"), true);
    KRPropertyMap::SetInt(*over, StringToken("PlayerID"), 0);
    KRPropertyMapMessage press(MsgType::CursorIsOverEntity, over.Get());
    bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &press);
    EXPECT_TRUE(senses->IsCursorOver());
    EXPECT_EQ(heard.Count(3), 0);
    // These senses and the animal's own attend, one event each.
    Frames(1, {senses.get(), elderSenses.get()});
    EXPECT_EQ(heard.Count(3), 2);
    KRIntrusivePointer<IKRPropertyContainer> table;
    ASSERT_TRUE(animal->GetMapOr(table, StringToken("VariableTable"), nullptr));
    EXPECT_TRUE(rule_description::ReadBool(*table, StringToken("CursorOver"), false));
    KRPropertyMap::SetBool(*over, StringToken("ButtonIsDown"), false);
    bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &press);
    Frames(1, {senses.get(), elderSenses.get()});
    EXPECT_EQ(heard.Count(6), 2);
    entities.PutInGraveyard(cursor);

    // The ball dropped onto the elder knocks it once.
    float ex = 0;
    float ey = 0;
    float ez = 0;
    elder->GetPosition(ex, ey, ez);
    Matrix44 above = ball->GetWorldMatrix();
    above.At(3, 0) = ex;
    above.At(3, 1) = ey + 2.5f;
    above.At(3, 2) = ez;
    ball->SetWorldMatrix(above, true);
    elderHeard.events.clear();
    for (int32_t i = 0; i < 40 && elderHeard.Count(7) == 0; ++i) {
        Frames(1, {senses.get(), elderSenses.get()});
    }
    Frames(10, {senses.get(), elderSenses.get()});
    // Once by each of the elder's senses.
    EXPECT_EQ(elderHeard.Count(7), 2);
}

// The senses find the park's water: the pond's top over a point under it or above it, and
// a point beside the water as it is.
TEST_F(SampleAnimalSenses, TheSensesFindThePondsSurface) {
    ASSERT_NE(AIWorld(), nullptr);
    IWaterSurfaceFinder* water = AIWorld()->GetSenses().GetFactory().GetServices().controller.water;
    ASSERT_NE(water, nullptr);
    auto* volumes = dynamic_cast<WaterVolumeSet*>(
        Game()->GetSettingManager()->GetSettingContent()->GetPhysicsWater());
    ASSERT_NE(volumes, nullptr);
    Entity* pond = Find("SamplePond");
    ASSERT_NE(pond, nullptr);
    const Matrix44& placed = pond->GetWorldMatrix();
    const Vector3 centre(placed.At(3, 0), placed.At(3, 1), placed.At(3, 2));
    Vector3 top;
    ASSERT_TRUE(volumes->ProjectToWaterTop(centre, top)) << "the pond holds water";
    for (const float height : {-0.2f, 2.0f}) {
        const Vector3 start(centre.x, top.y + height, centre.z);
        Vector3 surface;
        EXPECT_TRUE(water->FindWaterSurface(start, surface)) << height;
        EXPECT_FLOAT_EQ(surface.x, start.x);
        EXPECT_FLOAT_EQ(surface.y, top.y);
        EXPECT_FLOAT_EQ(surface.z, start.z);
    }
    const Vector3 dry(centre.x + 100.0f, 1.0f, centre.z);
    Vector3 surface;
    EXPECT_FALSE(water->FindWaterSurface(dry, surface));
    EXPECT_FLOAT_EQ(surface.x, dry.x);
    EXPECT_FLOAT_EQ(surface.y, dry.y);
}

} // namespace
