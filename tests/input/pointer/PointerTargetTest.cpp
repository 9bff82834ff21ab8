/*
 * Checks the path from the cursor to the entity under it and on to what the handlers do there.
 * PointerRaySource turns the cursor's place into a ray, PointerHitScanner casts it and keeps the
 * sorted hits, selectors pick one of them, and the handlers and interaction targets act on the
 * pick. Scripted casts take the place of the physics, so a test states which hits exist. The
 * handlers work from the hits of the scanner's last update, so it has to run first whenever the
 * scene or the cursor has changed. Dispatches, contacts and bus messages are recorded for
 * comparison.
 */
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "input/PlayerInputDevice.h"
#include "input/helpers/OverrideMapTable.h"
#include "input/pointer/CursorHandlers.h"
#include "input/pointer/PointerEffects.h"
#include "input/pointer/PointerHits.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "physics/RayQuery.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/ral/RALTypes.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "tests/resources/database/DatabaseTestSupport.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/controllers/SettingControllerServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A screen of fixed size that ignores the transforms. At 640 by 480, the Cursor double's position
// of 320, 240 is its exact middle.
class Screen final : public ICameraRenderTarget {
public:
    void SetViewTransform(const Matrix44&, const Vector3&) override {}
    void SetProjectionTransform(const Matrix44&) override {}
    void GetBackBufferSize(uint32_t& w, uint32_t& h) const override {
        w = 640;
        h = 480;
    }
};

