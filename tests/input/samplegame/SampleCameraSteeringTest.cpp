// The camera handlers in the running sample game: the arrow keys lock the park's stage camera
// onto the sample animal.
#include "SampleInputSuite.h"

#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "messages/KRPropertyMapMessage.h"
#include "properties/KRPropertyValueRef.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The lock-on requests, by the entity each names.
class LockOnRequests final : public KRUListener {
public:
    explicit LockOnRequests(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::StartAutoTracking, this);
    }
    ~LockOnRequests() override { GetManager()->Unsubscribe(MsgType::StartAutoTracking, this); }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const EntityHandle* entity =
            map->GetValueOrDefault<EntityHandle>(StringToken("Entity"), nullptr);
        named.push_back(entity != nullptr ? entity->Get() : nullptr);
    }
    std::vector<Entity*> named;
};

class TrackedEntities final : public EntityVisitor {
public:
    bool Visit(Entity* entity) override {
        const KRPropertyValueRef* held = entity->Get(StringToken("CameraTracking"));
        if (held != nullptr && held->HasValue()) {
            found.push_back(entity);
        }
        return true;
    }
    std::vector<Entity*> found;
};

class SampleCameraSteering : public SampleInputSuite {};

TEST_F(SampleCameraSteering, TheLeftArrowLocksTheStageCameraOntoTheSampleAnimal) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    TrackedEntities tracked;
    Entities()->ForEachEntity(tracked);
    // The park's sample animals may be tracked.
    ASSERT_FALSE(tracked.found.empty());

    // The park's hand: an in-world mode, with the lock-on.
    input->GetHandlerSet(0)->SetMode(2, 0);
    Game()->RunOneFrame();
    LockOnRequests requests(Game()->GetMessageManager());
    PlayerInputDevice* device = input->GetDevice(0);
    device->SetKeyDown(37, true, 0);
    Game()->RunOneFrame();
    device->SetKeyDown(37, false, 0);
    Game()->RunOneFrame();
    ASSERT_EQ(requests.named.size(), 1u);
    EXPECT_NE(std::find(tracked.found.begin(), tracked.found.end(), requests.named[0]),
              tracked.found.end());
}

} // namespace
