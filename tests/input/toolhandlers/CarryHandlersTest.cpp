// Carrying an entity at the cursor, throwing it, pushing it with the pointer, and its own sounds.
#include "ToolHandlerDoubles.h"

#include "input/TargetEntityLatch.h"
#include "input/handlers/CarryHandlers.h"
#include "input/helpers/PickRayFrame.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "physics/RayQuery.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IThrowResponse.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"
#include "world/build/BuildFeedbackServices.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Tests picking up, carrying, throwing and pushing entities, and their sounds, by sending messages
// on a real bus and checking what comes back. The pick-up handler and the throw handler share one
// latch that holds the carried entity, and the throw reaches the pick-up handler as a message.
// Entities are resolved by GUID through a table, so erasing an entry there stands for an entity's
// death. The doubles supply the carry point and the walls, and log what the mover, the bodies and
// the sound system are asked to do. Recorder keeps the messages in the order they are heard, which
// most expectations compare as a whole.
class FixedPoints final : public ICarryPointSource {
public:
    void Update() override {}
    Vector3 GetPoint() override { return point; }
    Vector3 GetPickPoint() override { return pick; }
    // The default height of 1 is above the minimum carry height of 0.2, so tests that don't set a
    // point get it back unchanged.
    Vector3 point{1.0f, 1.0f, 1.0f};
    Vector3 pick;
};

// Answers every segment with the fraction it is given, or no hit.
class WallCasts final : public RayCastService {
public:
    WallCasts() : RayCastService(nullptr, nullptr, nullptr) {}
    // A negative wall means no hit: it returns false and leaves the fraction as it was. The last
    // argument is never written, so callers get no value through it from this double.
    bool CastClosest(int32_t layer, const Vector3&, const Vector3&, float& fraction,
                     Vector3&) override {
        layers.push_back(layer);
        if (wall < 0.0f) {
            return false;
        }
        fraction = wall;
        return true;
    }
    // A fraction of the cast segment, not a distance; the two agree only when the segment has
    // length 1.
    float wall = -1.0f;
    // One entry for each cast, which lets a test check both the layer and how many casts were
    // made.
    std::vector<int32_t> layers;
};

// Names the messages it hears, in order, with the entity they carry when they carry one.
class Recorder final : public KRUListener {
public:
    Recorder(KRMessageManager* bus, std::vector<int32_t> types) : KRUListener(bus), m_types(types) {
        for (int32_t type : m_types) {
            bus->Subscribe(type, this);
        }
    }
    // Both kinds of subscription are undone here. The fixture declares the bus before the
    // recorder, so the bus still exists when this runs.
    ~Recorder() override {
        for (int32_t type : m_types) {
            GetManager()->Unsubscribe(type, this);
        }
        for (auto& [guid, type] : m_targets) {
            GetManager()->UnsubscribeTarget(guid, type, this);
        }
    }
    // Hears a message addressed to one GUID, which the plain subscriptions in the constructor do
    // not cover. The pair is remembered for the destructor.
    void Target(int32_t guid, int32_t type) {
        GetManager()->SubscribeTarget(guid, type, this);
        m_targets.emplace_back(guid, type);
    }
    // Builds a line from the type's registered name and whatever the message carries, such as
    // "ObjectPickedUp 1", "EntityBeingHeld true" or "SetInputMode 2". A flag message does not say
    // which entity it was for, so the order of the lines has to show that.
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        std::string line = KRMessageTypeRegistry::Instance().FindNameById(type).CStr();
        if (auto* handle = dynamic_cast<EntityHandleMessage*>(message)) {
            line += " " + std::to_string(handle->GetEntityHandle().GetId());
        } else if (auto* flag = dynamic_cast<BoolMessage*>(message)) {
            line += flag->GetValue() ? " true" : " false";
        } else if (auto* map = dynamic_cast<KRPropertyMapMessage*>(message)) {
            int32_t mode = -1;
            if (KRPropertyMap::GetInt(*map->GetPayload(), StringToken("InputMode"), mode)) {
                line += " " + std::to_string(mode);
            }
            // A handle to no entity is still written, as 0, which is how a request to take nothing
            // off the cursor appears in the log.
            if (const EntityHandle* named = KRPropertyMap::FindValue<EntityHandle>(
                    *map->GetPayload(), StringToken("EntityHandle"))) {
                line += " " + std::to_string(named->GetId());
            }
        }
        log.push_back(line);
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> log;

private:
    std::vector<int32_t> m_types;
    std::vector<std::pair<int32_t, int32_t>> m_targets;
};

