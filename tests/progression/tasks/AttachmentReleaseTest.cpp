// What comes off an entity when its attachments are released, and the magic moments that the
// panels cancel.
#include "TaskTestSupport.h"

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "progression/AttachmentReleaseListener.h"
#include "properties/ScalarPropertyValues.h"
#include "world/Entity.h"
#include "world/EntityTests.h"
#include "world/EntityWorldServices.h"
#include "world/IPhysicsComponent.h"
#include "world/MagicMomentCanceller.h"
#include "world/NullWorldServices.h"
#include "world/WorldKeys.h"
#include "world/attach/AttachmentManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using Lines = std::vector<std::string>;

// Writes "<guid> sync" and "<guid> impulse x y z".
class ThrownBody final : public NullPhysicsComponent {
public:
    // The log is borrowed and must outlive the body's calls. Sharing one log between the doubles
    // is what makes the order of their calls visible.
    ThrownBody(Lines* log, uint32_t guid) : m_log(log), m_guid(guid) {}
    void SyncPhysicsFromEntity() override { m_log->push_back(std::to_string(m_guid) + " sync"); }
    void ApplyImpulse(const Vector3& impulse) override {
        char text[64];
        // %g writes whole values without decimals, so 1.0f appears as "1" in the expected lines.
        std::snprintf(text, sizeof(text), "%u impulse %g %g %g", m_guid,
                      static_cast<double>(impulse.x), static_cast<double>(impulse.y),
                      static_cast<double>(impulse.z));
        m_log->push_back(text);
    }

private:
    Lines* m_log;
    uint32_t m_guid;
};

// Stands for the parent's attachment component. It logs "collect" when asked for its entities, and
// since Detach does nothing the same children are reported again at a second release.
class HeldEntities final : public IAttachmentComponent {
public:
    explicit HeldEntities(Lines* log) : m_log(log) {}
    void Detach() override {}
    void NotifyBuildComplete() override {}
    void GetAttachedEntities(std::vector<EntityHandle>& out) override {
        m_log->push_back("collect");
        out = held;
    }
    std::vector<EntityHandle> held;

private:
    Lines* m_log;
};

// The entity lookup of the tests, keyed by GUID. Only the GUID lookup and the visit do real work;
// a lookup by name gives an empty handle and Select adds nothing.
class Entities final : public ISettingEntityAccess {
public:
    Entity& Add(uint32_t guid) {
        KRPropertyMapPointer map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        // The map's pointer keeps the entity alive. Adding a GUID again would replace the entry
        // and could leave an earlier reference dangling.
        all[guid] = KRIntrusivePointer<Entity>(new Entity(map.Get()));
        return *all[guid];
    }
    Entity* FindByGUID(uint32_t guid) override {
        auto found = all.find(guid);
        return found != all.end() ? found->second.Get() : nullptr;
    }
    EntityHandle FindByName(const StringToken&) override { return EntityHandle(); }
    void ForEach(EntityVisitor& visitor) override {
        for (auto& [guid, entity] : all) {
            visitor.Visit(entity.Get());
        }
    }
    void Select(IPredicate&, std::vector<Entity*>&) override {}
    std::map<uint32_t, KRIntrusivePointer<Entity>> all;
};

// A null impulse leaves the key out of the payload altogether, which is a different case from
// sending a zero vector.
void Release(KRMessageManager& bus, uint32_t guid, const Vector3* impulse) {
    KRPropertyMapPointer payload(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*payload, StringToken("GUID"), guid);
    if (impulse != nullptr) {
        KRPropertyMap::SetVector3(*payload, StringToken("Impulse"), *impulse);
    }
    KRPropertyMapMessage message(MsgType::ReleaseAttachments, payload.Get());
    // The message is a local object, so it holds a reference of its own during the send; a
    // listener that takes and drops one then cannot bring the count to zero.
    message.AddRef();
    bus.Send(&message);
}

