/*
 * Drives the dirt controller and the two spawner controllers through messages and updates, and
 * checks what they ask of the services around them. Doubles for the dirt map, mesh intersection,
 * files, timers, entity world and drop tracker record each request and answer as the test has set
 * them. Two fixtures wire these into the service structures and build an owner entity; a factory
 * then makes the controller, which listens on the fixture's bus. The services must be wired before
 * the controller is made, and a closing test checks that each effect type id has the right
 * factory.
 */
#include "core/math/Matrix44.h"
#include "core/refs/KRUResource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/IErrorSink.h"
#include "tests/world/controllers/EffectDoubles.h"
#include "world/WorldKeys.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/ControllerTypes.h"
#include "world/controllers/DirtController.h"
#include "world/controllers/MotionEffectControllers.h"
#include "world/controllers/SpawnerControllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Logs what the controller asks of the dirt map.
class RecordingCleaner final : public IDirtCleaner {
public:
    // Adds a suffix for forced calls, so a comparison with plain "set 100" also proves the level
    // was not forced. The fraction follows the level, 100 becoming 1.0.
    void SetLevel(uint8_t level, bool force) override {
        log.push_back("set " + std::to_string(level) + (force ? " forced" : ""));
        fraction = static_cast<float>(level) / 100.0f;
    }
    // Adding and subtracting are logged without changing the fraction; a test that needs a certain
    // fraction sets the field itself.
    void AddLevel(uint8_t amount) override { log.push_back("add " + std::to_string(amount)); }
    void SubtractLevel(uint8_t amount) override {
        log.push_back("subtract " + std::to_string(amount));
    }
    void PaintAtPoint(float u, float v, float radius, float amount) override {
        log.push_back("paint " + std::to_string(u) + " " + std::to_string(v) + " " +
                      std::to_string(radius) + " " + std::to_string(amount));
    }
    float GetFraction() const override { return fraction; }

    std::vector<std::string> log;
    float fraction = 0.0f;
};

// Keeps its own reference to the cleaner it made, so a test can read the log without going through
// the controller. The pointer is null until Make is called, which is how a test sees that no
// cleaner was asked for.
class RecordingCleanerMaker final : public IDirtCleanerMaker {
public:
    KRIntrusivePointer<IDirtCleaner> Make(KRMessageManager*, const EntityHandle&,
                                          const UnicodeStringToken& fully,
                                          const UnicodeStringToken& completely) override {
        textures = {fully, completely};
        made = KRIntrusivePointer<RecordingCleaner>(new RecordingCleaner());
        // A second reference to the same object, so what the controller does shows up in the log
        // the test reads.
        return KRIntrusivePointer<IDirtCleaner>(made.Get());
    }
    KRIntrusivePointer<RecordingCleaner> made;
    std::vector<UnicodeStringToken> textures;
};

// Records each ray; hits when told to, at (0.25, 0.75).
class RecordingIntersector final : public IMeshIntersector {
public:
    // Holds references to the service's list and flag, so changing the flag also affects
    // intersectors that already exist. The service has to outlive them.
    explicit RecordingIntersector(std::vector<std::pair<Vector3, Vector3>>& rays, bool& hits)
        : m_rays(rays), m_hits(hits) {}
    bool Intersect(const Vector3& origin, const Vector3& direction, float& u, float& v, Vector3&,
                   Vector3&) override {
        m_rays.emplace_back(origin, direction);
        // The coordinates are filled in on a miss too, so a caller that ignores the return value
        // would paint here and be caught.
        u = 0.25f;
        v = 0.75f;
        return m_hits;
    }

private:
    std::vector<std::pair<Vector3, Vector3>>& m_rays;
    bool& m_hits;
};

class RecordingMeshes final : public IMeshIntersectionService {
public:
    std::unique_ptr<IMeshIntersector> Create(const EntityHandle&) override {
        return std::make_unique<RecordingIntersector>(rays, hits);
    }
    std::vector<std::pair<Vector3, Vector3>> rays;
    bool hits = true;
};

// One property-map file by name.
class OneFileRequester final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    // Gives the same file whatever the name is and records the name for the test to check. The
    // file is null unless a test sets it, so by default the controller gets nothing back.
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t mode) override {
        requested.push_back(name);
        modes.push_back(mode);
        return KRIntrusivePointer<IKRPropertyContainer>(file.Get());
    }
    KRIntrusivePointer<KRPropertyMap> file;
    std::vector<UnicodeStringToken> requested;
    std::vector<int32_t> modes;
};

class RecordingErrors final : public IErrorSink {
public:
    void Report(const char* text) override { reports.emplace_back(text); }
    std::vector<std::string> reports;
};

