// The sample animal's magic moment: its controller registers the pose it offers, copies its
// tracked properties into its own task scope, and a forced moment starts the pose's task.
#include "SampleGameTest.h"

#include "messages/KRPropertyMapMessage.h"
#include "progression/tasks/GameTaskManager.h"
#include "properties/KRPropertyValueRef.h"

#include <vector>

namespace {

class SampleMagicMoment : public SampleGameSuite {
protected:
    static void Force(uint32_t animal, const char* state) {
        KRPropertyMapPointer payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("StateID"), StringToken(state));
        KRPropertyMapMessage force(MsgType::ForceMagicMoment, payload.Get());
        force.AddRef();
        Game()->GetMessageManager()->SendToTarget(static_cast<int32_t>(animal), &force);
    }
};

TEST_F(SampleMagicMoment, TheAnimalTracksItsPropertiesAndAForcedMomentStartsItsPose) {
    GameTaskManager* manager = Game()->GetGameTaskManager();
    ASSERT_NE(manager, nullptr);
    const std::vector<uint32_t> animals = SampleEntityGUIDs(*Game(), "SampleAnimal");
    ASSERT_FALSE(animals.empty());
    const uint32_t animal = animals.front();

    // The controller asked for the animal's scope, reset it and copies its trust there.
    IGameTaskServices& tasks = *manager;
    int32_t scope = 0;
    ASSERT_TRUE(tasks.ScopeOfEntity(animal, scope));
    EXPECT_GE(scope, 4);
    IGameTaskSet* own = tasks.FindTaskSet(scope);
    ASSERT_NE(own, nullptr);
    RunGameSeconds(0.2f, [] { return false; });
    const KRPropertyValueRef* trust = own->GetVariable(StringToken("Trust"));
    ASSERT_NE(trust, nullptr);
    EXPECT_TRUE(trust->HasValue());
    const KRPropertyValueRef* inMoment = own->GetVariable(StringToken("InMagicMoment"));
    ASSERT_NE(inMoment, nullptr);
    EXPECT_TRUE(inMoment->HasValue());

    // A state the animal does not offer starts nothing; its pose starts the pose's machine,
    // and starting it again starts it over rather than running a second one.
    const size_t before = manager->GetMachines().Count();
    Force(animal, "SampleNoSuchMoment");
    EXPECT_EQ(manager->GetMachines().Count(), before);
    Force(animal, "SamplePose");
    EXPECT_EQ(manager->GetMachines().Count(), before + 1);
    Force(animal, "SamplePose");
    EXPECT_EQ(manager->GetMachines().Count(), before + 1);
    IGameTaskSet* global = tasks.FindTaskSet(IGameTaskServices::kGlobalScope);
    ASSERT_NE(global, nullptr);
    EXPECT_FALSE(global->GetBoolVariable(StringToken("StateMutex")));
    RunGameSeconds(0.2f, [] { return false; });
    EXPECT_EQ(manager->GetMachines().Count(), before + 1);
}

} // namespace