// The camera takes the address of the screen, so the screen is declared first.
class OneCamera final : public ICameraProvider {
public:
    OneCamera() : camera(&screen) {}
    RenderCamera* GetCurrentCamera() override { return &camera; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
    Screen screen;
    PerspectiveRenderCamera camera;
};

// Its position is fixed; tests change whether it is shown.
class Cursor final : public IPointerCursorState {
public:
    bool IsCursorShown() const override { return shown; }
    void GetCursorPosition(int32_t& x, int32_t& y) const override {
        x = 320;
        y = 240;
    }
    bool shown = true;
};

// Answers every cast with the scripted records, in the scripted order, and notes the layer.
class ScriptedCasts final : public RayCastService {
public:
    // The base class gets no physics to work with. That is enough as long as the scanner casts
    // through CastAll, which is replaced here.
    ScriptedCasts() : RayCastService(nullptr, nullptr, nullptr) {}
    bool CastAll(int32_t layer, const Vector3&, const Vector3&,
                 std::vector<RayHitRecord>& out) override {
        layers.push_back(layer);
        // The ray is ignored and the records go out unsorted, so any order by distance seen in a
        // test is the scanner's own work.
        out = records;
        return !records.empty();
    }
    std::vector<RayHitRecord> records;
    std::vector<int32_t> layers;
};

// Builds a hit on a ray 400 units long that runs along negative z: a fraction of 0.1 lies at z
// -40, at a distance of 40. An empty owner makes it scenery.
RayHitRecord Record(const EntityHandle& owner, float fraction) {
    RayHitRecord record;
    record.owner = owner;
    record.fraction = fraction;
    record.position = {0.0f, 0.0f, -fraction * 400.0f};
    record.normal = {0.0f, 0.0f, 1.0f};
    record.surfaceType = 3;
    return record;
}

// Refuses one entity and counts how often it was asked, so a test can tell whether a filter was
// reached at all.
class RejectGuid final : public IHitRecordFilter {
public:
    explicit RejectGuid(uint32_t guid) : m_guid(guid) {}
    bool Accepts(const HitRecord& hit) override {
        ++asked;
        return hit.entity.GetId() != m_guid;
    }
    int asked = 0;

private:
    uint32_t m_guid;
};

class ScannerTest : public ::testing::Test {
protected:
    ScannerTest() {
        // With this flag off the scanner finds nothing, so the fixture turns it on for the tests
        // that need hits.
        device.SetFlag0(true);
        KRPropertyMap::SetInt(*scan, StringToken("CollisionLayer"), 14);
    }
    OneCamera cameras;
    Cursor cursor;
    PlayerInputDevice device;
    // The ray source and the scanner keep the addresses of the members above them, so the order of
    // these declarations is also the order in which they must be built.
    PointerRaySource rays{&device, &cursor, &cameras};
    KRIntrusivePointer<KRPropertyMap> scan{new KRPropertyMap()};
    ScriptedCasts casts;
    PointerHitScanner scanner{&cameras, &rays, scan.Get(), &casts};
    GuidEntityTable entities;
};

TEST_F(ScannerTest, NearestFirstWithDistancesAndSelectorsSkipWhatTheyMust) {
    const EntityHandle far = entities.Make(2);
    const EntityHandle near = entities.Make(1);
    // Given as 0.5, 0.01 and 0.1 of the ray, the hits must come back at distances 4, 40 and 200.
    // The nearest one has no owner and reports the id 0.
    casts.records = {Record(far, 0.5f), Record(EntityHandle(), 0.01f), Record(near, 0.1f)};
    scanner.Update();
    ASSERT_EQ(scanner.GetHits().size(), 3u);
    EXPECT_EQ(scanner.GetHits()[0].entity.GetId(), 0u);
    EXPECT_FLOAT_EQ(scanner.GetHits()[0].distance, 4.0f);
    EXPECT_EQ(scanner.GetHits()[1].entity.GetId(), 1u);
    EXPECT_FLOAT_EQ(scanner.GetHits()[2].distance, 200.0f);

    FirstHitSelector first(&scanner);
    FirstHitEntitySelector firstEntity(&scanner);
    EXPECT_EQ(first.Select({})->entity.GetId(), 0u) << "scenery is a hit";
    EXPECT_EQ(firstEntity.Select({})->entity.GetId(), 1u);
    RejectGuid rejectOne(1);
    RejectGuid never(99);
    // The first filter refuses entity 1, so the pick moves on to entity 2.
    EXPECT_EQ(firstEntity.Select({&rejectOne, &never})->entity.GetId(), 2u);
    // The second filter was asked about entity 2 alone: entity 1 was refused before its turn, and
    // the scenery hit is passed over without reaching it.
    EXPECT_EQ(never.asked, 1) << "the first refusal ends a hit's test";

    // An entity that went away this frame is skipped.
    entities.live.erase(2);
    EXPECT_EQ(firstEntity.Select({&rejectOne}), nullptr);
}

TEST_F(ScannerTest, HiddenCursorOrPointerOffFindsNothingAndTheRecordClears) {
    casts.records = {Record(entities.Make(1), 0.1f)};
    FirstHitSelector first(&scanner);
    HitRecordHandler record(&first, {});
    // The record handler takes its pick from the scanner's hits, so the scanner goes first. The
    // other way round, the record would lag one update behind.
    scanner.Update();
    record.Update();
    EXPECT_EQ(record.GetRecord().entity.GetId(), 1u);

    cursor.shown = false;
    scanner.Update();
    record.Update();
    EXPECT_TRUE(scanner.GetHits().empty());
    // A cleared record has the distance -1 and no entity, so it cannot be mistaken for a hit at
    // distance zero.
    EXPECT_FLOAT_EQ(record.GetRecord().distance, -1.0f);
    EXPECT_EQ(record.GetRecord().entity.GetId(), 0u);

    // The cursor is shown again, so the empty result below can come from the flag alone.
    cursor.shown = true;
    device.SetFlag0(false);
    scanner.Update();
    EXPECT_TRUE(scanner.GetHits().empty());
}

TEST_F(ScannerTest, TheLayerIsReadOnEveryCast) {
    casts.records = {Record(entities.Make(1), 0.1f)};
    scanner.Update();
    // The map is changed in place after the scanner was built. A layer remembered from the
    // construction would give 14 twice.
    KRPropertyMap::SetInt(*scan, StringToken("CollisionLayer"), 30);
    scanner.Update();
    EXPECT_EQ(casts.layers, (std::vector<int32_t>{14, 30}));
}

// Overrides one key of one entity while it holds a value.
class OneOverride final : public IOverrideMapTable {
public:
    // Null means that the table has nothing to say, either because the entity is another one or
    // because the map lacks the key. The caller then turns to the entity's own value.
    const KRPropertyValueRef* Find(Entity& entity, const StringToken& key) override {
        return entity.GetGUID() == guid ? map->Get(key) : nullptr;
    }
    uint32_t guid = 1;
    KRIntrusivePointer<KRPropertyMap> map{new KRPropertyMap()};
};

// The hit effect sprays what the override map of the entity's index names under its key, and
// what the entity names itself when the map holds no such key or there is no table.
TEST_F(ScannerTest, TheHitEffectReadsTheOverrideMapBeforeTheEntitysOwn) {
    const std::filesystem::path file =
        (std::filesystem::path(AMV_TEST_FIXTURES) /
         "../../../../data/data/Retail/particles/Retail/Sparkle.psys")
            .lexically_normal();
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file would give an empty text; stopping here shows that as the cause instead
    // of an effect that fails to load later.
    ASSERT_FALSE(text.empty());
    amv_test::DatabaseFixture db;
    RegisterParticleSystemLoader(*db.database);
    // The same text is filed under two names, so the effects differ in nothing but the name the
    // test compares. The names are stored in lower case while the first requests below use
    // capitals.
    db.package->Add("particles/own.psys", text);
    db.package->Add("particles/overridden.psys", text);

    const StringToken key("HoseRolloverParticles");
    const EntityHandle hose = entities.Make(1);
    KRPropertyMap::SetUnicodeString(*hose.Get()->GetPropertyMap(), key,
                                    KRUnicodeString(u"Particles/Own.psys"));
    casts.records = {Record(hose, 0.1f)};
    OneOverride overrides;
    // The map is not empty but holds an unrelated key, so the fallback is tested for a missing key
    // and not for an empty map.
    KRPropertyMap::SetInt(*overrides.map, StringToken("Other"), 3);
    KRMessageManager bus;
    FirstHitSelector first(&scanner);
    // Two handlers share the selector and the key and differ in the override table alone. Any
    // difference in what they spray comes from the table.
    HitEffectHandler withTable(&bus, db.database.get(), &first, {}, key, nullptr, false,
                               &overrides);
    HitEffectHandler withoutTable(&bus, db.database.get(), &first, {}, key, nullptr, false);
    // Runs one frame for a handler and returns the name of the effect it keeps active, or an empty
    // token when there is none.
    const auto sprayed = [&](HitEffectHandler& handler) {
        scanner.Update();
        handler.Update();
        ParticleEffectControl* active = handler.GetEffects().GetActive();
        return active != nullptr ? active->GetName() : StringToken();
    };
    const StringToken own("Particles/Own.psys");
    EXPECT_EQ(sprayed(withTable), own) << "the map does not hold the key";
    // The override is added while the handler lives, and the next update must pick it up.
    KRPropertyMap::SetUnicodeString(*overrides.map, key,
                                    KRUnicodeString(u"Particles/Overridden.psys"));
    EXPECT_EQ(sprayed(withTable), StringToken("Particles/Overridden.psys"));
    EXPECT_EQ(sprayed(withoutTable), own);
    // The table now answers for entity 2, while the hose is entity 1, so the entity's own name
    // applies again.
    overrides.guid = 2;
    EXPECT_EQ(sprayed(withTable), own) << "another entity's index";

    // The key's type in the schema is a resource name; a wide token serves as well, and a new
    // name is read again.
    hose.Get()->GetPropertyMap()->Set(key, KRPropertyValueRef::Make(new ResourcePropertyValue(
                                               UnicodeStringToken(u"particles/overridden.psys"))));
    EXPECT_EQ(sprayed(withoutTable), StringToken("particles/overridden.psys"));
    hose.Get()->GetPropertyMap()->Set(
        key, KRPropertyValueRef::Make(
                 new UnicodeStringTokenPropertyValue(UnicodeStringToken(u"particles/own.psys"))));
    EXPECT_EQ(sprayed(withoutTable), StringToken("particles/own.psys"));
}

// The frame length can be changed, because the swipe is a speed and depends on the time as well as
// on the distance.
class ContactClock final : public FrameClock {
public:
    ContactClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return delta; }
    float delta = 0.1f;
};

