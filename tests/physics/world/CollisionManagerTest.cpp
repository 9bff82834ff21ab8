/*
 * Exercises the collision manager against a live physics world: how it turns a flat list of layer
 * pairs into the world's collision filter, and which messages or entity removals follow when
 * bodies touch. Most tests build a manager from a matrix, add bodies around a shared ground slab,
 * step the world and then inspect what was gathered. Contacts travel from the world through the
 * manager to the message manager, whose recorder copies them into plain vectors that outlive the
 * dispatch. The manager has to exist before the world is stepped, since it is what puts the filter
 * in place and sends the reports.
 */
#include "PhysicsTestWorld.h"

#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "physics/CollisionManager.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using amv::physics::MakeFilterInfo;

// The list stores the upper triangle of a symmetric table over layers 1 to 31, row by row, so each
// row is one shorter than the last. Row 1 fills 0 to 30 and row 2 fills 31 to 60, so row 3 starts
// at 61 with (3,3) and (3,5) lands on 63. Swapped arguments give the same index, and 31 * 32 / 2 =
// 496 entries end at 495.
TEST(CollisionPairIndexTest, RowsOfTheMatrixList) {
    struct Case {
        int32_t j;
        int32_t k;
        int32_t index;
    };
    const Case cases[] = {{1, 1, 0},  {1, 31, 30}, {2, 2, 31},
                          {3, 5, 63}, {5, 3, 63},  {31, 31, 495}};
    for (const Case& c : cases) {
        EXPECT_EQ(CollisionPairIndex(c.j, c.k), c.index) << c.j << "," << c.k;
    }
}

namespace {

KRIntrusivePointer<KRPropertyMap> Layers(std::vector<int32_t> matrix) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    map->Set(StringToken("CollisionMatrix"), NewListPropertyValue(std::move(matrix)));
    return map;
}

// A flat copy of one collision message. Entity, mass and property details are kept for the first
// body only, so a test must check which body came first before relying on them.
struct Collision {
    uint32_t firstUid;
    uint32_t secondUid;
    uintptr_t firstGuid;
    uintptr_t secondGuid;
    Entity* firstEntity;
    float firstMass;
    uint32_t firstProperties[2];
    uint32_t kind;
    float speed;
    uint8_t flags;
};

class CollisionManagerTest : public ::testing::Test {
protected:
    CollisionManagerTest() : recorder(&messages, [this](KRMessage& m) { Record(m); }) {
        recorder.Hear(MsgType::CollisionDetected);
        // The slab reaches 1 either side of its centre at y = -1, so its top lies at y = 0 and
        // heights in the tests read as heights above ground. Its owner is guid 2.
        ground = MakeBody(Shape::MakeBox({20, 1, 20}), {0, -1, 0}, MotionType::Fixed,
                          MakeFilterInfo(15), 2);
        world.AddBody(*ground);
    }
    void Record(KRMessage& message) {
        // Whatever is not a collision is cast to a property map message without a check, so a test
        // may subscribe the recorder to a further type only if it carries such a map.
        if (message.GetTypeId() == MsgType::CollisionDetected) {
            auto& m = static_cast<TwoEntityMessage&>(message);
            const CollisionBodyRecord& a = m.GetFirstBody();
            const CollisionBodyRecord& b = m.GetSecondBody();
            // The values follow the field order of Collision, so the two must change together. The
            // second extra word carries the speed as raw float bits, hence the bit cast instead of
            // a numeric conversion.
            collisions.push_back({a.bodyValue,
                                  b.bodyValue,
                                  a.entity.GetId(),
                                  b.entity.GetId(),
                                  a.entity.Get(),
                                  a.derived,
                                  {a.properties[0], a.properties[1]},
                                  m.GetExtraWord(0),
                                  std::bit_cast<float>(m.GetExtraWord(1)),
                                  m.GetFlags()});
        } else {
            auto& m = static_cast<KRPropertyMapMessage&>(message);
            triggerHits.emplace_back(m.GetPayload());
        }
    }
    void Steps(int count) {
        for (int i = 0; i < count; ++i) {
            // A failed assertion returns from this helper alone; the calling test carries on with
            // its next statement.
            ASSERT_TRUE(world.Step(1.0f / 30.0f));
        }
    }