// The owner has GUID 7 and both dirt textures, which is what the controller needs to be made.
// Tests keep the controller in a local variable, so it is gone before the bus and the services are
// destroyed.
class DirtTest : public ::testing::Test {
protected:
    DirtTest() {
        services.random = &random;
        effects.dirt = &cleaners;
        effects.meshes = &meshes;
        effects.files = &files;
        effects.errors = &errors;
        owner = MakeControllerOwner(7);
        KRPropertyMap::SetSharedObject(*owner, kWorldKeyFullyDirtyTexture,
                                       UnicodeStringToken(u"Textures/dirt_full.dds"));
        KRPropertyMap::SetSharedObject(*owner, kWorldKeyCompletelyDirtyTexture,
                                       UnicodeStringToken(u"Textures/dirt_all.dds"));
    }
    // Gives null when the factory refuses. The factory is a temporary that ends with this call, so
    // the controller cannot depend on it later.
    std::unique_ptr<KRController> Make() {
        auto description = MakeDescription(kControllerDirt);
        return std::unique_ptr<KRController>(
            DirtControllerFactory(services, effects)
                .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    }
    // Goes to the owner unless another target is named.
    void SendInt(int32_t type, int32_t value, int32_t target = 7) {
        IntMessage message(type, value);
        messages.SendToTarget(target, &message);
    }
    // Use only after Make has succeeded; before that there is no cleaner to read from.
    std::vector<std::string>& Log() { return cleaners.made->log; }

    KRMessageManager messages;
    ScriptedRandom random;
    RecordingCleanerMaker cleaners;
    RecordingMeshes meshes;
    OneFileRequester files;
    RecordingErrors errors;
    ControllerServices services;
    EffectControllerServices effects;
    KRIntrusivePointer<Entity> owner;
};

TEST_F(DirtTest, PublishesTheMapAndTellsTheView) {
    // Listens before the controller is made, because the message is sent while it is being made.
    BusRecorder view(messages, {MsgType::EntityViewPropertiesChanged});
    auto controller = Make();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(cleaners.textures.size(), 2u);
    EXPECT_EQ(cleaners.textures[0], UnicodeStringToken(u"Textures/dirt_full.dds"));
    const KRPropertyValueRef* held = owner->Get(StringToken("DirtCleaner"));
    ASSERT_NE(held, nullptr);
    const auto* value = dynamic_cast<const DirtCleanerValue*>(held->GetValue());
    ASSERT_NE(value, nullptr);
    // The owner must hold the very cleaner the controller uses, not another one.
    EXPECT_EQ(value->Get(), cleaners.made.Get());
    EXPECT_EQ(view.types.size(), 1u);
    // No file was set for this test, so the controller is also made when the spread file cannot be
    // had.
    ASSERT_EQ(files.requested.size(), 1u);
    EXPECT_EQ(files.requested[0], UnicodeStringToken(u"Environments/DirtController.xml"));
    EXPECT_EQ(files.modes[0], kResourceLoadSynchronous);
}

// A texture nothing but its name, as the property loader hands the declared "Texture" type.
class DirtTexture final : public KRUResource {
public:
    explicit DirtTexture(const char16_t* name) : KRUResource(UnicodeStringToken(name), 15) {}
};

TEST_F(DirtTest, TexturesHeldAsTexturesAreAskedForByTheirNames) {
    KRIntrusivePointer<DirtTexture> full(new DirtTexture(u"textures/dirt_full.dds"));
    KRIntrusivePointer<DirtTexture> all(new DirtTexture(u"textures/dirt_all.dds"));
    // Replaces the plain names the fixture stored, so both keys now hold texture objects.
    owner->Set(kWorldKeyFullyDirtyTexture, MakeTextureRefValue(full.Get()));
    owner->Set(kWorldKeyCompletelyDirtyTexture, MakeTextureRefValue(all.Get()));
    auto controller = Make();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(cleaners.textures.size(), 2u);
    EXPECT_EQ(cleaners.textures[0], UnicodeStringToken(u"textures/dirt_full.dds"));
    EXPECT_EQ(cleaners.textures[1], UnicodeStringToken(u"textures/dirt_all.dds"));
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(DirtTest, WithoutBothTexturesNoControllerIsMade) {
    // One texture is still there, so having either is not enough. The refusal comes before a
    // cleaner is made and reports a single error.
    owner->Remove(kWorldKeyCompletelyDirtyTexture);
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(cleaners.made, nullptr);
    EXPECT_EQ(errors.reports.size(), 1u);
}

TEST_F(DirtTest, AmountsAreClampedToPercentAndOnlyTheOwnersMessagesCount) {
    auto controller = Make();
    ASSERT_NE(controller, nullptr);
    // The cleaner takes a uint8_t, so the value must be clamped while it is still an int: -5
    // narrowed first would become 251, and 250 would pass as it is.
    const struct {
        int32_t type;
        int32_t value;
        const char* expected;
    } cases[] = {
        {MsgType::SetEntityDirtLevel, 250, "set 100"},
        {MsgType::SetEntityDirtLevel, -20, "set 0"},
        {MsgType::AddToEntityDirtLevel, 250, "add 100"},
        {MsgType::AddToEntityDirtLevel, -5, "add 0"},
        {MsgType::SubtractFromEntityDirtLevel, 150, "subtract 100"},
        {MsgType::SubtractFromEntityDirtLevel, 30, "subtract 30"},
    };
    for (const auto& c : cases) {
        Log().clear();
        SendInt(c.type, c.value);
        // The same message for entity 8. A single log entry shows that it was ignored.
        SendInt(c.type, c.value, 8);
        EXPECT_EQ(Log(), std::vector<std::string>{c.expected}) << c.value;
    }
    Log().clear();
    // Sent to no particular entity, and it makes the owner fully dirty.
    KRMessage challenge(MsgType::InitializeCleaningChallengeDirtLevel);
    messages.Send(&challenge);
    EXPECT_EQ(Log(), std::vector<std::string>{"set 100"});
}

// The level is the base raised to the draw, plus the spread's add, plus the current fraction in
// percent. A draw of 0 with 0.3 gives 1 + 30 = 31, and a draw of 5 gives 7.59, cut to 7. A draw of
// 10 with 0.5 gives about 107, held at 100. With an add of -500 the spread part stops at 0 before
// the fraction is added, which leaves 20.
TEST(DirtLevelTest, InitialLevelClampsBeforeTruncating) {
    const DirtSpread defaults;
    DirtSpread shifted;
    shifted.add = -500.0f;
    const struct {
        const DirtSpread& spread;
        float draw;
        float fraction;
        int32_t expected;
    } cases[] = {
        // 1.5^99 is far past the int range: fully dirty, never clean.
        {defaults, 99.0f, 0.0f, 100}, {defaults, 0.0f, 0.3f, 31}, {defaults, 10.0f, 0.5f, 100},
        {defaults, 5.0f, 0.0f, 7},    {shifted, 3.0f, 0.2f, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirtController::InitialLevel(c.spread, c.draw, c.fraction), c.expected) << c.draw;
    }
}

TEST_F(DirtTest, SettingActivatedDrawsFromTheFilesSpreadUnlessNewlyAdded) {
    // The file must be set before Make, as the controller asks for it while being made.
    files.file = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    KRPropertyMap::SetFloat(*files.file, StringToken("ExponentUpperLimit"), 0.0f);
    auto controller = Make();
    ASSERT_NE(controller, nullptr);
    cleaners.made->fraction = 0.4f;
    // Scripts the exponent, so the expected level does not depend on chance.
    random.floats = {0.0f};
    KRMessage activated(MsgType::SettingActivated);
    messages.Send(&activated);
    // Base^0 + Add = 1, plus the current 40 percent.
    EXPECT_EQ(Log(), std::vector<std::string>{"set 41"});

    Log().clear();
    // Set after the controller exists, so the flag has to be read when the message arrives and not
    // remembered from the start.
    KRPropertyMap::SetBool(*owner, StringToken("AnimalNewlyAddedToExhibit"), true);
    messages.Send(&activated);
    EXPECT_TRUE(Log().empty());
}

TEST_F(DirtTest, AddDirtAtPointCastsFromOriginPlusDirection) {
    auto controller = Make();
    ASSERT_NE(controller, nullptr);
    auto payload = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    // The ray starts at the position plus the direction: (1, 2, 3) plus (0, -1, 0) gives (1, 1,
    // 3).
    Matrix44 at;
    at.Translation(1.0f, 2.0f, 3.0f);
    KRPropertyMap::SetTransform(*payload, kWorldKeyTransform, at);
    KRPropertyMap::SetVector3(*payload, StringToken("Direction"), Vector3(0.0f, -1.0f, 0.0f));
    KRPropertyMap::SetFloat(*payload, StringToken("Radius"), 0.5f);
    KRPropertyMap::SetFloat(*payload, StringToken("FloatValue"), 2.0f);
    KRPropertyMapMessage paint(MsgType::AddDirtAtPoint, payload.Get());

    messages.SendToTarget(7, &paint);
    // The message refers to this map, so changing it alters what the next send carries. The
    // multiplier lengthens the ray's direction from -1 to -4.
    KRPropertyMap::SetFloat(*payload, StringToken("DirectionMultiplier"), 4.0f);
    messages.SendToTarget(7, &paint);
    ASSERT_EQ(meshes.rays.size(), 2u);
    EXPECT_EQ(meshes.rays[0].first, Vector3(1.0f, 1.0f, 3.0f));
    EXPECT_EQ(meshes.rays[0].second, Vector3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(meshes.rays[1].second, Vector3(0.0f, -4.0f, 0.0f));
    // The first two numbers come from the intersector, the last two from the payload's radius and
    // amount.
    EXPECT_EQ(Log(), (std::vector<std::string>{"paint 0.250000 0.750000 0.500000 2.000000",
                                               "paint 0.250000 0.750000 0.500000 2.000000"}));

    // A miss, or a payload without an amount, paints nothing.
    Log().clear();
    meshes.hits = false;
    messages.SendToTarget(7, &paint);
    // Hits are switched on again so that the missing amount alone can stop the painting.
    meshes.hits = true;
    payload->Remove(StringToken("FloatValue"));
    messages.SendToTarget(7, &paint);
    EXPECT_TRUE(Log().empty());
}

// Spawners.

// Builds entities with GUIDs from 100 on; can be told to fail.
class RecordingEntityWorld final : public ISpawnedEntityWorld {
public:
    Entity* CreateEntity(IKRPropertyContainer& description) override {
        // Fails before a GUID is used up, so numbering goes on unbroken after a failure.
        if (fail) {
            return nullptr;
        }
        KRIntrusivePointer<Entity> entity = MakeControllerOwner(nextGuid++);
        const Matrix44* at = description.GetValueOrDefault<Matrix44>(kWorldKeyTransform, nullptr);
        // One transform and one scale are added per entity built, so index i in both lists belongs
        // to the same entity. A scale of -1 means the description had none.
        transforms.push_back(at != nullptr ? *at : Matrix44());
        const float* scale = KRPropertyMap::FindValue<float>(description, kWorldKeyImpulseScale);
        scales.push_back(scale != nullptr ? *scale : -1.0f);
        // This map keeps the entity alive. The pointer handed out is borrowed and ends when a test
        // erases the entry.
        entities[entity->GetGUID()] = entity;
        return entity.Get();
    }
    Entity* FindEntity(uint32_t guid) override {
        auto it = entities.find(guid);
        return it != entities.end() ? it->second.Get() : nullptr;
    }
    // Only notes the GUID. The entity stays in the map and can still be found.
    void PutInGraveyard(Entity* entity) override { buried.push_back(entity->GetGUID()); }

    std::map<uint32_t, KRIntrusivePointer<Entity>> entities;
    std::vector<Matrix44> transforms;
    std::vector<float> scales;
    std::vector<uint32_t> buried;
    uint32_t nextGuid = 100;
    bool fail = false;
};

// Counts how often the launch operator is applied and reports success each time.
class LaunchCounter final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer&) override {
        ++applied;
        return true;
    }
    int applied = 0;
};

// Elapses when told to.
class ScriptedTimer final : public IRandomIntervalTimer {
public:
    // Shares the maker's flag, so setting that once affects the timers already made. The flag does
    // not reset itself: once elapsed, each later check says so too until the test clears it.
    explicit ScriptedTimer(bool& elapsed) : m_elapsed(elapsed) {}
    bool CheckElapsed() override { return m_elapsed; }

private:
    bool& m_elapsed;
};

class ScriptedTimers final : public IRandomIntervalTimerMaker {
public:
    std::unique_ptr<IRandomIntervalTimer> Make(const FrameClock*, float minimum, float maximum,
                                               bool startPaused) override {
        // The paused flag is stored as 1 or 0 so that it fits beside the two limits; it is element
        // 2 of each entry.
        made.push_back({minimum, maximum, startPaused ? 1.0f : 0.0f});
        return std::make_unique<ScriptedTimer>(elapsed);
    }
    std::vector<std::vector<float>> made;
    bool elapsed = false;
};

// Spawns at each transform it is given.
class RecordingDrops final : public IDropTracker {
public:
    // Holds a reference to the maker's list of transforms and a borrowed entity, so the maker must
    // outlive it.
    explicit RecordingDrops(std::vector<Matrix44>& at, Entity* entity)
        : m_at(at), m_entity(entity) {}
    Entity* SpawnAt(const Matrix44& transform) override {
        m_at.push_back(transform);
        return m_entity;
    }

private:
    std::vector<Matrix44>& m_at;
    Entity* m_entity;
};

// Records what the spawner passes on. The maximum starts at -1, a value that shows Make was not
// called, and the description list is a borrowed pointer, valid only while something else holds
// the list.
class RecordingDropMaker final : public IDropTrackerMaker {
public:
    std::unique_ptr<IDropTracker> Make(RandomSource*, KRPropertyVector* list, KRMessageManager*,
                                       const FrameClock*, int32_t most) override {
        maximum = most;
        descriptions = list;
        return std::make_unique<RecordingDrops>(at, dropped.Get());
    }
    std::vector<Matrix44> at;
    KRIntrusivePointer<Entity> dropped = MakeControllerOwner(900);
    int32_t maximum = -1;
    KRPropertyVector* descriptions = nullptr;
};

// A pure translation, which ends up in row 3 of the matrix; the checks below read positions from
// there.
Matrix44 Moved(float x, float y, float z) {
    Matrix44 m;
    m.Translation(x, y, z);
    return m;
}

// The order of the names matters: spawn points are numbered by it after unknown names are left
// out.
void AddNames(IKRPropertyContainer& description, std::initializer_list<const char*> names) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* name : names) {
        list->AppendValue(5, StringTokenValue::Create(StringToken(name)));
    }
    KRPropertyMap::SetObject(description, kWorldKeySpawnNodeList, list.Get());
}

