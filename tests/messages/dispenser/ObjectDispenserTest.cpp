/*
 * Runs ObjectDispenser with fakes around it and checks what it drops, where, and in what order the
 * side effects follow. Applying a dispenser to a target map asks the drop engine for a new entity,
 * runs the optional operator on it and then sends a particle effect, "full" after a drop and
 * "empty" when nothing was dropped. The fake engine, the operator and the effect listener write to
 * one log in World, so a single comparison shows their relative order. The fixture owns the
 * manager, the random source and the engine factory, which must outlive the dispensers built from
 * them.
 */
#include "messages/dispenser/ObjectDispenser.h"
#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/IRandomGenerator.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/dispenser/IEntityTrackerList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleObjectValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

const StringToken kMaxDrops("MaxDrops");
const StringToken kDescriptions("Descriptions");
const StringToken kOperator("Operator");
const StringToken kFull("FullParticleSystem");
const StringToken kEmpty("EmptyParticleSystem");
const StringToken kTransform("Transform");
const StringToken kLaunchTransform("LaunchTransform");
// This key and the next serve the fakes: one tells the dropped entities apart in the log, the
// other marks those the operator has seen.
const StringToken kName("Name");
const StringToken kTouched("Touched");

using MapPtr = KRIntrusivePointer<KRPropertyMap>;

// The factory is needed only to create the map, which lives on in the returned pointer.
MapPtr NewMap() {
    PropertyMapFactory factory;
    return MapPtr(factory.CreateWithPropertyMapName(0));
}

Matrix44 Translated(float x, float y, float z) {
    Matrix44 matrix;
    matrix.Translation(x, y, z);
    return matrix;
}

// Compares with a tolerance, because products with rotated matrices carry rounding errors that an
// exact comparison would trip over.
void ExpectMatrixNear(const Matrix44& actual, const Matrix44& expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << "element " << i;
    }
}

// Answers scripted values to RandomInt, then 0.
class ScriptedRandom final : public IRandomGenerator {
public:
    // Notes the requested range before answering, so a test can check what was asked as well as
    // what was done with the answer. Scripted values are returned without a check against the
    // range, so a script must contain valid indexes. With an empty script the lower bound comes
    // back, which makes the engine pick its first description.
    int32_t RandomInt(int32_t a, int32_t b) override {
        ranges.push_back({a, b});
        if (script.empty()) {
            return a;
        }
        const int32_t value = script.front();
        script.pop_front();
        return value;
    }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float /*b*/) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t /*n*/) override { return 0; }

    std::deque<int32_t> script;
    std::vector<std::pair<int32_t, int32_t>> ranges;
};

// What the tests share: the event log that shows the order of operator and effects.
struct World {
    std::vector<std::string> log;
    int32_t enginesMade = 0;
    // A copy of what the factory was last given, for tests to inspect once the dispenser has been
    // built.
    EntityTrackerListArguments lastArguments;
    // Holds its own reference, so the last entity can still be examined after the engine or the
    // dispenser is gone.
    KRIntrusivePointer<IKRPropertyContainer> lastDropped;
};

// The drop engine as the input layer builds it: a random description, refused at the limit,
// the new entity's "Transform" set to the drop transform.
class FakeTrackerList final : public IEntityTrackerList {
public:
    FakeTrackerList(World& world, const EntityTrackerListArguments& arguments)
        : m_world(world), m_arguments(arguments), m_descriptions(arguments.descriptions) {}

    KRIntrusivePointer<IKRPropertyContainer> Drop(const Matrix44& transform) override {
        // Drawn before the limit is checked, so a refused drop uses up a random value too. The
        // upper bound is exclusive: with three descriptions the range is 0 to 3 and the valid
        // indexes are 0, 1 and 2.
        const int32_t index = m_arguments.random->RandomInt(0, m_descriptions->Count());
        // Compares the number of live entities, not of drops ever made. With a limit of 3 the
        // fourth drop is refused, until RemoveAll empties the list.
        if (m_live.size() >= m_arguments.limit) {
            m_world.log.push_back("refused");
            return nullptr;
        }
        KRIntrusivePointer<IKRPropertyContainer> description;
        // The cast is unchecked and relies on the list holding property maps alone, which is what
        // the fixture's Description puts in.
        description.AssignFrom(
            static_cast<MapPropertyValue*>(m_descriptions->HolderAt(index)->GetValue())->Get());
        MapPtr entity = NewMap();
        // Dereferenced without a check, so a description in the list must have a "Name".
        const StringToken name = *description->GetValueOrDefault<StringToken>(kName, nullptr);
        KRPropertyMap::SetStringToken(*entity, kName, name);
        KRPropertyMap::SetTransform(*entity, kTransform, transform);
        m_live.emplace_back(entity.Get());
        m_world.lastDropped.AssignFrom(entity.Get());
        m_world.log.push_back(std::string("dropped ") + name.CStr());
        return KRIntrusivePointer<IKRPropertyContainer>(entity.Get());
    }