class CarryTest : public ::testing::Test {
protected:
    CarryTest()
        : lookup(&entities), recorder(&bus, {MsgType::ObjectPickedUp, MsgType::ObjectPutDown,
                                             MsgType::SetInputMode, MsgType::TakeEntityOffCursor}) {
        // Plain pointers that own nothing. The tests that erase an entry from the table don't use
        // its pointer afterwards.
        a = entities.Make(1).Get();
        b = entities.Make(2).Get();
        // EntityBeingHeld is sent to the entity concerned, so the recorder has to listen at both
        // GUIDs.
        recorder.Target(1, MsgType::EntityBeingHeld);
        recorder.Target(2, MsgType::EntityBeingHeld);
    }
    // The entity goes as a handle, as the entities name themselves, or as the entity itself,
    // the key's type in the schema.
    void PutOnCursor(Entity* entity, int32_t player, bool asEntity = false) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
        if (asEntity) {
            KRPropertyMap::SetEntityValue(*map, StringToken("Entity"), entity);
        } else {
            KRPropertyMap::SetEntityHandle(*map, StringToken("Entity"),
                                           EntityHandle(entity, nullptr));
        }
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::PutEntityOnCursor, map.Get()));
        bus.Send(message.Get());
    }
    // The impulse is left out of the map when none is given, so the same helper serves taking an
    // entity off the cursor and throwing it.
    void SendWithHandle(int32_t type, Entity* entity, const Vector3* impulse = nullptr) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*map, StringToken("EntityHandle"),
                                       EntityHandle(entity, nullptr));
        if (impulse != nullptr) {
            KRPropertyMap::SetVector3(*map, StringToken("Impulse"), *impulse);
        }
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
        bus.Send(message.Get());
    }
    static Vector3 Where(Entity* entity) {
        Vector3 at;
        entity->GetPosition(at.x, at.y, at.z);
        return at;
    }
    // An entity that has never been carried may lack the property, and that counts as not on the
    // cursor.
    static bool OnCursor(Entity* entity) {
        const bool* flag =
            KRPropertyMap::FindValue<bool>(*entity->GetPropertyMap(), StringToken("OnCursor"));
        return flag != nullptr && *flag;
    }

    KRMessageManager bus;
    GuidEntityTable entities;
    TableLookup lookup;
    TargetEntityLatch latch;
    FixedPoints points;
    // Has no wall until a test sets one, so a carried entity goes straight to its point by
    // default.
    WallCasts casts;
    Recorder recorder;
    Entity* a = nullptr;
    Entity* b = nullptr;
};

using Log = std::vector<std::string>;

// Records the pushes an entity's bodies are given.
class PushedBodies final : public NullPhysicsComponent {
public:
    void ApplyImpulse(const Vector3& impulse) override { impulses.push_back(impulse); }
    std::vector<Vector3> impulses;
};

// Logs what the carry asks of its mover, with where the carry transform stands then.
class LoggingMover final : public ICarryMover, public ICarryMoverMaker {
public:
    // The handler takes ownership of what it is given, so it gets a small forwarder while this
    // object, and its log, stay with the test. The matrix is kept by pointer so that the log shows
    // where the carry stands at the moment of each call.
    std::unique_ptr<ICarryMover> Make(const Matrix44* carry) override {
        m_carry = carry;
        return std::make_unique<Forward>(this);
    }
    void Take(IPhysicsComponent&) override { log.push_back("take"); }
    void Release(IPhysicsComponent&) override { log.push_back("release"); }
    // Row 3 of the matrix holds the translation, and column 1 of it is the height.
    void Place(IPhysicsComponent&) override {
        log.push_back("place at " + std::to_string(m_carry->At(3, 1)));
    }
    void Steer() override { log.push_back("steer to " + std::to_string(m_carry->At(3, 1))); }
    std::vector<std::string> log;

private:
    // Passes the calls on without owning the target, so the LoggingMover must be declared before
    // the handler that uses it and so outlive it.
    class Forward final : public ICarryMover {
    public:
        explicit Forward(ICarryMover* to) : m_to(to) {}
        void Take(IPhysicsComponent& c) override { m_to->Take(c); }
        void Release(IPhysicsComponent& c) override { m_to->Release(c); }
        void Place(IPhysicsComponent& c) override { m_to->Place(c); }
        void Steer() override { m_to->Steer(); }

