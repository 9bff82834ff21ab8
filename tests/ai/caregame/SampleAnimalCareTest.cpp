#include "SampleGameTest.h"

#include "ai/controller/AnimalAIController.h"
#include "ai/needs/AnimalNeeds.h"
#include "ai/set/AIControllerSetContainer.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/world/AnimalAIBoot.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/system/RenderSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/FeedAdapters.h"
#include "world/controllers/ControllerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A member stepped after the senses: what it sees shows what ran before it in the frame.
class CareProbeMember final : public KRController {
public:
    CareProbeMember(const AnimalAIController& senses, IKRPropertyContainer& table)
        : KRController(nullptr, 0), m_senses(senses), m_table(table) {}
    void Update() override {
        slices.push_back(m_senses.GetSliceCounter());
        rest.push_back(rule_description::VariableFloat(&m_table, StringToken("RestNeed"), -1.0f));
    }
    std::vector<int32_t> slices;
    std::vector<float> rest;

private:
    const AnimalAIController& m_senses;
    IKRPropertyContainer& m_table;
};

// What the game heard from the animal's care.
class CareHeard final : public KRUListener {
public:
    CareHeard(KRMessageManager* bus, int32_t guid) : KRUListener(bus) {
        for (const int32_t type : {MsgType::StartPerformance, MsgType::EndPerformance,
                                   MsgType::ParticleTriggerAtTransformEvent, MsgType::EarnedHearts,
                                   MsgType::ForceGUIAction}) {
            bus->Subscribe(type, this);
        }
        bus->SubscribeTarget(guid, MsgType::AttentionEventGenerated, this);
    }
    void OnMessage(KRMessage* message) override {
        types.push_back(message->GetTypeId());
        if (auto* particle = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message)) {
            particles.push_back(particle->GetParticleSystem());
            return;
        }
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        if (payload == nullptr) {
            return;
        }
        if (message->GetTypeId() == MsgType::EarnedHearts) {
            hearts.push_back(rule_description::ReadInt(*payload, StringToken("IntValue"), -1));
        } else if (message->GetTypeId() == MsgType::AttentionEventGenerated) {
            attention.push_back(
                rule_description::ReadInt(*payload, StringToken("AttentionEventType"), -1));
        } else if (message->GetTypeId() == MsgType::ForceGUIAction) {
            StringToken action;
            KRPropertyMap::GetStringToken(*payload, StringToken("GUIActionToForce"), action);
            StringToken movie;
            KRPropertyMap::GetStringToken(*payload, StringToken("GUIName"), movie);
            gui.push_back(std::string(movie.CStr()) + " " + action.CStr());
            KRPropertyMap::GetObjectRef(*payload, StringToken("GUIActionToForceParameters"),
                                        parameters);
        }
    }
    int32_t Count(int32_t type) const {
        return static_cast<int32_t>(std::count(types.begin(), types.end(), type));
    }
    std::vector<int32_t> types;
    std::vector<UnicodeStringToken> particles;
    std::vector<int32_t> hearts;
    std::vector<int32_t> attention;
    std::vector<std::string> gui;
    KRIntrusivePointer<KRPropertyVector> parameters;
};

class SampleAnimalCare : public SampleGameSuite {
protected:
    static Entity* Find(const char* name) {
        return Entities()->FindEntityByName(StringToken(name)).Get();
    }
    static AnimalAIWorldMember* AIWorld() {
        SettingContent* content = Game()->GetSettingManager()->GetSettingContent();
        return content != nullptr ? dynamic_cast<AnimalAIWorldMember*>(content->GetAIWorld())
                                  : nullptr;
    }
    // The animal's own set, built with the park; null unless there is exactly one.
    static AIControllerSetContainer* OwnSet(const Entity& animal) {
        SettingContent* content = Game()->GetSettingManager()->GetSettingContent();
        auto* controllers = content != nullptr
                                ? dynamic_cast<ControllerManager*>(content->GetEntityDeletion())
                                : nullptr;
        if (controllers == nullptr) {
            return nullptr;
        }
        AIControllerSetContainer* found = nullptr;
        for (KRController* controller : controllers->ControllersOf(animal.GetGUID())) {
            if (auto* set = dynamic_cast<AIControllerSetContainer*>(controller)) {
                if (found != nullptr) {
                    return nullptr;
                }
                found = set;
            }
        }
        return found;
    }
};