// With a count of 0 the list is still stored, but empty, which differs from a description without
// the key.
void AddDescriptions(IKRPropertyContainer& description, int count) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (int i = 0; i < count; ++i) {
        KRIntrusivePointer<KRPropertyMap> entity(new KRPropertyMap());
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(entity.Get())));
    }
    KRPropertyMap::SetObject(description, kWorldKeyDescriptions, list.Get());
}

// The owner stands at x = 10 and has two scene nodes, "Spout" one unit up and "Side" two units
// along z, so a spawn position shows both which node was used and whether the owner's place was
// applied. The controller is declared last and is destroyed first, while the bus and the services
// it uses still exist.
class SpawnerTest : public ::testing::Test {
protected:
    SpawnerTest() {
        services.random = &random;
        effects.entities = &world;
        effects.timers = &timers;
        effects.drops = &drops;
        owner = MakeControllerOwner(5);
        owner->SetWorldMatrix(Moved(10.0f, 0.0f, 0.0f), false);
        KRIntrusivePointer<KRPropertyMap> nodes(new KRPropertyMap());
        KRPropertyMap::SetTransform(*nodes, StringToken("Spout"), Moved(0.0f, 1.0f, 0.0f));
        KRPropertyMap::SetTransform(*nodes, StringToken("Side"), Moved(0.0f, 0.0f, 2.0f));
        KRPropertyMap::SetMapValue(*owner, kWorldKeyAdditionalSceneNodes, nodes.Get());
    }
    // The launch, pool and spawn messages are given types that normally mean something else, which
    // shows that the spawner takes them from the description. The two scales differ, 2 for a jump
    // and 3 for a launch, so a test can tell which one was used.
    KRIntrusivePointer<KRPropertyMap> SceneNodeDescription(int32_t maxDrops, int descriptions) {
        auto d = MakeDescription(kControllerSceneNodeSpawner);
        KRPropertyMap::SetFloat(*d, kWorldKeyJumpScale, 2.0f);
        KRPropertyMap::SetFloat(*d, kWorldKeyLaunchScale, 3.0f);
        KRPropertyMap::SetInt(*d, kWorldKeyMaxDrops, maxDrops);
        KRPropertyMap::SetInt(*d, kWorldKeyLaunchMessageType, MsgType::ChangeVelocityParticles);
        KRPropertyMap::SetInt(*d, kWorldKeyAddToPoolMessageType, MsgType::AddDirtAtPoint);
        KRPropertyMap::SetInt(*d, kWorldKeySpawnFromPoolMessageType, MsgType::AddToEntityDirtLevel);
        AddDescriptions(*d, descriptions);
        // "Missing" is not a node of the owner. It sits in the middle so that skipping it moves
        // "Side" from place 2 to place 1.
        AddNames(*d, {"Spout", "Missing", "Side"});
        d->Set(kWorldKeyLaunchOperator,
               KRPropertyValueRef::Make(new OperatorObjectValue(launch.Get())));
        return d;
    }
    // The new controller is made before the old one is destroyed. The returned pointer is borrowed
    // and ends with the next call or reset; it is null if the factory made nothing of this type.
    SceneNodeSpawner* MakeSceneNode(IKRPropertyContainer& description) {
        controller.reset(SceneNodeSpawnerFactory(services, effects)
                             .Create(&messages, EntityHandle(owner.Get(), nullptr), description));
        return dynamic_cast<SceneNodeSpawner*>(controller.get());
    }
    void Launch() {
        KRMessage launchMessage(MsgType::ChangeVelocityParticles);
        messages.Send(&launchMessage);
    }
    // The world must still know the GUID, or the handle would be made for a null entity.
    void Removed(uint32_t guid) {
        EntityHandleMessage removed(MsgType::EntityRemovedFromWorld,
                                    EntityHandle(world.FindEntity(guid), nullptr));
        messages.Send(&removed);
    }