// The cursor touches the nearest hit when it is an entity: the contact names it with the hit,
// its sound surface and the hit body's box, and the swipe beside it is the cursor's motion.
TEST_F(ScannerTest, TheCursorContactIsTheNearestEntityWithTheCursorsSwipe) {
    amv::physics::BodyDesc desc;
    // The sizes are half extents. Centred at a height of 2 with a half height of 1, the box starts
    // at y 1 and is 2 high; a half width of 0.5 around x 0 puts its lower x at -0.5.
    desc.shape = amv::physics::Shape::MakeBox({0.5f, 1.0f, 0.5f});
    desc.transform.position = {0.0f, 2.0f, -40.0f};
    const amv::physics::PhysRef<amv::physics::Body> body = amv::physics::Body::Create(desc);
    ASSERT_TRUE(body);
    RayHitRecord hit = Record(entities.Make(7), 0.1f);
    hit.surfaceSound = 5;
    hit.body = body.Get();
    // The farther entity 8 comes first in the list, so a recorder that took the first record
    // without sorting would name the wrong one.
    casts.records = {Record(entities.Make(8), 0.5f), hit};

    ContactClock clock;
    CursorMotionSource motion(&device, &clock, &cameras);
    CursorContacts contacts;
    CursorContactRecorder recorder(&contacts, &clock);
    // A player's scanner and motion source go in as a pair: the one gives the contact, the other
    // the swipe recorded beside it.
    recorder.AddPlayer(&scanner, &motion);
    // 30 across and 40 up the screen make a length of 50. Device motion counts downwards as
    // positive, so the expected direction is 0.6, 0.8 with the sign of y turned.
    device.SetMotion(30, -40);
    scanner.Update();
    recorder.Update();
    ASSERT_EQ(contacts.contacts.size(), 1u);
    ASSERT_EQ(contacts.swipes.size(), 1u);
    const CursorContact& contact = contacts.contacts[0];
    EXPECT_EQ(contact.entityId, 7u);
    EXPECT_FLOAT_EQ(contact.hit.z, -40.0f);
    // The contact's surface type is filled from the hit's surface sound, 5, and not from the
    // surface type 3 that Record sets.
    EXPECT_EQ(contact.surfaceType, 5);
    EXPECT_FLOAT_EQ(contact.shapeLower.y, 1.0f);
    EXPECT_FLOAT_EQ(contact.shapeLower.x, -0.5f);
    EXPECT_FLOAT_EQ(contact.shapeHeight, 2.0f);
    // 50 pixels in a tenth of a second, at the gestures' scale; screen up is up.
    EXPECT_FLOAT_EQ(contacts.swipes[0].magnitude, 125.0f);
    EXPECT_NEAR(contacts.swipes[0].direction.x, 0.6f, 1e-3f);
    EXPECT_NEAR(contacts.swipes[0].direction.y, 0.8f, 1e-3f);

    // A fling is capped; a frame too short to time has no swipe; a resting cursor none either.
    const struct {
        int32_t dx;
        float delta;
        float magnitude;
    } swipes[] = {
        {3000, 0.1f, CursorContactRecorder::kMaxSwipe}, {30, 0.005f, 0.0f}, {0, 0.1f, 0.0f}};
    for (const auto& c : swipes) {
        device.SetMotion(c.dx, 0);
        clock.delta = c.delta;
        // The scanner is not run again: the hits stay as they were, and nothing but the motion and
        // the frame length varies between the cases.
        recorder.Update();
        ASSERT_EQ(contacts.swipes.size(), 1u) << "a frame's contacts replace the last's";
        EXPECT_FLOAT_EQ(contacts.swipes[0].magnitude, c.magnitude) << c.dx << " " << c.delta;
    }

    // Scenery in front hides the entity; a hidden cursor touches nothing; stopping clears.
    casts.records = {Record(EntityHandle(), 0.05f), hit};
    scanner.Update();
    recorder.Update();
    EXPECT_TRUE(contacts.contacts.empty());
    EXPECT_TRUE(contacts.swipes.empty());
    casts.records = {hit};
    scanner.Update();
    recorder.Update();
    EXPECT_EQ(contacts.contacts.size(), 1u);
    // The contacts are shared with whoever reads them, so a recorder that stops must empty them or
    // its last touch would seem to go on.
    recorder.Deactivate();
    EXPECT_TRUE(contacts.contacts.empty());
    // The entity is still in the scripted records; it is the scanner that gives no hits while the
    // cursor is hidden.
    cursor.shown = false;
    scanner.Update();
    recorder.Update();
    EXPECT_TRUE(contacts.contacts.empty());
}