// A set as the assembly builds it (the senses first, the variables and the performances, then
// the container with the needs, the thought bubble and the responders) steps its members before
// its needs; the animal's own set then performs, shows its bubble and watches the terrain.
TEST_F(SampleAnimalCare, TheSetPerformsShowsItsBubbleAndWatchesTheTerrain) {
    ASSERT_NE(AIWorld(), nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    Entity* animal = Find("SampleAnimal");
    Entity* perch = Find("SamplePerch");
    Entity* plinth = Find("SamplePlinth");
    ASSERT_TRUE(animal != nullptr && perch != nullptr && plinth != nullptr);
    const EntityHandle handle(animal, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> table;
    animal->GetMapOr(table, StringToken("VariableTable"), nullptr);
    ASSERT_NE(table, nullptr);
    AnimalCareWorld& care = AIWorld()->GetCare();

    std::unique_ptr<AnimalAIController> senses =
        AIWorld()->GetSenses().CreateSenses(handle, nullptr);
    ASSERT_NE(senses, nullptr);
    AnimalAIController& sensesRef = *senses;
    auto probe = std::make_unique<CareProbeMember>(sensesRef, *table);
    CareProbeMember& probeRef = *probe;
    std::vector<std::unique_ptr<KRController>> members;
    members.push_back(std::move(senses));
    members.push_back(care.GetVariableSetters().Create(bus, handle, table.Get()));
    members.push_back(care.CreatePerformance(bus, handle, table.Get()));
    members.push_back(std::move(probe));
    for (const auto& member : members) {
        ASSERT_NE(member, nullptr);
    }
    std::unique_ptr<AIControllerSetContainer> container =
        care.CreateContainer(0, handle, std::move(members), table.Get());
    ASSERT_NE(container->GetNeeds(), nullptr);
    CareHeard heard(bus, static_cast<int32_t>(animal->GetGUID()));

    // Each frame the senses step before the probe, and the needs after it.
    for (int32_t i = 0; i < 5; ++i) {
        RunGameSeconds(0.1f, [] { return false; });
        const float before =
            rule_description::VariableFloat(table.Get(), StringToken("RestNeed"), -1.0f);
        container->Update();
        ASSERT_EQ(probeRef.slices.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(probeRef.rest.back(), before) << "the needs drift after the members";
        if (i > 0) {
            EXPECT_NE(probeRef.slices[static_cast<size_t>(i)],
                      probeRef.slices[static_cast<size_t>(i - 1)]);
        }
    }

    // The set built here would answer the animal's messages beside its own: it goes, and the
    // animal's own set performs from here on.
    container.reset();
    AIControllerSetContainer* own = OwnSet(*animal);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->GetNeeds(), nullptr);
    ASSERT_FALSE(own->GetMembers().empty());
    auto* ownSenses = dynamic_cast<AnimalAIController*>(own->GetMembers().front().get());
    ASSERT_NE(ownSenses, nullptr);

    // The perch is perceived as a performance point of the plinth, linked to it as the setting
    // activated; the animal rests on it.
    PerceptionInfo* point = ownSenses->FindPerceptionInfo(perch->GetGUID());
    ASSERT_NE(point, nullptr);
    ASSERT_EQ(point->type, 18);
    EXPECT_EQ(point->ParentEntity.Get(), plinth);
    // Linking put the perch among the plinth's points, where the attention's availability test
    // of every animal looks.
    const std::vector<EntityHandle>* points =
        AIWorld()->GetPerformancePoints().GetPoints(EntityHandle(plinth, nullptr).GetId());
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->size(), 1u);
    EXPECT_EQ(points->front().Get(), perch);
    const PointAvailabilityTest& pointTest =
        AIWorld()->GetSenses().GetFactory().GetServices().pointTest;
    ASSERT_TRUE(pointTest);
    EXPECT_TRUE(pointTest(point->entity, point->ParentEntity));
    EXPECT_FALSE(pointTest(EntityHandle(), point->ParentEntity));
    EXPECT_EQ(point->HeartReward, 4);
    EXPECT_FLOAT_EQ(point->RestAdjustment, -0.2f);
    ownSenses->GetTable()->Set(18, point);
    // The perch's rest adjustment, scaled by the curious animal's multiplier for a loss of a
    // need other than its first (1.2), is made before the hearts count what is left of the
    // need: (0.75 - 0.24) x 4 earns 2.
    own->GetNeeds()->SetNeed(3, 0.75f);
    KRMessage initiate(MsgType::InitiatePerformance);
    bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &initiate);
    EXPECT_TRUE(
        rule_description::ReadBool(*animal, StringToken("CheckPerformanceInteraction"), false));
    KRPropertyMap::SetBool(*table, StringToken("BehaviorSucceeded"), true);
    KRMessage terminate(MsgType::TerminatePerformance);
    bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &terminate);
    EXPECT_EQ(heard.Count(MsgType::StartPerformance), 1);
    EXPECT_EQ(heard.Count(MsgType::EndPerformance), 1);
    ASSERT_EQ(heard.hearts, std::vector<int32_t>{2});
    EXPECT_TRUE(Logged("performance SampleAnimal at SamplePerch: 2 hearts"));
    ASSERT_EQ(heard.particles.size(), 1u);
    EXPECT_EQ(heard.particles[0], UnicodeStringToken(u"particles/HeartFeedback_Medium.psys"));
    EXPECT_NEAR(rule_description::VariableFloat(table.Get(), StringToken("RestNeed"), 1.0f), 0.51f,
                1e-5f);
    EXPECT_FALSE(
        rule_description::ReadBool(*animal, StringToken("CheckPerformanceInteraction"), true));

    // With rest the top need the bubble offers sleep where the head shows on screen: the
    // animal is put on the ground where the last frame's camera sees a head in the middle, in
    // front of the active camera's eye.
    Vector3 eye;
    Vector3 view;
    ASSERT_NE(Game()->GetCameraHolder(), nullptr);
    ASSERT_TRUE(Game()->GetCameraHolder()->GetCameraPose(eye, view));
    ScreenProjector projector(RenderSystem::GetInstance());
    float best = 1e9f;
    Vector3 spot;
    for (float x = -10.0f; x <= 10.0f; x += 0.5f) {
        for (float z = -12.0f; z <= 12.0f; z += 0.5f) {
            const Vector3 headAt(x, 1.7f, z);
            float at[2] = {0.0f, 0.0f};
            projector.ProjectToScreenUV(headAt, at);
            const float ahead =
                (x - eye.x) * view.x + (1.7f - eye.y) * view.y + (z - eye.z) * view.z;
            const float off = std::fabs(at[0] - 0.5f) + std::fabs(at[1] - 0.5f);
            if (ahead > 1.0f && off < best) {
                best = off;
                spot = Vector3(x, 0.0f, z);
            }
        }
    }
    ASSERT_LT(best, 0.3f);
    const Matrix44 saved = animal->GetWorldMatrix();
    Matrix44 seen = saved;
    seen.At(3, 0) = spot.x;
    seen.At(3, 1) = spot.y;
    seen.At(3, 2) = spot.z;
    animal->SetWorldMatrix(seen, true);
    RunGameSeconds(0.2f, [] { return false; });
    KRPropertyMap::SetInt(*table, StringToken("TopNeed"), 3);
    KRMessage show(MsgType::ShowThoughtBubble);
    bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &show);
    ASSERT_EQ(heard.gui, std::vector<std::string>{"ToolWellPanel showThoughtBubble"});
    ASSERT_NE(heard.parameters, nullptr);
    ASSERT_EQ(heard.parameters->Count(), 7);
    const auto* icon =
        dynamic_cast<const StringTokenValue*>(heard.parameters->HolderAt(1)->GetValue());
    ASSERT_NE(icon, nullptr);
    EXPECT_STREQ(icon->Payload().CStr(), "icon_sleep.gfx");
    EXPECT_TRUE(Logged("thought bubble SampleAnimal: icon_sleep.gfx"));
    IBehaviorComponent* behavior = FindBehaviorComponent(animal);
    ASSERT_NE(behavior, nullptr);
    Matrix44 head;
    behavior->GetReferenceTransform(head);
    float uv[2] = {0.0f, 0.0f};
    projector.ProjectToScreenUV(Vector3(head.At(3, 0), head.At(3, 1), head.At(3, 2)), uv);
    for (int32_t i : {3, 4}) {
        const auto* value =
            dynamic_cast<const FloatPropertyValue*>(heard.parameters->HolderAt(i)->GetValue());
        ASSERT_NE(value, nullptr);
        EXPECT_FLOAT_EQ(value->Payload(), uv[i - 3]);
        EXPECT_TRUE(uv[i - 3] >= 0.0f && uv[i - 3] <= 1.0f);
    }
    animal->SetWorldMatrix(saved, true);

    // A step ahead reaches the attention reactions as the terrain's event.
    heard.attention.clear();
    KRMessage step(MsgType::ApproachingTerrainVertDown);
    bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &step);
    EXPECT_EQ(heard.attention, std::vector<int32_t>{31});
}

} // namespace