    // Declaration order matters here: the recorder is built with the address of the message
    // manager, so that must come first. Destruction runs in reverse, which drops the recorder
    // before the messages and the ground reference before the world.
    KRMessageManager messages;
    TestRegistry registry;
    amv::physics::World world;
    PhysRef<Body> ground;
    MessageRecorder recorder;
    std::vector<Collision> collisions;
    // Holding counted pointers keeps each payload alive after its message is gone.
    std::vector<KRIntrusivePointer<KRPropertyMap>> triggerHits;
};

} // namespace

TEST_F(CollisionManagerTest, MatrixZerosDisablePairsBothWays) {
    std::vector<int32_t> matrix(496, 1);
    // One zero, at index 63, has to clear the pair in both directions while its neighbour (3,4) at
    // 62 stays enabled.
    matrix[CollisionPairIndex(3, 5)] = 0;
    KRIntrusivePointer<KRPropertyMap> layers = Layers(matrix);
    KRHavokCollisionManager manager(&messages, &registry, &registry, &world, layers.Get());
    const auto& filter = world.GetCollisionFilter();
    EXPECT_FALSE(filter.IsCollisionEnabled(3, 5));
    EXPECT_FALSE(filter.IsCollisionEnabled(5, 3));
    EXPECT_TRUE(filter.IsCollisionEnabled(3, 4));
    EXPECT_TRUE(filter.IsCollisionEnabled(0, 5)); // layer 0 lies outside the matrix
}

// The game's own matrix keeps the layers whose names restrict them to what they name. Rays on
// the water-surface layer meet water surfaces alone, so the water probe from an animal's feet
// (on the underside of its guidance phantom) finds the surface above it, not the phantom it
// starts on nor a rock or a floating toy on the way; food switched to "all but animals" no
// longer meets an animal's proxy, ragdoll or bump shape, nor stops a line of sight.
TEST_F(CollisionManagerTest, TheRetailMatrixKeepsRestrictedLayersToWhatTheyName) {
    const std::filesystem::path file =
        (std::filesystem::path(AMV_TEST_FIXTURES) /
         "../../../../data/data/Retail/Config/Physics/Retail/collisionlayers.xml")
            .lexically_normal();
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The list is found by plain text search, so the attributes must appear in exactly this order
    // and spacing. The values run up to the next quote.
    const std::string tag = "name=\"CollisionMatrix\" type=\"IntList\" val=\"";
    const size_t begin = text.find(tag);
    ASSERT_NE(begin, std::string::npos);
    const size_t first = begin + tag.size();
    std::istringstream values(text.substr(first, text.find('"', first) - first));
    std::vector<int32_t> matrix;
    // Extraction stops at the end or at the first thing that is not an integer, so a damaged list
    // shows up as a wrong count below.
    for (int32_t value = 0; values >> value;) {
        matrix.push_back(value);
    }
    ASSERT_EQ(matrix.size(), 496u);
    // The temporary map reference is dropped when this declaration ends, so the raw pointer is
    // only sure to be good while the constructor runs.
    KRHavokCollisionManager manager(&messages, &registry, &registry, &world, Layers(matrix).Get());
    constexpr uint32_t kWaterSurface = 23;
    const auto meets = [this](uint32_t a, uint32_t b) {
        return world.GetCollisionFilter().IsCollisionEnabled(MakeFilterInfo(a), MakeFilterInfo(b));
    };
    // Starts at 1 because the matrix has no entries for layer 0.
    for (uint32_t layer = 1; layer < 32; ++layer) {
        EXPECT_EQ(meets(kWaterSurface, layer), layer == kWaterSurface) << layer;
    }
    struct Case {
        uint32_t a;
        uint32_t b;
        bool meet;
    };
    const Case cases[] = {
        {6, 2, false},  {6, 3, false},  {6, 8, false}, // all but the animals' layers
        {6, 4, true},   {6, 15, true},  {4, 2, true},  // what food meets before it is switched
        {11, 15, true}, {11, 2, false},                // rays on the world alone
        {24, 15, true}, {31, 2, true},                 // the feelers and ground probes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meets(c.a, c.b), c.meet) << c.a << "-" << c.b;
    }

    BodyDesc guide;
    guide.shape = Shape::MakeCapsule({0, 0.4f, 0}, {0, 1.2f, 0}, 0.4f); // its underside at 0
    guide.motion = MotionType::Keyframed;
    guide.phantom = true;
    guide.filterInfo = MakeFilterInfo(2);
    PhysRef<Body> phantom = Body::Create(guide);
    PhysRef<Body> toy =
        MakeBody(Shape::MakeSphere(0.3f), {0, 2, 0}, MotionType::Fixed, MakeFilterInfo(26));
    PhysRef<Body> rock =
        MakeBody(Shape::MakeBox({1, 0.2f, 1}), {0, 3, 0}, MotionType::Fixed, MakeFilterInfo(15));
    PhysRef<Body> surface = MakeBody(Shape::MakeBox({5, 0.1f, 5}), {0, 4.1f, 0}, MotionType::Fixed,
                                     MakeFilterInfo(kWaterSurface));
    for (Body* body : {phantom.Get(), toy.Get(), rock.Get(), surface.Get()}) {
        ASSERT_TRUE(world.AddBody(*body));
    }
    Steps(1);
    amv::physics::RayHit hit;
    // The ray passes the toy's underside at y = 1.7 and the rock's at 2.8 before reaching the
    // surface's at 4.0. With a length of 10 that gives a fraction of 0.4; a lower one would mean a
    // filtered body had stopped it.
    ASSERT_TRUE(world.CastRay({{0, 0, 0}, {0, 10, 0}, MakeFilterInfo(kWaterSurface)}, hit));
    EXPECT_EQ(hit.body, surface.Get());
    EXPECT_NEAR(hit.fraction, 0.4f, 1e-3f);
}