    KRMessageManager messages;
    ScriptedRandom random;
    RecordingEntityWorld world;
    ScriptedTimers timers;
    RecordingDropMaker drops;
    KRIntrusivePointer<LaunchCounter> launch{new LaunchCounter()};
    ControllerServices services;
    EffectControllerServices effects;
    KRIntrusivePointer<Entity> owner;
    std::unique_ptr<KRController> controller;
};

TEST_F(SpawnerTest, SpawnPointsFollowTheListAndSkipUnknownNodes) {
    auto description = SceneNodeDescription(2, 1);
    const std::vector<Matrix44> points = ReadSpawnTransforms(*description, *owner);
    // Three names give two points, with no gap left for the unknown one.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].At(3, 1), 1.0f);
    EXPECT_EQ(points[1].At(3, 2), 2.0f);
}

// "MaxDrops" is data: the largest count loads at once, and the drops keep coming past what
// was made room for at the start.
TEST_F(SpawnerTest, TheLargestMaxDropsReservesLittleAndStillDropsOnAndOn) {
    auto description = SceneNodeDescription(INT32_MAX, 1);
    SceneNodeSpawner* spawner = MakeSceneNode(*description);
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->GetBudget(), static_cast<uint32_t>(INT32_MAX));
    // Reserving room for the full count would ask for about two billion entries, so the room made
    // at the start must have a limit of its own.
    EXPECT_LE(spawner->GetSpawned().capacity(), 1024u);
    for (int i = 0; i < 100; ++i) {
        Launch();
    }
    EXPECT_EQ(world.entities.size(), 100u);
    EXPECT_EQ(spawner->GetSpawned().size(), 100u);
    // The budget goes down by one per drop, whatever was reserved.
    EXPECT_EQ(spawner->GetBudget(), static_cast<uint32_t>(INT32_MAX) - 100u);
}

