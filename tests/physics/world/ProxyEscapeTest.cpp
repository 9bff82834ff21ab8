/*
 * Puts an animal's physics proxy on a kill plane and checks that the animal's entity ends up at an
 * escape point stored in the backdrop entity's properties. The proxy and the escape service share
 * one message manager, and the test never calls the service itself. Syncing the proxy from its
 * entity drives the whole exchange, so the service and the backdrop's properties must be in place
 * before the first sync.
 */
#include "physics/AnimalProxyBody.h"
#include "physics/CharacterProxyServices.h"
#include "physics/PhysicsWorld.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/physics/world/PhysicsTestWorld.h"
#include "world/BuildEscape.h"
#include "world/EntityTests.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The registry's entities by GUID, and one named entity beside them.
class EscapeRegistryAccess final : public ISettingEntityAccess {
public:
    // Neither argument is owned here. FindByName reads through the named entity without a check,
    // so it must not be null and must outlive this object.
    EscapeRegistryAccess(TestRegistry& registry, Entity* named)
        : m_registry(registry), m_named(named) {}
    Entity* FindByGUID(uint32_t guid) override {
        EntityHandle handle;
        handle.Assign(guid, &m_registry);
        return handle.Get();
    }
    EntityHandle FindByName(const StringToken& name) override {
        return name == m_named->GetName() ? EntityHandle(m_named, nullptr) : EntityHandle();
    }
    void ForEach(EntityVisitor&) override {}
    void Select(IPredicate&, std::vector<Entity*>&) override {}

private:
    TestRegistry& m_registry;
    Entity* m_named;
};

TEST(ProxyEscapeTest, AnAnimalOnAKillPlaneIsSentToTheBackdropsFirstEscapePoint) {
    KRMessageManager messages;
    SteppedClock clock;
    PhysicsWorld physics{&clock, &messages};
    TestRegistry registry;
    NullProxyWaterFinder water;
    PhysRef<Body> ground = MakeBody(Shape::MakeBox({30, 1, 30}), {0, -1, 0}, MotionType::Fixed, 15);
    physics.GetHavokWorld()->AddBody(*ground);
    // Box sizes are half extents: the ground's top is at -1 + 1 = 0, and this plane covers x 8 to
    // 12 and y -0.5 to 0.5, which holds the animal's start at (10, 0, 0).
    PhysRef<Body> killPlane =
        MakeBody(Shape::MakeBox({2, 0.5f, 2}), {10, 0, 0}, MotionType::Fixed, 12);
    physics.GetHavokWorld()->AddBody(*killPlane);

    KRIntrusivePointer<KRPropertyMap> backdropMap(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*backdropMap, StringToken("Name"), StringToken("backdrop"));
    KRIntrusivePointer<Entity> backdrop(new Entity(backdropMap.Get()));
    // The properties nest as EscapePointsList, then EscapePoints, then one map per point with its
    // Transform. A wrong key at any level would hide the point.
    KRIntrusivePointer<KRPropertyVector> points(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyMap> point(new KRPropertyMap());
    Matrix44 gate;
    gate.Translation(-5.0f, 0.0f, 3.0f);
    KRPropertyMap::SetTransform(*point, StringToken("Transform"), gate);
    points->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(point.Get()));
    KRIntrusivePointer<KRPropertyMap> list(new KRPropertyMap());
    KRPropertyMap::SetObject(*list, StringToken("EscapePoints"), points.Get());
    KRPropertyMap::SetMapValue(*backdrop, StringToken("EscapePointsList"), list.Get());

    EscapeRegistryAccess entities(registry, backdrop.Get());
    BuildEscapeService::Services services;
    services.messages = &messages;
    services.entities = &entities;
    BuildEscapeService escape(services);

    Entity* animal = registry.Spawn(8);
    Matrix44 onThePlane;
    onThePlane.Translation(10.0f, 0.0f, 0.0f);
    animal->SetWorldMatrix(onThePlane, false);
    CharacterProxySetup setup;
    setup.messages = &messages;
    setup.entity = EntityHandle(animal, &registry);
    setup.registry = &registry;
    setup.world = &physics;
    setup.proxyNode.shape = Shape::MakeCapsule({0, 0.4f, 0}, {0, 1.1f, 0}, 0.4f);
    setup.water = &water;
    AnimalProxyBody body(setup);
    // The proxy's first syncs skip their tests; the kill plane is found after them.
    for (int i = 0; i < 6 && animal->GetWorldMatrix().At(3, 0) == 10.0f; ++i) {
        // The loop stops once x has left 10, so no further sync touches the moved animal. If six
        // syncs do not move it, the checks below fail.
        body.SyncPhysicsFromEntity();
    }
    EXPECT_EQ(animal->GetWorldMatrix().At(3, 0), -5.0f);
    EXPECT_EQ(animal->GetWorldMatrix().At(3, 2), 3.0f);
}

} // namespace