// Entity 1 is the parent of 2 and 3. Both children start with their physics disabled, but only 2
// has a body, so each release shows the two cases side by side.
class AttachmentReleaseTest : public ::testing::Test {
protected:
    AttachmentReleaseTest() : attachments(&bus), listener(&bus, &attachments, &entities) {
        Entity& parent = entities.Add(1);
        // The component goes into the parent's property map; the bare pointer is kept only to fill
        // its list below.
        held = new HeldEntities(&log);
        parent.GetPropertyMap()->Set(kWorldKeyAttachmentComponent,
                                     AttachmentComponentValue::MakeHandle(held));
        for (uint32_t guid : {2u, 3u}) {
            Entity& child = entities.Add(guid);
            KRPropertyMap::SetBool(*child.GetPropertyMap(), StringToken("PhysicsDisabled"), true);
            held->held.emplace_back(&child, nullptr);
        }
        // Entity 3 has no body: it only comes off.
        entities.all[2]->GetPropertyMap()->Set(
            kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(new ThrownBody(&log, 2)));
    }

    // A missing key reads as true, so a false result proves that the release wrote the flag.
    bool PhysicsDisabled(uint32_t guid) {
        return ReadBool(*entities.all[guid]->GetPropertyMap(), StringToken("PhysicsDisabled"),
                        true);
    }

    // The listener is built from the bus, the attachments and the entities, so it is declared
    // after them and destroyed before them.
    KRMessageManager bus;
    Entities entities;
    AttachmentManager attachments;
    AttachmentReleaseListener listener;
    HeldEntities* held = nullptr;
    Lines log;
};

TEST_F(AttachmentReleaseTest, ReleasedBodiesStartWhereTheyWereAndAreThrown) {
    const Vector3 push(1.0f, 2.0f, -3.0f);
    Release(bus, 1, &push);
    // The sync has to come before the impulse: the body takes its place from the entity and is
    // thrown from there. Entity 3 adds no line.
    EXPECT_EQ(log, (Lines{"collect", "2 sync", "2 impulse 1 2 -3"}));
    EXPECT_FALSE(PhysicsDisabled(2));
    // Without a body there is no physics to switch back on, so the flag stays.
    EXPECT_TRUE(PhysicsDisabled(3));
}

TEST_F(AttachmentReleaseTest, AMissingOrBrokenImpulseThrowsWithNothingAndAnUnknownGuidDoesNothing) {
    Release(bus, 9, nullptr);
    // GUID 9 is not in the lookup, so not even "collect" is written.
    EXPECT_TRUE(log.empty());
    Release(bus, 1, nullptr);
    EXPECT_EQ(log.back(), "2 impulse 0 0 0");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only x is broken, but the whole vector is replaced by zero; the valid y of 1 is not kept.
    const Vector3 broken(nan, 1.0f, 0.0f);
    Release(bus, 1, &broken);
    EXPECT_EQ(log.back(), "2 impulse 0 0 0");
}

// Counts the cancels addressed to the given GUIDs. It subscribes by target, so a cancel sent to
// another entity does not reach it.
class CancelLog final : public KRUListener {
public:
    CancelLog(KRMessageManager* bus, std::initializer_list<int32_t> targets) : KRUListener(bus) {
        for (int32_t target : targets) {
            bus->SubscribeTarget(target, MsgType::MagicMomentCancelled, this);
        }
    }
    void OnMessage(KRMessage*) override { ++heard; }
    int heard = 0;
};

TEST(MagicMomentCancellerTest, OnlyTheAnimalsHearTheCancel) {
    KRMessageManager bus;
    Entities entities;
    for (uint32_t guid : {4u, 5u, 6u}) {
        entities.Add(guid);
    }
    CancelLog animal(&bus, {4});
    CancelLog others(&bus, {5, 6});
    MagicMomentCanceller canceller(&bus, &entities);
    canceller.Cancel();
    // No entity has the flag yet, so the first cancel reaches nobody.
    EXPECT_EQ(animal.heard + others.heard, 0);
    KRPropertyMap::SetBool(*entities.all[4]->GetPropertyMap(), StringToken("AnimalFlag"), true);
    // Entity 5 has the flag set to false and entity 6 has no flag at all; neither counts as an
    // animal.
    KRPropertyMap::SetBool(*entities.all[5]->GetPropertyMap(), StringToken("AnimalFlag"), false);
    canceller.Cancel();
    EXPECT_EQ(animal.heard, 1);
    EXPECT_EQ(others.heard, 0);
}

} // namespace