// Logs "<guid> <mode> <action>" for each dispatch.
class RecordingDispatch final : public IInteractionDispatch {
public:
    bool Dispatch(Entity& entity, const StringToken& mode, int32_t player,
                  const StringToken& action, IKRPropertyContainer& parameters) override {
        log.push_back(std::to_string(entity.GetGUID()) + " " + mode.CStr() + " " + action.CStr());
        players.push_back(player);
        // Keeps the address and not a copy, so it is of use only while the container of the last
        // dispatch lives.
        last = &parameters;
        return true;
    }
    // Empties the log, so a check covers the dispatches since the previous Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
    std::vector<int32_t> players;
    IKRPropertyContainer* last = nullptr;
};

using Log = std::vector<std::string>;

class TargetTest : public ScannerTest {
protected:
    // Puts a single hit under the cursor and rescans. The target does not notice until it is next
    // tracked or asked to dispatch.
    void Point(const EntityHandle& entity) {
        casts.records = {Record(entity, 0.1f)};
        scanner.Update();
    }
    KRMessageManager bus;
    // The target gets the address of this token, so assigning to it in a test changes the mode the
    // target works in.
    StringToken mode{"general"};
    RecordingDispatch dispatch;
    FirstHitSelector first{&scanner};
    PointerInteractionTarget target{&first, &mode, &bus, 0, {}, &dispatch};
};