TEST_F(CollisionManagerTest, ShortOrMissingMatricesLeaveTheRestColliding) {
    // Created before the manager so that it catches the error raised during construction.
    ErrorLog errors;
    // Indices 31 to 39 cover (2,2) to (2,10), so (2,11) at index 40 is the first pair with no
    // entry and keeps the default of colliding.
    std::vector<int32_t> shortMatrix(40, 0); // row 1 and the first nine of row 2
    KRIntrusivePointer<KRPropertyMap> layers = Layers(shortMatrix);
    KRHavokCollisionManager manager(&messages, &registry, &registry, &world, layers.Get());
    const auto& filter = world.GetCollisionFilter();
    EXPECT_FALSE(filter.IsCollisionEnabled(1, 31));
    EXPECT_FALSE(filter.IsCollisionEnabled(2, 10));
    EXPECT_TRUE(filter.IsCollisionEnabled(2, 11));
    EXPECT_TRUE(filter.IsCollisionEnabled(31, 31));
    ASSERT_EQ(errors.texts.size(), 1u);

    KRIntrusivePointer<KRPropertyMap> empty(new KRPropertyMap());
    // Each of these calls logs one more error, taking the count from 1 to 3. The rebuild also
    // starts afresh: pair (1,31), disabled by the short matrix, collides again.
    manager.BuildCollisionFilter(empty.Get());
    manager.BuildCollisionFilter(nullptr);
    EXPECT_EQ(errors.texts.size(), 3u);
    EXPECT_TRUE(world.GetCollisionFilter().IsCollisionEnabled(1, 31));
}