    private:
        ICarryMover* m_to;
    };
    // Null until Make is called, and Place and Steer read through it, so neither may be called
    // before that.
    const Matrix44* m_carry = nullptr;
};

TEST_F(CarryTest, PickingUpAnotherEntityPutsTheFirstDownBeforeTheSecondIsPickedUp) {
    PickUpHandler handler(&bus, 0, &latch, &lookup, &points, nullptr, &casts);
    PutOnCursor(a, 0);
    EXPECT_EQ(recorder.Take(), (Log{"EntityBeingHeld true", "ObjectPickedUp 1"}));
    EXPECT_TRUE(OnCursor(a));
    EXPECT_EQ(latch.GetTarget().Get(), a);

    // The first entity is put down completely, its message and its held flag both, before the
    // second is reported as held. A listener that tracks a single carried entity therefore never
    // sees two at once.
    PutOnCursor(b, 0);
    EXPECT_EQ(recorder.Take(), (Log{"ObjectPutDown 1", "EntityBeingHeld false",
                                    "EntityBeingHeld true", "ObjectPickedUp 2"}));
    EXPECT_FALSE(OnCursor(a));
    EXPECT_TRUE(OnCursor(b));
    EXPECT_EQ(latch.GetTarget().Get(), b);
    // One cast for each pick-up, both on layer 4.
    EXPECT_EQ(casts.layers, (std::vector<int32_t>{4, 4}));

    // Another player taking ours puts it down here; one for another entity changes nothing.
    PutOnCursor(a, 1);
    EXPECT_TRUE(recorder.Take().empty());
    // This handler serves player 0 and carries b, so the other player's request for b ends the
    // carry here without starting a new one.
    PutOnCursor(b, 1);
    EXPECT_EQ(recorder.Take(), (Log{"ObjectPutDown 2", "EntityBeingHeld false"}));
}