TEST_F(TargetTest, MovingFromAToBDeactivatesAThenActivatesBInOneFrame) {
    const EntityHandle a = entities.Make(1);
    const EntityHandle b = entities.Make(2);
    Point(a);
    target.Track();
    EXPECT_EQ(dispatch.Take(), (Log{"1 general Activate"}));
    // Looked up as a pointer, which tells a key that is present and false from one that was never
    // written.
    const bool* animal =
        KRPropertyMap::FindValue<bool>(target.GetClickMap(), StringToken("AnimalClick"));
    ASSERT_NE(animal, nullptr);
    EXPECT_FALSE(*animal);
    Point(b);
    target.Track();
    // The old entity is let go before the new one is taken, within one Track, so there is never a
    // moment with two active entities.
    EXPECT_EQ(dispatch.Take(), (Log{"1 general Deactivate", "2 general Activate"}));
}

TEST_F(TargetTest, APendingHoldKeepsTheTarget) {
    const EntityHandle a = entities.Make(1);
    Point(a);
    target.Track();
    dispatch.Take();
    target.SetHoldPending(true);
    Point(EntityHandle());
    // After this the scan gives no hit whatsoever, not even scenery. Without the pending hold the
    // target would let entity 1 go.
    casts.records.clear();
    scanner.Update();
    target.Track();
    EXPECT_EQ(target.GetTargetId(), 1u);
    EXPECT_TRUE(dispatch.Take().empty());
}