TEST_F(CollisionManagerTest, ContactsReportBothBodies) {
    KRHavokCollisionManager manager(&messages, &registry, &registry, &world,
                                    Layers(std::vector<int32_t>(496, 1)).Get());
    Entity* ballOwner = registry.Spawn(1);
    registry.Spawn(2);
    PhysRef<Body> ball =
        MakeBody(Shape::MakeSphere(0.5f), {0, 0.6f, 0}, MotionType::Dynamic, MakeFilterInfo(3), 1);
    ball->SetPropertyInt(BodyKey::kSurfaceType, 4);
    ball->SetPropertyInt(BodyKey::kSoundSurface, 9);
    world.AddBody(*ball);
    Steps(10);
    ASSERT_FALSE(collisions.empty());
    const Collision& c = collisions.front();
    // The order of the two bodies in the message is not fixed, so the checks pick the side by
    // owner guid.
    const bool ballFirst = c.firstGuid == 1;
    EXPECT_EQ(ballFirst ? c.firstUid : c.secondUid, ball->GetUid());
    EXPECT_EQ(ballFirst ? c.secondGuid : c.firstGuid, 2u);
    if (ballFirst) {
        EXPECT_EQ(c.firstEntity, ballOwner);
        EXPECT_EQ(c.firstMass, 1.0f);
        EXPECT_EQ(c.firstProperties[0], 4u);
        EXPECT_EQ(c.firstProperties[1], 9u);
    }
    EXPECT_EQ(c.flags, 0);
    EXPECT_GE(c.speed, 0.0f);

    // One owner on both sides, or a silenced surface, reports nothing.
    collisions.clear();
    ball->SetPropertyInt(BodyKey::kOwnerGuid, 2);
    Steps(3);
    EXPECT_TRUE(collisions.empty());
    // The owner is put back first; otherwise the shared owner alone would explain the silence and
    // the surface check would prove nothing.
    ball->SetPropertyInt(BodyKey::kOwnerGuid, 1);
    ball->SetPropertyInt(BodyKey::kSoundSurface, -1);
    Steps(3);
    EXPECT_TRUE(collisions.empty());
}

TEST_F(CollisionManagerTest, ContactKinds) {
    PhysRef<Body> a = MakeBody(Shape::MakeSphere(0.5f), {0, 0, 0}, MotionType::Dynamic);
    PhysRef<Body> b = MakeBody(Shape::MakeSphere(0.5f), {1, 0, 0}, MotionType::Dynamic);
    // The point where the two spheres touch. Neither is given any spin, so the relative point
    // velocity equals the relative linear velocity and d is its square: 0.2 - 0.4 = -0.2 still
    // gives 0.04.
    const Vector3 at{0.5f, 0, 0};
    // d is the relative point velocity times the relative linear velocity.
    struct Case {
        float velocityA;
        float velocityB;
        float speed;
        int32_t kind;
    };
    const Case cases[] = {
        {0, 0, 1.5f, 0},       {0, 0, -1.5f, 0}, // an impact either way
        {1, 0, 1.0f, 2},                         // exactly 1 is no impact; d = 1
        {0.3f, 0, 0.3f, 2},                      // d = 0.09
        {0.2f, 0, 0.2f, 1},                      // d = 0.04
        {0.2f, 0.4f, 0.2f, 1},                   // d = 0.04 moving apart
        {0, 0, 0.0f, 1},
    };
    for (const Case& c : cases) {
        a->SetLinearVelocity({c.velocityA, 0, 0});
        b->SetLinearVelocity({c.velocityB, 0, 0});
        EXPECT_EQ(KRHavokCollisionManager::ComputeContactKind(*a, *b, at, c.speed), c.kind)
            << c.velocityA << " " << c.velocityB << " " << c.speed;
    }
}