TEST_F(SpawnerTest, LaunchBudgetIsUsedUpAndGivenBackAsEntitiesLeave) {
    auto description = SceneNodeDescription(2, 2);
    SceneNodeSpawner* spawner = MakeSceneNode(*description);
    ASSERT_NE(spawner, nullptr);
    ASSERT_EQ(timers.made.size(), 1u);
    EXPECT_EQ(timers.made[0][2], 1.0f) << "the timer starts paused";
    Launch();
    Launch();
    Launch();
    // The third launch finds the budget at zero and builds nothing.
    EXPECT_EQ(world.entities.size(), 2u);
    EXPECT_EQ(spawner->GetBudget(), 0u);
    // The operator is applied once per entity built, so the refused launch does not count.
    EXPECT_EQ(launch->applied, 2);
    // At the owner's launch transform (identity here) times its world, with LaunchScale.
    EXPECT_EQ(world.transforms[0].At(3, 0), 10.0f);
    EXPECT_EQ(world.scales[0], 3.0f);

    // GUIDs start at 100, so this is the first entity launched.
    Removed(100);
    EXPECT_EQ(spawner->GetBudget(), 1u);
    // The double's map still holds the entity, so the second message carries a valid handle. The
    // spawner must know by its own list that this one was already given back.
    Removed(100);
    EXPECT_EQ(spawner->GetBudget(), 1u) << "an entity is given back once";
    Launch();
    EXPECT_EQ(world.entities.size(), 3u);

    // A failed build keeps the budget.
    Removed(101);
    // With a budget of 1 the launch does reach the world, which then builds nothing.
    world.fail = true;
    Launch();
    EXPECT_EQ(spawner->GetBudget(), 1u);
}