TEST_F(TargetTest, AModeChangeBetweenActionsSwitchesBeforeTheAction) {
    Point(entities.Make(1));
    target.Track();
    target.Dispatch(StringToken("ActionButtonPress"));
    mode = StringToken("toolready");
    // There is no Track between the change of mode and this call. Dispatch itself must notice the
    // change, close the old mode, open the new one and then send the action, so that it never
    // reaches a mode that was not activated.
    target.Dispatch(StringToken("ActionButtonRelease"));
    EXPECT_EQ(dispatch.Take(),
              (Log{"1 general Activate", "1 general ActionButtonPress", "1 general Deactivate",
                   "1 toolready Activate", "1 toolready ActionButtonRelease"}));
}

TEST_F(TargetTest, RemovalFromTheWorldReleases) {
    const EntityHandle a = entities.Make(1);
    Point(a);
    target.Track();
    dispatch.Take();
    KRIntrusivePointer<KRMessage> removed(
        new EntityHandleMessage(MsgType::EntityRemovedFromWorld, a));
    // The target is not tracked again. The message alone must deactivate the entity, which is last
    // addressed while its handle can still be used.
    bus.Send(removed.Get());
    EXPECT_EQ(dispatch.Take(), (Log{"1 general Deactivate"}));
    EXPECT_EQ(target.GetTargetId(), 0u);
}

// Knows a single entity, under the name "Rock" and the id 5. Any other question is answered with
// null, as for an entity that is not in the world.
class Lookup final : public IPointerEntityLookup {
public:
    Entity* FindByName(const StringToken& name) override {
        return name == StringToken("Rock") ? rock : nullptr;
    }
    Entity* FindByGUID(uint32_t guid) override { return guid == 5 ? rock : nullptr; }
    Entity* rock = nullptr;
};

TEST_F(TargetTest, TriggersByNameAndByGuid) {
    Lookup lookup;
    lookup.rock = entities.Make(5).Get();
    InteractionTriggerListener triggers(&bus, &lookup, &mode, &dispatch);
    // Builds the payload from the pairs given, so a key that is not listed is truly absent from
    // the message.
    const auto send = [&](int32_t type, std::initializer_list<std::pair<const char*, int>> ints,
                          std::initializer_list<std::pair<const char*, const char*>> tokens) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        for (const auto& [key, value] : ints) {
            KRPropertyMap::SetInt(*map, StringToken(key), value);
        }
        for (const auto& [key, value] : tokens) {
            KRPropertyMap::SetStringToken(*map, StringToken(key), StringToken(value));
        }
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
        bus.Send(message.Get());
    };
    send(MsgType::TriggerInteraction, {}, {{"Name", "Rock"}, {"StringTokenValue", "Poke"}});
    // A name that finds no entity is dropped without a dispatch, as is the id 6 further down.
    send(MsgType::TriggerInteraction, {}, {{"Name", "Nobody"}, {"StringTokenValue", "Poke"}});
    // The message names a mode and a player of its own, and both go before the listener's
    // defaults.
    send(MsgType::TriggerInteractionByID, {{"GUID", 5}, {"PlayerID", 1}},
         {{"StringTokenValue", "Shake"}, {"InteractionMode", "inspection"}});
    // Without a mode in the message the listener uses the current one, "general", and without a
    // player it uses player 0.
    send(MsgType::TriggerInteractionByID, {{"GUID", 5}}, {{"StringTokenValue", "Tap"}});
    send(MsgType::TriggerInteractionByID, {{"GUID", 6}}, {{"StringTokenValue", "Tap"}});
    EXPECT_EQ(dispatch.Take(), (Log{"5 general Poke", "5 inspection Shake", "5 general Tap"}));
    EXPECT_EQ(dispatch.players, (std::vector<int32_t>{0, 1, 0}));
}

} // namespace