TEST_F(CollisionManagerTest, TriggersReportAndNeverPush) {
    KRHavokCollisionManager manager(&messages, &registry, &registry, &world,
                                    Layers(std::vector<int32_t>(496, 1)).Get());
    registry.Spawn(1);
    Entity* visitor = registry.Spawn(3);
    PhysRef<Body> trigger =
        MakeBody(Shape::MakeBox({2, 0.5f, 2}), {0, 2, 0}, MotionType::Fixed, MakeFilterInfo(4), 1);
    // Having the property is what makes the body a trigger; a value of 0 still produces hits.
    trigger->SetPropertyInt(BodyKey::kTrigger, 0);
    trigger->SetName("Gate");
    world.AddBody(*trigger);
    // Trigger hits are addressed to the trigger's owner, guid 1, while the payload names the
    // visitor, guid 3.
    recorder.HearTarget(1, MsgType::TriggerHit);
    PhysRef<Body> ball =
        MakeBody(Shape::MakeSphere(0.4f), {0, 3.5f, 0}, MotionType::Dynamic, MakeFilterInfo(3), 3);
    world.AddBody(*ball);
    Steps(60);
    EXPECT_NEAR(ball->GetPosition().y, 0.4f, 0.05f); // through the trigger onto the ground
    ASSERT_FALSE(triggerHits.empty());
    const KRPropertyMap& hit = *triggerHits.front();
    KRPropertyValueRef* entity = hit.Find(StringToken("Entity"));
    ASSERT_NE(entity, nullptr);
    const auto* pointer = dynamic_cast<const EntityPointerPropertyValue*>(entity->GetValue());
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->Payload(), visitor);
    const StringToken* name =
        KRPropertyMap::FindValue<StringToken>(hit, StringToken("RigidBodyName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, StringToken("Gate"));
    const Vector3* velocity = KRPropertyMap::FindValue<Vector3>(hit, StringToken("Velocity"));
    ASSERT_NE(velocity, nullptr);
    EXPECT_LT(velocity->y, 0.0f);
    size_t flagged = 0;
    for (const Collision& c : collisions) {
        // Bit 4 marks collision messages that come from a trigger. Counting only those leaves out
        // the ball's landing on the ground, and the total must match the hits one for one.
        flagged += (c.flags & 4u) != 0 ? 1 : 0;
    }
    EXPECT_EQ(flagged, triggerHits.size());
}

TEST_F(CollisionManagerTest, KillPlaneTakesOwnedBodiesOnly) {
    KRHavokCollisionManager manager(&messages, &registry, &registry, &world,
                                    Layers(std::vector<int32_t>(496, 1)).Get());
    Entity* doomed = registry.Spawn(1);
    registry.Spawn(9);
    PhysRef<Body> plane = MakeBody(Shape::MakeBox({3, 0.2f, 3}), {0, 1, 0}, MotionType::Fixed,
                                   MakeFilterInfo(kLayerKillPlane), 9);
    // Differs from the first plane in the second filter argument, 4 here, and in its position. The
    // ball above it has an owner, yet that owner must survive.
    PhysRef<Body> groupedPlane = MakeBody(Shape::MakeBox({3, 0.2f, 3}), {10, 1, 0},
                                          MotionType::Fixed, MakeFilterInfo(kLayerKillPlane, 4), 9);
    world.AddBody(*plane);
    world.AddBody(*groupedPlane);
    PhysRef<Body> owned =
        MakeBody(Shape::MakeSphere(0.3f), {0, 1.6f, 0}, MotionType::Dynamic, MakeFilterInfo(3), 1);
    // Sits over the first plane, which spans x from -3 to 3, but has no owner, so touching the
    // plane must remove nobody.
    PhysRef<Body> unowned =
        MakeBody(Shape::MakeSphere(0.3f), {2, 1.6f, 0}, MotionType::Dynamic, MakeFilterInfo(3));
    registry.Spawn(5);
    PhysRef<Body> onGrouped =
        MakeBody(Shape::MakeSphere(0.3f), {10, 1.6f, 0}, MotionType::Dynamic, MakeFilterInfo(3), 5);
    world.AddBody(*owned);
    world.AddBody(*unowned);
    world.AddBody(*onGrouped);
    Steps(30);
    ASSERT_FALSE(registry.graveyard.empty());
    // Checks who was removed and not how often, so repeated entries for the same entity pass. The
    // planes' own owner, guid 9, must not appear either.
    for (Entity* entity : registry.graveyard) {
        EXPECT_EQ(entity, doomed);
    }
}