TEST_F(CarryTest, UnknownOrDeadEntitiesAndOtherHandlesAreIgnored) {
    PickUpHandler handler(&bus, 0, &latch, &lookup, &points, nullptr, &casts);
    // A handle that holds no entity must be ignored, not dereferenced.
    PutOnCursor(nullptr, 0);
    KRIntrusivePointer<KRPropertyMap> stranger(new KRPropertyMap());
    // This entity exists as an object but its GUID 9 is not in the table, so the lookup can't
    // confirm it and the request is dropped.
    KRPropertyMap::SetUnsignedIntValue(*stranger, StringToken("GUID"), 9);
    KRIntrusivePointer<Entity> outsider(new Entity(stranger.Get()));
    PutOnCursor(outsider.Get(), 0);
    EXPECT_TRUE(recorder.Take().empty());

    PutOnCursor(a, 0);
    recorder.Take();
    SendWithHandle(MsgType::TakeEntityOffCursor, b);
    // The one line is the request itself, which the recorder also hears; b is not the carried
    // entity, so nothing follows from it.
    EXPECT_EQ(recorder.Take(), (Log{"TakeEntityOffCursor 2"}));
    SendWithHandle(MsgType::TakeEntityOffCursor, a);
    EXPECT_EQ(recorder.Take(),
              (Log{"TakeEntityOffCursor 1", "ObjectPutDown 1", "EntityBeingHeld false"}));
    // Repeating the request after the entity has been put down must not announce a second
    // put-down.
    SendWithHandle(MsgType::TakeEntityOffCursor, a);
    EXPECT_EQ(recorder.Take(), (Log{"TakeEntityOffCursor 1"}));

    // Deactivation always puts down; a dead entity is let go without a word.
    PutOnCursor(b, 0);
    recorder.Take();
    handler.Deactivate();
    EXPECT_EQ(recorder.Take(), (Log{"ObjectPutDown 2", "EntityBeingHeld false"}));
    PutOnCursor(a, 0);
    recorder.Take();
    // With its entry gone the lookup no longer finds the entity, so the handler lets go without
    // sending anything about it.
    entities.live.erase(1);
    handler.Deactivate();
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(CarryTest, TheCarriedEntityStaysAboveTheMinimumHeightAndFollowsTheCursor) {
    PickUpHandler handler(&bus, 0, &latch, &lookup, &points, nullptr, &casts);
    // Set before the pick-up, because the entity is placed as soon as it is taken and not on the
    // next update.
    points.point = Vector3{2.0f, -3.0f, 4.0f};
    PutOnCursor(a, 0);
    // The height of -3 is raised to 0.2 while x and z are kept, so the limit acts on the height
    // alone.
    EXPECT_EQ(Where(a), (Vector3{2.0f, 0.2f, 4.0f}));
    points.point = Vector3{5.0f, 0.5f, 6.0f};
    // Later positions are read from the carry transform, which an update recomputes from the point
    // source. The height 0.5 is above the limit and stays, while 0.1 below is raised to 0.2.
    handler.Update();
    EXPECT_FLOAT_EQ(handler.GetCarryTransform().At(3, 0), 5.0f);
    EXPECT_FLOAT_EQ(handler.GetCarryTransform().At(3, 1), 0.5f);
    points.point = Vector3{5.0f, 0.1f, 6.0f};
    handler.Update();
    EXPECT_FLOAT_EQ(handler.GetCarryTransform().At(3, 1), 0.2f);
}

TEST_F(CarryTest, AWallBetweenPickPointAndTargetStopsTheEntityShortOfIt) {
    PickUpHandler handler(&bus, 0, &latch, &lookup, &points, nullptr, &casts);
    // The pick point has the same height as the targets, so the cast runs along x and a target at
    // x 1 makes the fraction equal to the distance d.
    points.pick = Vector3{0.0f, 1.0f, 0.0f};
    // A position far from all the expected ones, so the first case can't pass unless the entity is
    // really moved.
    a->SetPosition(7.0f, 7.0f, 7.0f);
    struct Case {
        float wall;
        float targetX;
        Vector3 expected;
    };
    // The rows run in order on one entity. The first stops at 0.2 - 0.01 = 0.19. In the second,
    // 0.008 - 0.01 is -0.002 and is held at 0, the start. The third expects that same position,
    // where the second has already left the entity.
    const Case cases[] = {
        // d = 0.2: stops 0.01 before the wall.
        {0.2f, 1.0f, {0.19f, 1.0f, 0.0f}},
        // d = 0.008: the shortened length would be negative; the entity stops at the start.
        {0.008f, 1.0f, {0.0f, 1.0f, 0.0f}},
        // d = 0.005: too little to move; the entity stays where it is.
        {0.005f, 1.0f, {0.0f, 1.0f, 0.0f}},
        // No wall: straight to the target.
        {-1.0f, 3.0f, {3.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        casts.wall = c.wall;
        // Place is called directly, with nothing on the cursor, so the wall rule is tested apart
        // from picking up.
        handler.Place(*a, Vector3{c.targetX, 1.0f, 0.0f});
        const Vector3 at = Where(a);
        EXPECT_NEAR(at.x, c.expected.x, 1e-5f) << "wall " << c.wall;
        EXPECT_NEAR(at.y, c.expected.y, 1e-5f) << "wall " << c.wall;
        EXPECT_NEAR(at.z, c.expected.z, 1e-5f) << "wall " << c.wall;
        // Compared exactly, unlike the expected values above: the handler must report the very
        // position the entity has, including when it was not moved.
        EXPECT_EQ(handler.GetLastPlaced(), at);
    }
}

// A thrown value of 0 means that no throw has happened, since the entities in these tests are
// numbered from 1.
class RecordingThrow final : public IThrowResponse {
public:
    int32_t GetResponseType() const override { return 0; }
    void Throw(Entity& entity, const Vector3& impulse) override {
        thrown = entity.GetGUID();
        with = impulse;
    }
    uint32_t thrown = 0;
    Vector3 with;
};

TEST_F(CarryTest, ThrowItemGoesThroughTheThrowResponseOfTheCarriedEntityOnly) {
    PickUpHandler pickUp(&bus, 0, &latch, &lookup, &points, nullptr, &casts);
    // Both handlers are given the same latch. The pick-up handler fills it, and the throw handler
    // compares the entity it is asked to throw with the one held there.
    ThrowHandler thrower(&bus, 0, &latch, nullptr, nullptr, nullptr, nullptr);
    // The test keeps its own reference so that it can read the result after the throw.
    KRIntrusivePointer<RecordingThrow> response(new RecordingThrow());
    a->GetPropertyMap()->Set(StringToken("ThrowResponse"),
                             ThrowResponseValue::MakeHandle(response.Get()));
    PutOnCursor(a, 0);
    recorder.Take();

    const Vector3 impulse{0.0f, 2.0f, -5.0f};
    // Entity b is not the one carried, so neither the response nor the bus sees anything.
    SendWithHandle(MsgType::ThrowItem, b, &impulse);
    EXPECT_EQ(response->thrown, 0u);
    EXPECT_TRUE(recorder.Take().empty());

    SendWithHandle(MsgType::ThrowItem, a, &impulse);
    EXPECT_EQ(response->thrown, 1u);
    EXPECT_EQ(response->with, impulse);
    // The first two lines come from the throw handler: it sets the input mode and asks for the
    // entity to be taken off the cursor. The pick-up handler answers that request with the last
    // two, so a throw ends the carry the same way as an ordinary release.
    EXPECT_EQ(recorder.Take(), (Log{"SetInputMode 2", "TakeEntityOffCursor 1", "ObjectPutDown 1",
                                    "EntityBeingHeld false"}));
    EXPECT_FALSE(OnCursor(a));
}

TEST_F(CarryTest, TheThrowModeWithNothingCarriedSendsThePlayerBackEveryFrame) {
    ThrowHandler thrower(&bus, 0, &latch, nullptr, nullptr, nullptr, nullptr);
    // Nothing remembers that the request was already sent, so each update in this mode sends both
    // messages again, with a handle to no entity that is logged as 0.
    thrower.Update();
    thrower.Update();
    EXPECT_EQ(recorder.Take(), (Log{"SetInputMode 2", "TakeEntityOffCursor 0", "SetInputMode 2",
                                    "TakeEntityOffCursor 0"}));
}

TEST_F(CarryTest, TheBodiesAreTakenPlacedSteeredAndLetGoInTurn) {
    LoggingMover mover;
    KRIntrusivePointer<PushedBodies> bodies(new PushedBodies());
    // The mover works on the entity's physics component, so the entity needs one for these calls
    // to be made.
    a->GetPropertyMap()->Set(StringToken("PhysicsComponent"),
                             PhysicsComponentValue::MakeHandle(bodies.Get()));
    PickUpHandler handler(&bus, 0, &latch, &lookup, &points, &mover, &casts);
    points.point = Vector3{0.0f, 0.5f, 0.0f};
    PutOnCursor(a, 0);
    handler.Update();
    SendWithHandle(MsgType::TakeEntityOffCursor, a);
    // The pick-up takes the bodies and places them once, an update steers them, and taking the
    // entity off the cursor releases them. The height of 0.5 is above the minimum, so it passes
    // through unchanged.
    EXPECT_EQ(mover.log, (Log{"take", "place at 0.500000", "steer to 0.500000", "release"}));
}

TEST_F(CarryTest, ACarriedEntityRemovedFromTheWorldIsPutDownFirst) {
    LoggingMover mover;
    KRIntrusivePointer<PushedBodies> bodies(new PushedBodies());
    a->GetPropertyMap()->Set(StringToken("PhysicsComponent"),
                             PhysicsComponentValue::MakeHandle(bodies.Get()));
    PickUpHandler handler(&bus, 0, &latch, &lookup, &points, &mover, &casts);
    PutOnCursor(a, 0);
    handler.Update();
    // Drops the pick-up's own lines, so that what follows is due to the removals.
    recorder.Take();
    // Another entity's removal changes nothing.
    EntityHandleMessage other(MsgType::EntityRemovedFromWorld, EntityHandle(b, nullptr));
    bus.Send(&other);
    EXPECT_TRUE(recorder.Take().empty());
    // The world announces the removal while the entity still lives, then lets it go.
    EntityHandleMessage removed(MsgType::EntityRemovedFromWorld, EntityHandle(a, nullptr));
    // The order matters: the put-down has to happen while the entity can still be looked up. If
    // the entry were erased first, the entity would be let go silently, as a dead one is.
    bus.Send(&removed);
    entities.live.erase(1);
    // The recorder does not subscribe to the removal message, so the log holds just the handler's
    // reaction to it.
    EXPECT_EQ(recorder.Take(), (Log{"ObjectPutDown 1", "EntityBeingHeld false"}));
    EXPECT_EQ(mover.log, (Log{"take", "place at 1.000000", "steer to 1.000000", "release"}));
    // The latch is shared with the throw handler, so a stale entry would let a removed entity
    // still count as carried.
    EXPECT_TRUE(latch.IsReleased());
}

TEST_F(CarryTest, WithoutAThrowResponseTheThrowIsAnImpulse) {
    KRIntrusivePointer<PushedBodies> bodies(new PushedBodies());
    a->GetPropertyMap()->Set(StringToken("PhysicsComponent"),
                             PhysicsComponentValue::MakeHandle(bodies.Get()));
    PickUpHandler pickUp(&bus, 0, &latch, &lookup, &points, nullptr, &casts);
    ThrowHandler thrower(&bus, 0, &latch, nullptr, nullptr, nullptr, nullptr);
    PutOnCursor(a, 0);
    const Vector3 impulse{1.0f, 2.0f, 3.0f};
    SendWithHandle(MsgType::ThrowItem, a, &impulse);
    // Without a response the impulse from the message reaches the bodies unchanged, and a single
    // time.
    EXPECT_EQ(bodies->impulses, std::vector<Vector3>{impulse});
    // Thrown once: it is no longer carried.
    SendWithHandle(MsgType::ThrowItem, a, &impulse);
    EXPECT_EQ(bodies->impulses.size(), 1u);
}

TEST_F(CarryTest, ThePointerPushesAwayFromItsHitOnlyWhileItHitsAnEntity) {
    KRIntrusivePointer<PushedBodies> bodies(new PushedBodies());
    a->GetPropertyMap()->Set(StringToken("PhysicsComponent"),
                             PhysicsComponentValue::MakeHandle(bodies.Get()));
    HitRecord hit;
    // The listener keeps a pointer to the hit record, so the changes made to it below take effect
    // on the next push without telling the listener.
    PointerForceListener listener(&bus, &lookup, &hit);
    const auto push = [this](uint32_t guid) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRPropertyMap::SetFloat(*map, StringToken("ForceMagnitude"), 2.0f);
        KRPropertyMapMessage message(MsgType::ApplyPointerForceToObject, map.Get());
        bus.Send(&message);
    };
    // The push is the hit normal reversed and scaled by the magnitude: a normal of 0, 1, 0 with
    // magnitude 2 gives 0, -2, 0.
    hit.normal = Vector3{0.0f, 1.0f, 0.0f};
    push(1);
    EXPECT_TRUE(bodies->impulses.empty()) << "no entity under the pointer";
    // The pointer is over b while the push names entity 1. Hitting some entity is the condition
    // for pushing; the GUID in the message decides which one is pushed.
    hit.entity = EntityHandle(b, nullptr);
    push(1);
    // GUID 9 is not in the table, so this request is dropped and the log keeps the one impulse
    // from the line before.
    push(9);
    EXPECT_EQ(bodies->impulses, std::vector<Vector3>{(Vector3{0.0f, -2.0f, 0.0f})});
}

class RecordingSound final : public ISoundSystem {
public:
    void SetGlobalGameParameter(const StringToken&, float) override {}
    // Writes just the x of the position and the z of the orientation, enough to tell a placed
    // sound from one at the default place.
    void PostEvent(const StringToken& name, const Vector3& position,
                   const Vector3& orientation) override {
        log.push_back(std::string(name.CStr()) + " at " + std::to_string(position.x) + " facing " +
                      std::to_string(orientation.z));
    }
    // Marked as global so that the log tells a sound without a position from one played at the
    // origin.
    void PostGlobalEvent(const StringToken& name) override {
        log.push_back(std::string(name.CStr()) + " global");
    }
    std::vector<std::string> log;
};

TEST_F(CarryTest, AnEntityNamedAsItselfIsPickedUpAndSoundsAsOneNamedByHandle) {
    PickUpHandler handler(&bus, 0, &latch, &lookup, &points, nullptr, &casts);
    RecordingSound sound;
    // The sound listener hears the same cursor request as the pick-up handler but resolves the
    // entity through the lookup itself, so both have to accept the entity in either form.
    EntitySoundListener listener(&bus, &sound, &lookup);
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*entry, StringToken("EntityPickUpSound"),
                                  StringToken("Play_PickUp"));
    // The sound data is a list of maps, even for a single sound.
    list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(entry.Get()));
    KRPropertyMap::SetObject(*a->GetPropertyMap(), StringToken("EntitySoundData"), list.Get());

    PutOnCursor(a, 0, true);
    EXPECT_EQ(recorder.Take(), (Log{"EntityBeingHeld true", "ObjectPickedUp 1"}));
    EXPECT_EQ(latch.GetTarget().Get(), a);
    EXPECT_EQ(sound.log, (std::vector<std::string>{"Play_PickUp global"}));
    // Another player's request naming it that way puts it down here.
    PutOnCursor(a, 1, true);
    EXPECT_EQ(recorder.Take(), (Log{"ObjectPutDown 1", "EntityBeingHeld false"}));
}