    // Emptying the list is what lets drops start again, since Drop compares its size with the
    // limit.
    int32_t RemoveAll() override {
        const auto count = static_cast<int32_t>(m_live.size());
        m_live.clear();
        m_world.log.push_back("removed all");
        return count;
    }

    const std::vector<KRIntrusivePointer<IKRPropertyContainer>>& Live() const { return m_live; }

private:
    World& m_world;
    EntityTrackerListArguments m_arguments;
    // A counted reference, so the list stays alive as long as the engine that draws from it.
    KRIntrusivePointer<KRPropertyVector> m_descriptions;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> m_live;
};

class FakeTrackerFactory final : public IEntityTrackerListFactory {
public:
    explicit FakeTrackerFactory(World& world) : m_world(world) {}

    std::unique_ptr<IEntityTrackerList>
    Create(const EntityTrackerListArguments& arguments) override {
        // Counting the calls lets tests show that an engine is reused between drops, or never
        // built at all.
        ++m_world.enginesMade;
        m_world.lastArguments = arguments;
        return std::make_unique<FakeTrackerList>(m_world, arguments);
    }

private:
    World& m_world;
};

// Logs the particle effects it hears, with their transforms.
class EffectListener final : public KRUListener {
public:
    // Subscribes itself, so the manager must exist before the listener and outlive it.
    EffectListener(KRMessageManager* manager, World& world) : KRUListener(manager), m_world(world) {
        manager->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }

    void OnMessage(KRMessage* message) override {
        // The cast is valid because the constructor subscribes to this one message type and no
        // other.
        auto* effect = static_cast<ParticleTriggerAtTransformEventMessage*>(message);
        m_world.log.push_back("effect " + ToNarrow(effect->GetParticleSystem().CStr()));
        transforms.push_back(effect->GetTransform());
    }

    // One entry per effect, in the order they were heard, so index 1 belongs to the second Apply.
    std::vector<Matrix44> transforms;

private:
    // Keeps the low byte of each UTF-16 unit, which is enough for plain ASCII names such as
    // "full". A null text gives an empty string.
    static std::string ToNarrow(const char16_t* text) {
        std::string narrow;
        for (const char16_t* c = text; c != nullptr && *c != 0; ++c) {
            narrow.push_back(static_cast<char>(*c));
        }
        return narrow;
    }

    World& m_world;
};

// Marks the entity it is applied to, and logs.
class MarkingOperator final : public IPropertyMapOperator {
public:
    explicit MarkingOperator(World& world) : m_world(world) {}
    // The mark is left on whichever container is passed in, so a test can tell whether that was
    // the new entity or the target.
    bool Apply(IKRPropertyContainer& container) override {
        KRPropertyMap::SetBool(container, kTouched, true);
        m_world.log.push_back("operator");
        return true;
    }

private:
    World& m_world;
};

// Collects property errors for as long as it lives. Installing a sink returns the one before it,
// and the destructor puts that back, so captures must end in the reverse order of their creation.
class ErrorCapture final : public IPropertyErrorSink {
public:
    ErrorCapture() : m_previous(SetPropertyErrorSink(this)) {}
    ~ErrorCapture() override { SetPropertyErrorSink(m_previous); }
    // A copy would restore the previous sink a second time, and too early.
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

class ObjectDispenserTest : public ::testing::Test {
protected:
    ObjectDispenserTest() : m_effects(&m_manager, m_world), m_engines(m_world) {
        m_arguments.messageManager = &m_manager;
        m_arguments.random = &m_random;
    }