namespace {

// "PutEntityOnCursor" names the carried entity as a handle (as the entities name themselves)
// or as the entity (the key's type in the schema); either way the clicks name it.
TEST_F(TargetTest, TheCarriedEntityIsNamedInTheClicksWhicheverWayTheRequestHoldsIt) {
    Lookup lookup;
    lookup.rock = entities.Make(5).Get();
    HeldObjectInteractionHandler held(&bus, &first, 0, {}, &lookup, &dispatch);
    for (const bool asEntity : {false, true}) {
        SCOPED_TRACE(asEntity ? "entity" : "handle");
        // Reset on each pass, so the second form cannot succeed on the id that the first one left
        // behind.
        KRPropertyMap::SetInt(held.GetTarget().GetClickMap(), StringToken("EntityInHandGUID"), 0);
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), 0);
        if (asEntity) {
            KRPropertyMap::SetEntityValue(*map, StringToken("Entity"), lookup.rock);
        } else {
            KRPropertyMap::SetEntityHandle(*map, StringToken("Entity"),
                                           EntityHandle(lookup.rock, nullptr));
        }
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::PutEntityOnCursor, map.Get()));
        bus.Send(message.Get());
        // The held entity must be the same whichever form the request used; the id in the click
        // map is then what later clicks carry along.
        EXPECT_EQ(held.GetHeld().Get(), lookup.rock);
        int32_t guid = 0;
        KRPropertyMap::GetInt(held.GetTarget().GetClickMap(), StringToken("EntityInHandGUID"),
                              guid);
        EXPECT_EQ(guid, 5);
    }
}

// Does nothing and agrees. It is there so that a response has something under its mode's key.
class NoOperator final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer&) override { return true; }
};

// An entity that answers "inspection", with a cursor of its own or none.
EntityHandle Inspectable(GuidEntityTable& entities, uint32_t guid, const char* cursor) {
    const EntityHandle handle = entities.Make(guid);
    Entity& entity = *handle.Get();
    KRIntrusivePointer<KRPropertyMap> response(new KRPropertyMap());
    response->Set(StringToken("inspection"), OperatorObjectValue::MakeHandle(new NoOperator()));
    KRIntrusivePointer<InteractionResponseList> list(new InteractionResponseList());
    list->Add(StringToken("Look"), response.Get());
    entity.GetPropertyMap()->Set(StringToken("Interactable"), MakeInteractableValue(list.Get()));
    // Without a cursor the key is left out, so the entity can be inspected but names no cursor to
    // show.
    if (cursor != nullptr) {
        KRPropertyMap::SetStringToken(entity, StringToken("MouseoverCursorName"),
                                      StringToken(cursor));
    }
    return handle;
}

class PushPopLog final : public KRUListener {
public:
    explicit PushPopLog(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::PushCursor, this);
        bus->Subscribe(MsgType::PopCursor, this);
    }
    // The name is read for both kinds of message but written for pushes alone, as a pop needs
    // none.
    void OnMessage(KRMessage* message) override {
        StringToken name;
        KRPropertyMap::GetStringToken(*dynamic_cast<KRPropertyMapMessage*>(message)->GetPayload(),
                                      StringToken("CursorName"), name);
        log.push_back(message->GetTypeId() == MsgType::PushCursor
                          ? std::string("push ") + name.CStr()
                          : std::string("pop"));
    }
    std::vector<std::string> log;
};

TEST_F(TargetTest, EntityCursorRollsOffOntoAnEntityWithoutOne) {
    PushPopLog cursors(&bus);
    FirstHitEntitySelector entitiesOnly(&scanner);
    EntityCursorHandler handler(&bus, 0, &entitiesOnly, StringToken("inspection"),
                                StringToken("MouseoverCursorName"));
    Point(Inspectable(entities, 1, "Magnifier"));
    handler.Update();
    // The second update over the same entity must not push again, or one pop would no longer undo
    // it.
    handler.Update();
    // This entity answers the mode but has no cursor, so the handler has to take back the first
    // one instead of leaving it in place.
    Point(Inspectable(entities, 2, nullptr));
    handler.Update();
    Point(Inspectable(entities, 3, "Magnifier"));
    handler.Update();
    // Leaving while entity 3 is under the pointer pops its cursor, so pushes and pops balance.
    handler.Deactivate();
    EXPECT_EQ(cursors.log, (Log{"push Magnifier", "pop", "push Magnifier", "pop"}));
}