TEST_F(SpawnerTest, PoolTakesAnyGuidAndRemoveAllSkipsEntitiesAlreadyGone) {
    auto description = SceneNodeDescription(5, 1);
    SceneNodeSpawner* spawner = MakeSceneNode(*description);
    ASSERT_NE(spawner, nullptr);
    BusRecorder removals(messages, {MsgType::RemoveSpawnedEntity});
    Launch();
    Launch();
    // Only 100 came from this spawner. The other three GUIDs are unknown to it but are taken into
    // the pool just the same.
    for (const int32_t guid : {100, 555, 556, 557}) {
        GuidMessage pooled(MsgType::AddDirtAtPoint, guid);
        messages.Send(&pooled);
    }
    EXPECT_EQ(spawner->GetPoolCount(), 4u);
    // Each pooled GUID leads to one request to remove that entity, in the order they came.
    ASSERT_EQ(removals.messages.size(), 4u);
    EXPECT_EQ(dynamic_cast<GuidMessage*>(removals.messages[1].Get())->GetGUID(), 555);
    // Pooling takes an entity off the spawned list, so 100 is gone from it.
    EXPECT_EQ(spawner->GetSpawned(), std::vector<uint32_t>{101});

    Launch();
    // 102 is spawned, then vanishes without a trace.
    world.entities.erase(102);
    // Three launches out of five leave 2; moving 100 into the pool gave nothing back.
    EXPECT_EQ(spawner->GetBudget(), 2u);
    KRMessage removeAll(MsgType::ToolWellRemoveAll);
    messages.Send(&removeAll);
    // The 2 that were left and the 4 in the pool make 6, more than the 5 at the start because
    // three of the pooled GUIDs were not launched here.
    EXPECT_EQ(spawner->GetBudget(), 6u);
    EXPECT_EQ(spawner->GetPoolCount(), 0u);
    // 102 is still on the spawned list but cannot be found in the world, so it is passed over and
    // 101 alone is buried.
    EXPECT_EQ(world.buried, std::vector<uint32_t>{101});
}