    // A description with the named entity descriptions and both effects.
    MapPtr Description(const std::vector<const char*>& names) {
        // An empty list of names still stores a "Descriptions" entry, just with no elements. The
        // case without any list is made by removing the key afterwards.
        MapPtr description = NewMap();
        const KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const char* name : names) {
            MapPtr entry = NewMap();
            KRPropertyMap::SetStringToken(*entry, kName, StringToken(name));
            list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(entry.Get()));
        }
        KRPropertyMap::SetObject(*description, kDescriptions, list.Get());
        description->Set(kFull, MakeSharedObjectValue(UnicodeStringToken(u"full")));
        description->Set(kEmpty, MakeSharedObjectValue(UnicodeStringToken(u"empty")));
        return description;
    }

    // Wraps the new dispenser in a counted pointer at once, so leaving the test's scope destroys
    // it. The factory itself is temporary, but m_engines and the objects named in m_arguments
    // belong to the fixture and stay.
    KRIntrusivePointer<ObjectDispenser> Make(IKRPropertyContainer& description) {
        ObjectDispenserFactory factory(&m_engines);
        return KRIntrusivePointer<ObjectDispenser>(
            static_cast<ObjectDispenser*>(factory.CreateObjectDispenser(description, m_arguments)));
    }

    MapPtr Target(const Matrix44& transform) {
        MapPtr target = NewMap();
        KRPropertyMap::SetTransform(*target, kTransform, transform);
        return target;
    }

    // Sent through the manager rather than called on the dispenser, so it has an effect only while
    // something is subscribed to the message.
    void RemoveAll() {
        KRMessage message(MsgType::ToolWellRemoveAll);
        m_manager.Send(&message);
    }

    // The order matters: members are built from top to bottom, and m_effects needs both the world
    // and the manager, m_engines the world. Destruction runs the other way, so the listener goes
    // before the manager it is subscribed to.
    World m_world;
    KRMessageManager m_manager;
    ScriptedRandom m_random;
    EffectListener m_effects;
    FakeTrackerFactory m_engines;
    ObjectDispenserArguments m_arguments;
};

TEST_F(ObjectDispenserTest, DropsUpToMaxDropsAndStartsAgainAfterRemoveAll) {
    const MapPtr description = Description({"Ball"});
    // Three drops succeed, the fourth Apply is refused and plays "empty". After the removal the
    // fifth Apply succeeds again.
    KRPropertyMap::SetUnsignedIntValue(*description, kMaxDrops, 3);
    const auto dispenser = Make(*description);
    ASSERT_TRUE(dispenser);
    EXPECT_EQ(dispenser->TypeCode(), KRPropertyType::ObjectDispenser);
    // The dispenser keeps the very map it was given, not a copy of it.
    EXPECT_EQ(dispenser->GetDescription(), description.Get());
    EXPECT_EQ(m_world.lastArguments.limit, 3u);

    const MapPtr target = Target(Translated(1, 2, 3));
    for (int i = 0; i < 4; ++i) {
        dispenser->Apply(*target);
    }
    RemoveAll();
    dispenser->Apply(*target);
    EXPECT_EQ(m_world.log, (std::vector<std::string>{"dropped Ball", "effect full", "dropped Ball",
                                                     "effect full", "dropped Ball", "effect full",
                                                     "refused", "effect empty", "removed all",
                                                     "dropped Ball", "effect full"}));
}

TEST_F(ObjectDispenserTest, WithoutMaxDropsThereIsNoLimit) {
    const MapPtr description = Description({"Ball"});
    const auto dispenser = Make(*description);
    // A missing "MaxDrops" becomes the largest unsigned 32-bit value, which the engine's size
    // check will not reach in practice.
    EXPECT_EQ(dispenser->GetMaxDrops(), 0xFFFFFFFFu);
    EXPECT_EQ(m_world.lastArguments.limit, 0xFFFFFFFFu);
    const MapPtr target = Target(Translated(0, 0, 0));
    for (int i = 0; i < 20; ++i) {
        dispenser->Apply(*target);
    }
    EXPECT_EQ(std::count(m_world.log.begin(), m_world.log.end(), "dropped Ball"), 20);
}