TEST_F(TargetTest, EntityCursorComesBackWhenTheModeReturnsOverTheSameEntity) {
    PushPopLog cursors(&bus);
    FirstHitEntitySelector entitiesOnly(&scanner);
    EntityCursorHandler handler(&bus, 0, &entitiesOnly, StringToken("inspection"),
                                StringToken("MouseoverCursorName"));
    Point(Inspectable(entities, 1, "Magnifier"));
    handler.Activate();
    handler.Update();
    // A mode switch away and back while the pointer stays on the entity.
    handler.Deactivate();
    // The deactivation must make the handler forget its entity. Otherwise the same entity would
    // look unchanged on the next update, and its cursor would not be pushed a second time.
    handler.Activate();
    handler.Update();
    handler.Update();
    handler.Deactivate();
    EXPECT_EQ(cursors.log, (Log{"push Magnifier", "pop", "push Magnifier", "pop"}));
}

class EffectLog final : public KRUListener {
public:
    explicit EffectLog(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        const auto* effect = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message);
        ASSERT_NE(effect, nullptr);
        const UnicodeStringToken name = effect->GetParticleSystem();
        KRUnicodeString text;
        // An empty token may have no text behind it, so the pointer is checked before a string is
        // made from it. Such a message is logged as an empty name and still counts.
        if (name.CStr() != nullptr) {
            text = name.CStr();
        }
        std::string narrow;
        for (uint32_t i = 0; i < text.GetLength(); ++i) {
            // Cutting each character down to one byte is enough here because the effect names in
            // this test are plain ASCII.
            narrow += static_cast<char>(text.CStr()[i]);
        }
        names.push_back(narrow);
    }
    std::vector<std::string> names;
};

// "SpawnEffectAtCursor" names its system under a key whose files load it as a resource name;
// code may write a wide or a narrow name. Each form plays the named system, and only for the
// spawner's own player.
TEST(CursorEffectSpawnerTest, PlaysTheNamedSystemInEveryFormOfTheNameForItsPlayerOnly) {
    KRMessageManager bus;
    EffectLog effects(&bus);
    CursorEffectSpawner spawner(&bus, 0, nullptr);
    const StringToken key("ParticleSystem");
    // Five ways to hold the same name. The values are created here and handed to a reference in
    // their own pass of the loop, so each is used for one request.
    const struct {
        const char* form;
        KRPropertyValue* value;
    } kForms[] = {
        {"resource", new ResourcePropertyValue(UnicodeStringToken(u"fx/sparkle"))},
        {"wide token", new UnicodeStringTokenPropertyValue(UnicodeStringToken(u"fx/sparkle"))},
        {"wide text", new UnicodeStringValue(KRUnicodeString(u"fx/sparkle"))},
        {"narrow token", new StringTokenValue(StringToken("fx/sparkle"))},
        {"narrow text", new StringPropertyValue(KRString("fx/sparkle"))},
    };
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.form);
        effects.names.clear();
        KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
        request->Set(key, KRPropertyValueRef::Make(form.value));
        KRPropertyMap::SetInt(*request, StringToken("PlayerID"), 0);
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::SpawnEffectAtCursor, request.Get()));
        bus.Send(message.Get());
        EXPECT_EQ(effects.names, (std::vector<std::string>{"fx/sparkle"}));

        effects.names.clear();
        // The map is changed after the message was built, and the same message is sent again. It
        // carries this very map, so the spawner for player 0 now sees player 1 and must play
        // nothing.
        KRPropertyMap::SetInt(*request, StringToken("PlayerID"), 1);
        bus.Send(message.Get());
        EXPECT_TRUE(effects.names.empty());
    }
}

} // namespace