TEST_F(SpawnerTest, SpawnFromPoolTurnsThePayloadTransformAndLifts) {
    auto description = SceneNodeDescription(5, 1);
    SceneNodeSpawner* spawner = MakeSceneNode(*description);
    ASSERT_NE(spawner, nullptr);
    GuidMessage pooled(MsgType::AddDirtAtPoint, 9);
    messages.Send(&pooled);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetTransform(*payload, kWorldKeyTransform, Moved(1.0f, 2.0f, 3.0f));
    KRPropertyMapMessage spawn(MsgType::AddToEntityDirtLevel, payload.Get());
    messages.Send(&spawn);
    // The second message finds the pool empty and spawns nothing.
    messages.Send(&spawn);
    ASSERT_EQ(world.transforms.size(), 1u) << "the pool held one";
    const Matrix44& m = world.transforms[0];
    // The rows show a quarter turn about the x axis and a lift of 0.5, from y = 2 to 2.5. The
    // owner's x = 10 is not added, since the payload's transform is already in the world. The
    // comparison is exact, so a rotation leaving a tiny remainder instead of 0 would fail.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 2.5f, 3, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m.At(r, c), expected[r][c]) << r << "," << c;
        }
    }
    // Spawning from the pool uses the jump scale, not the launch scale of 3.
    EXPECT_EQ(world.scales[0], 2.0f);
    EXPECT_EQ(spawner->GetPoolCount(), 0u);
}

TEST_F(SpawnerTest, NothingToSpawnFromOrAtLeavesCountsAlone) {
    // No descriptions: launches make nothing and use up no budget.
    auto bare = SceneNodeDescription(2, 0);
    SceneNodeSpawner* spawner = MakeSceneNode(*bare);
    Launch();
    EXPECT_EQ(spawner->GetBudget(), 2u);
    EXPECT_TRUE(world.entities.empty());

    // No spawn points: the timed update never spawns, launches still do; without an operator
    // none is applied.
    auto pointless = SceneNodeDescription(2, 1);
    pointless->Remove(kWorldKeySpawnNodeList);
    pointless->Remove(kWorldKeyLaunchOperator);
    // Destroys the first spawner, so the messages that follow reach this one alone.
    spawner = MakeSceneNode(*pointless);
    GuidMessage pooled(MsgType::AddDirtAtPoint, 9);
    messages.Send(&pooled);
    // The pool holds an object and the timer has elapsed, so the missing spawn points are the only
    // thing left to stop the update.
    timers.elapsed = true;
    spawner->Update();
    EXPECT_EQ(spawner->GetPoolCount(), 1u);
    // A launch uses the owner's launch transform and does not need the node list.
    Launch();
    EXPECT_EQ(world.entities.size(), 1u);
    EXPECT_EQ(launch->applied, 0);
}

TEST_F(SpawnerTest, TimedUpdateSpawnsPooledObjectsAtARandomNode) {
    auto description = SceneNodeDescription(5, 1);
    SceneNodeSpawner* spawner = MakeSceneNode(*description);
    GuidMessage pooled(MsgType::AddDirtAtPoint, 9);
    messages.Send(&pooled);
    spawner->Update();
    EXPECT_TRUE(world.entities.empty()) << "the timer has not elapsed";
    timers.elapsed = true;
    // Picks point 1, which is "Side" because the unknown name was left out. Its (0, 0, 2) with the
    // owner at x = 10 gives (10, 0, 2).
    random.ints = {1};
    spawner->Update();
    ASSERT_EQ(world.transforms.size(), 1u);
    EXPECT_EQ(world.transforms[0].At(3, 0), 10.0f);
    EXPECT_EQ(world.transforms[0].At(3, 2), 2.0f);
    EXPECT_EQ(world.scales[0], 2.0f);
    // A timed spawn takes one object out of the pool.
    EXPECT_EQ(spawner->GetPoolCount(), 0u);
}