TEST_F(ObjectDispenserTest, PicksTheDescriptionTheRandomSourceNames) {
    const MapPtr description = Description({"Ball", "Hoop", "Bone"});
    const auto dispenser = Make(*description);
    // Set after the dispenser is built. Index 2 picks "Bone" and index 0 picks "Ball".
    m_random.script = {2, 0};
    const MapPtr target = Target(Translated(0, 0, 0));

    dispenser->Apply(*target);
    dispenser->Apply(*target);
    // Exactly two draws for two drops, so building the dispenser uses no random values.
    EXPECT_EQ(m_random.ranges, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {0, 3}}));
    EXPECT_EQ(m_world.log, (std::vector<std::string>{"dropped Bone", "effect full", "dropped Ball",
                                                     "effect full"}));
    // The engine is made once with the dispenser and then kept, which is how its count of live
    // entities carries over from one Apply to the next.
    EXPECT_EQ(m_world.enginesMade, 1);
}

TEST_F(ObjectDispenserTest, PlacesTheDropAtTheTranslationOrTheCarriedLaunchOffset) {
    const MapPtr description = Description({"Ball"});
    // The handle takes over the new operator, so the description keeps it alive.
    description->Set(kOperator, OperatorObjectValue::MakeHandle(new MarkingOperator(m_world)));
    const auto dispenser = Make(*description);

    Matrix44 transform;
    // The rotation has to be something other than identity, or the two placements below could not
    // be told apart by more than the offset.
    transform.RotationYawPitchRoll(0.5f, 0.25f, 0.0f);
    transform.At(3, 0) = 10;
    transform.At(3, 1) = 20;
    transform.At(3, 2) = 30;

    // Without a launch offset: the translation alone, no rotation.
    const MapPtr plain = Target(transform);
    dispenser->Apply(*plain);
    ASSERT_EQ(m_effects.transforms.size(), 1u);
    // The drop and its effect get the same transform: row 3 of the target's matrix, here 10, 20,
    // 30, with the rotation left out.
    ExpectMatrixNear(m_effects.transforms[0], Translated(10, 20, 30));
    ExpectMatrixNear(*m_world.lastDropped->GetValueOrDefault<Matrix44>(kTransform, nullptr),
                     Translated(10, 20, 30));

    // With one: the offset first, then the transform's rotation and translation.
    const MapPtr launched = Target(transform);
    // One unit along y. Multiplying in the other order would simply add it to the translation and
    // give 10, 21, 30, so the comparison below also pins down the order.
    const Matrix44 offset = Translated(0, 1, 0);
    KRPropertyMap::SetTransform(*launched, kLaunchTransform, offset);
    dispenser->Apply(*launched);
    ASSERT_EQ(m_effects.transforms.size(), 2u);
    ExpectMatrixNear(m_effects.transforms[1], offset * transform);
    ExpectMatrixNear(*m_world.lastDropped->GetValueOrDefault<Matrix44>(kTransform, nullptr),
                     offset * transform);
    // The offset has no x part, so x could differ from 10 only because the target's rotation
    // turned the offset.
    EXPECT_NE(m_effects.transforms[1].At(3, 0), 10.0f);
}

TEST_F(ObjectDispenserTest, AppliesTheOperatorToTheNewEntityBeforeTheFullEffect) {
    const MapPtr description = Description({"Ball"});
    KRIntrusivePointer<MarkingOperator> op(new MarkingOperator(m_world));
    description->Set(kOperator, OperatorObjectValue::MakeHandle(op.Get()));
    {
        const auto dispenser = Make(*description);
        // The three references are the local pointer, the description's handle and the dispenser;
        // the last one is gone after the block, which leaves 2.
        EXPECT_EQ(op->GetRefCount(), 3);
        const MapPtr target = Target(Translated(4, 5, 6));
        // This drop succeeds, so the operator does run, but on the new entity; the target map it
        // was launched from stays unmarked.
        dispenser->Apply(*target);
        // Not applied when nothing drops.
        EXPECT_FALSE(target->Find(kTouched)->HasValue());
    }
    EXPECT_EQ(op->GetRefCount(), 2);
    ASSERT_TRUE(m_world.lastDropped);
    // The entity is still readable here, after the dispenser is gone, because World holds a
    // reference to it.
    EXPECT_TRUE(*m_world.lastDropped->GetValueOrDefault<bool>(kTouched, nullptr));
    EXPECT_EQ(m_world.log, (std::vector<std::string>{"dropped Ball", "operator", "effect full"}));
}