TEST_F(CarryTest, EntitySoundsComeFromTheFirstEntryHoldingTheKey) {
    RecordingSound sound;
    EntitySoundListener listener(&bus, &sound, &lookup);
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    const auto entry = [&list](const char* key, const char* event) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken(key), StringToken(event));
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    };
    // The pick-up entry sits between two entries for the same key, so the search has to pass over
    // entries without the key and stop at the first one that has it. Play_Second must never be
    // heard.
    entry("Squeak", "Play_First");
    entry("EntityPickUpSound", "Play_PickUp");
    entry("Squeak", "Play_Second");
    KRPropertyMap::SetObject(*a->GetPropertyMap(), StringToken("EntitySoundData"), list.Get());

    // No pick-up handler exists in this test, so the pick-up sound comes from the request itself
    // and not from the entity being carried.
    PutOnCursor(a, 0);
    // Entity b has no sound data, so its request is silent.
    PutOnCursor(b, 0);
    const auto ask = [this](int32_t type, uint32_t guid, const char* key, bool placed) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRPropertyMap::SetStringToken(*map, StringToken("EntitySoundDataKey"), StringToken(key));
        if (placed) {
            Matrix44 at;
            at.Translation(3.0f, 0.0f, 0.0f);
            // Turns the facing around, so a transform taken from the message gives -1 where the
            // default gives 1.
            at.At(2, 2) = -1.0f;
            KRPropertyMap::SetTransform(*map, StringToken("Transform"), at);
        }
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
        bus.Send(message.Get());
    };
    // The first two requests differ just in the transform: with it the sound is at x 3 facing -1,
    // without it at 0 facing 1. The global message plays the same event with no position.
    ask(MsgType::PlaySoundFromEntityData, 1, "Squeak", true);
    ask(MsgType::PlaySoundFromEntityData, 1, "Squeak", false);
    ask(MsgType::ApplyGlobalSoundEventFromEntityData, 1, "Squeak", false);
    // A key that no entry holds and a GUID the table doesn't know are both silent, so seven
    // requests in all leave four lines.
    ask(MsgType::PlaySoundFromEntityData, 1, "Missing", false);
    ask(MsgType::PlaySoundFromEntityData, 9, "Squeak", false);
    EXPECT_EQ(sound.log, (std::vector<std::string>{
                             "Play_PickUp global", "Play_First at 3.000000 facing -1.000000",
                             "Play_First at 0.000000 facing 1.000000", "Play_First global"}));
}

} // namespace