TEST_F(SpawnerTest, RandomObjectSpawnerDropsAtItsNodeAndLaunches) {
    auto description = MakeDescription(kControllerRandomObjectSpawner);
    KRPropertyMap::SetInt(*description, kWorldKeyMaxDrops, 1);
    AddDescriptions(*description, 2);
    AddNames(*description, {"Side"});
    description->Set(kWorldKeyLaunchOperator,
                     KRPropertyValueRef::Make(new OperatorObjectValue(launch.Get())));
    controller.reset(RandomObjectSpawnerFactory(services, effects)
                         .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(timers.made.size(), 1u);
    // The shortest and longest wait, and 1 for a timer that starts paused.
    EXPECT_EQ(timers.made[0], (std::vector<float>{0.2f, 0.5f, 1.0f}));
    EXPECT_EQ(drops.maximum, 1);
    ASSERT_NE(drops.descriptions, nullptr);
    // The tracker gets the whole list of descriptions and the maximum; the choice among them is
    // left to it.
    EXPECT_EQ(drops.descriptions->Count(), 2);
    controller->Update();
    // The timer has not elapsed yet, so the update drops nothing.
    EXPECT_TRUE(drops.at.empty());
    timers.elapsed = true;
    controller->Update();
    ASSERT_EQ(drops.at.size(), 1u);
    EXPECT_EQ(drops.at[0].At(3, 0), 10.0f);
    EXPECT_EQ(drops.at[0].At(3, 2), 2.0f);
    // The operator is applied to the entity the tracker gave back.
    EXPECT_EQ(launch->applied, 1);

    // Without descriptions nothing is dropped.
    description->Remove(kWorldKeyDescriptions);
    drops.at.clear();
    controller.reset(RandomObjectSpawnerFactory(services, effects)
                         .Create(&messages, EntityHandle(owner.Get(), nullptr), *description));
    controller->Update();
    EXPECT_TRUE(drops.at.empty());
}

// A spawn node is in the owner's frame: with the owner scaled, yawed and moved, "Side"
// (0, 0, 2) is turned and scaled with it, for both spawners.
TEST_F(SpawnerTest, SpawnNodesTurnAndScaleWithTheOwner) {
    Matrix44 place;
    // A quarter turn about y with a scale of 2. "Side" at distance 2 along z ends up about 4 from
    // the owner along x, where merely adding the translations would leave it at x = 10.
    place.FromTranslationRotationScale({10, 0, 0}, {0, 1.5707964f, 0}, {2, 2, 2});
    owner->SetWorldMatrix(place, false);
    Vector3 expected;
    // Worked out with the owner's own matrix, so the test does not depend on which way a positive
    // yaw turns.
    place.TransformPoint(expected, Vector3(0, 0, 2));
    ASSERT_GT(std::fabs(expected.x - 10.0f), 1.0f) << "the turn moves the node off the owner's x";
    auto check = [&](const Matrix44& at) {
        EXPECT_NEAR(at.At(3, 0), expected.x, 1e-4f);
        EXPECT_NEAR(at.At(3, 1), expected.y, 1e-4f);
        EXPECT_NEAR(at.At(3, 2), expected.z, 1e-4f);
        // This element is close to zero in an unturned matrix, so it shows that the spawned object
        // takes the owner's rotation and not just the position.
        EXPECT_NEAR(at.At(2, 0), place.At(2, 0), 1e-4f) << "the owner's turn too";
    };

    auto description = SceneNodeDescription(5, 1);
    SceneNodeSpawner* spawner = MakeSceneNode(*description);
    GuidMessage pooled(MsgType::AddDirtAtPoint, 9);
    messages.Send(&pooled);
    timers.elapsed = true;
    // Chooses "Side", the second of the two known nodes.
    random.ints = {1};
    spawner->Update();
    ASSERT_EQ(world.transforms.size(), 1u);
    check(world.transforms[0]);

    // The list below has "Side" alone and the timer is still elapsed, so the first update of this
    // spawner drops there.
    auto dropper = MakeDescription(kControllerRandomObjectSpawner);
    AddDescriptions(*dropper, 1);
    AddNames(*dropper, {"Side"});
    controller.reset(RandomObjectSpawnerFactory(services, effects)
                         .Create(&messages, EntityHandle(owner.Get(), nullptr), *dropper));
    ASSERT_NE(controller, nullptr);
    controller->Update();
    ASSERT_EQ(drops.at.size(), 1u);
    check(drops.at[0]);
}

// A dynamic_cast of null gives null, so each check fails both when the id has no factory and when
// it has one of another type.
TEST(EffectFactoryTableTest, EachTypeGetsItsOwnFactory) {
    ControllerRegistry registry;
    ControllerServices services;
    services.registry = &registry;
    ControllerFactoryRegistry factories(services);
    EXPECT_NE(dynamic_cast<DirtControllerFactory*>(registry.Find(11)), nullptr);
    EXPECT_NE(dynamic_cast<FootstepParticleFactory*>(registry.Find(27)), nullptr);
    EXPECT_NE(dynamic_cast<VelocityEffectFactory*>(registry.Find(28)), nullptr);
    EXPECT_NE(dynamic_cast<InWaterEffectsFactory*>(registry.Find(33)), nullptr);
    EXPECT_NE(dynamic_cast<SceneNodeSpawnerFactory*>(registry.Find(44)), nullptr);
    EXPECT_NE(dynamic_cast<RandomObjectSpawnerFactory*>(registry.Find(48)), nullptr);
    EXPECT_NE(dynamic_cast<WaterWakeEffectFactory*>(registry.Find(54)), nullptr);
}

} // namespace