TEST_F(ObjectDispenserTest, NothingToDropGivesTheEmptyEffectAndAReport) {
    struct Case {
        const char* what;
        bool keepList;
    };
    for (const Case& c : {Case{"empty list", true}, Case{"no list", false}}) {
        // Both cases run in one fixture, so the log of the first must not leak into the second.
        m_world.log.clear();
        const MapPtr description = Description({});
        if (!c.keepList) {
            description->Remove(kDescriptions);
        }
        // Installed before the dispenser is built, because the missing descriptions are reported
        // during construction and not at the first Apply.
        ErrorCapture errors;
        const auto dispenser = Make(*description);
        ASSERT_TRUE(dispenser) << c.what;
        // A dispenser is still created without an engine. It then answers each Apply with the
        // empty effect.
        EXPECT_FALSE(dispenser->HasDropEngine()) << c.what;
        ASSERT_EQ(errors.texts.size(), 1u) << c.what;
        EXPECT_NE(errors.texts[0].find("Descriptions"), std::string::npos) << c.what;
        const MapPtr target = Target(Translated(0, 0, 0));
        dispenser->Apply(*target);
        dispenser->Apply(*target);
        EXPECT_EQ(m_world.log, (std::vector<std::string>{"effect empty", "effect empty"}))
            << c.what;
    }
    // Never reset between the two cases, so 0 covers both of them.
    EXPECT_EQ(m_world.enginesMade, 0);
}

TEST_F(ObjectDispenserTest, AbsentEffectsAndAbsentTransformPlayNothing) {
    const MapPtr description = Description({"Ball"});
    description->Remove(kFull);
    description->Remove(kEmpty);
    // With a limit of 1 the two calls below take both paths, a drop and a refusal, and neither may
    // send an effect.
    KRPropertyMap::SetUnsignedIntValue(*description, kMaxDrops, 1);
    const auto dispenser = Make(*description);
    const MapPtr target = Target(Translated(0, 0, 0));
    dispenser->Apply(*target);
    dispenser->Apply(*target);
    EXPECT_EQ(m_world.log, (std::vector<std::string>{"dropped Ball", "refused"}));

    // "Transform" is required: without it nothing happens, and the lookup reports.
    m_world.log.clear();
    // Created only now, so the single report expected below comes from the missing "Transform" and
    // not from the removed effects.
    ErrorCapture errors;
    const MapPtr nowhere = NewMap();
    dispenser->Apply(*nowhere);
    // Not even "refused" or an effect is logged, so the dispenser gives up before it asks the
    // engine.
    EXPECT_TRUE(m_world.log.empty());
    EXPECT_EQ(errors.texts.size(), 1u);
}

TEST_F(ObjectDispenserTest, PassesItsArgumentsToTheEngineAndStopsListeningWhenDestroyed) {
    // Only the addresses of these two matter; they are handed through to the engine and compared
    // there.
    int first = 0;
    int second = 0;
    m_arguments.firstCreatorArgument = &first;
    m_arguments.secondCreatorArgument = &second;
    const MapPtr description = Description({"Ball", "Hoop"});
    {
        const auto dispenser = Make(*description);
        EXPECT_EQ(m_world.lastArguments.messageManager, &m_manager);
        EXPECT_EQ(m_world.lastArguments.random, &m_random);
        EXPECT_EQ(m_world.lastArguments.firstCreatorArgument, &first);
        EXPECT_EQ(m_world.lastArguments.secondCreatorArgument, &second);
        ASSERT_NE(m_world.lastArguments.descriptions, nullptr);
        EXPECT_EQ(m_world.lastArguments.descriptions->Count(), 2);
        // One reference is the test's own and one the dispenser's. The count of 1 after the block
        // shows that the dispenser released it.
        EXPECT_EQ(description->GetRefCount(), 2);
    }
    EXPECT_EQ(description->GetRefCount(), 1);
    // Nobody hears "ToolWellRemoveAll" any more.
    RemoveAll();
    // The engine logs "removed all" whenever it is asked to clear, so an empty log shows that the
    // message no longer reached it.
    EXPECT_TRUE(m_world.log.empty());
}

} // namespace
