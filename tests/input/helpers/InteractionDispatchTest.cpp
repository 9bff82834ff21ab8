/*
 * Checks which interaction responses run when an entity is touched, on which map, and how often.
 * An entity map holds a list of responses by interaction type, and each response holds an operator
 * under a mode key; a dispatch looks up both, and an operator that records its runs shows the
 * outcome. Evaluate adds the touched surface, whose response map comes from a shared table.
 * Further on, an InteractionActionRunner asks its conditions each update and dispatches the types
 * of those that fire to its target. The last test covers the message that announces a mode.
 */
#include "input/helpers/InteractableTest.h"

#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/SurfaceTypeTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const StringToken kGeneral("general");
const StringToken kPoke("Poke");

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// Counts its runs, keeps the maps it ran on and runs an optional follow-up.
class RecordingOperator final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& map) override {
        ++runs;
        // Only the address is kept, to compare it later. The map may be gone once the dispatch has
        // ended, so the tests do not read through it, and the GUID is copied out below while the
        // map is alive.
        targets.push_back(&map);
        const uint32_t* guid = map.GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr);
        // A map without a GUID is noted as 0, so guids has one entry for each run and stays in
        // step with targets.
        guids.push_back(guid != nullptr ? *guid : 0);
        // The follow-up runs inside Apply, while the dispatch that called it is still under way.
        // That is how the tests below nest one dispatch in another.
        if (then) {
            then();
        }
        return true;
    }
    int runs = 0;
    std::vector<IKRPropertyContainer*> targets;
    std::vector<uint32_t> guids;
    std::function<void()> then;
};

// An entity map with one response of the type whose operator sits under the key.
KRIntrusivePointer<KRPropertyMap> Responding(const char* type, const StringToken& key,
                                             IPropertyMapOperator* op) {
    // For "Poke", "general" and an operator, the result is an entity whose "Interactable" entry
    // lists one response, "Poke", which is a map with the operator under "general". The tests keep
    // their own pointer to the operator to read its counts.
    KRIntrusivePointer<KRPropertyMap> response = NewMap();
    response->Set(key, OperatorObjectValue::MakeHandle(op));
    KRIntrusivePointer<InteractionResponseList> list(new InteractionResponseList());
    list->Add(StringToken(type), response.Get());
    KRIntrusivePointer<KRPropertyMap> entity = NewMap();
    entity->Set(StringToken("Interactable"), MakeInteractableValue(list.Get()));
    return entity;
}

class CountingErrors final : public IPropertyErrorSink {
public:
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

} // namespace

TEST(InteractionDispatchTest, RunsOnlyTheResponseOfTheTypeWithAnOperatorForTheMode) {
    struct Case {
        const char* name;
        const char* responseType;
        const char* operatorKey;
        bool disabled;
        bool ran;
    };
    // The second and third rows each change one of the two lookup keys, so each alone is shown to
    // stop the dispatch.
    const Case cases[] = {
        {"type and mode present", "Poke", "general", false, true},
        {"another type", "Pet", "general", false, false},
        {"another mode", "Poke", "OnCursor", false, false},
        // Disabling concerns the filter, not the dispatch the world's touch asks for.
        {"disabled entity still dispatched", "Poke", "general", true, true},
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<RecordingOperator> op(new RecordingOperator());
        auto entity = Responding(c.responseType, StringToken(c.operatorKey), op.Get());
        KRPropertyMap::SetBool(*entity, StringToken("InteractionDisabled"), c.disabled);
        InteractableTest test(kGeneral, 0, nullptr);
        auto parameters = NewMap();
        EXPECT_EQ(test.Dispatch(*entity, kPoke, *parameters), c.ran) << c.name;
        EXPECT_EQ(op->runs, c.ran ? 1 : 0) << c.name;

        // The filter is built with the row's own operator key and knows nothing of the interaction
        // type. The "Pet" row therefore passes it although "Poke" finds nothing to run, and only
        // the disabled entity fails.
        HasInteractionTest filter(StringToken(c.operatorKey));
        EXPECT_EQ(filter.Evaluate(*entity), !c.disabled) << c.name;
    }
}

TEST(InteractionDispatchTest, TheSurfaceTypeOfTheTouchReachesThatSurfaceWithTheEntitysGuid) {
    KRIntrusivePointer<RecordingOperator> surfaceOp(new RecordingOperator());
    KRIntrusivePointer<RecordingOperator> entityOp(new RecordingOperator());
    SurfaceTypeTable surfaces;
    auto all = NewMap();
    // The key has to be the table's own name for surface type 3, because that is how the table
    // finds the map of each type. The response has the same shape as an entity's, so one dispatch
    // serves both.
    all->Set(surfaces.GetName(3),
             MakeRefObjectValue(Responding("Poke", kGeneral, surfaceOp.Get()).Get()));
    NullSurfaceSoundReceiver receiver;
    surfaces.SetSurfaceProperties(all.Get(), receiver);
    InteractableTest test(kGeneral, 2, &surfaces);
    // An entity with no responses, so that in its rows only the surface can answer.
    auto plain = NewMap();
    auto responding = Responding("Poke", kGeneral, entityOp.Get());

    struct Case {
        const char* name;
        IKRPropertyContainer* entity;
        int32_t surfaceType;
        bool ran;
        int surfaceRuns;
    };
    // The rows share both operators, so surfaceRuns is a running total and the order of the rows
    // matters: 0, 0, 1, 2, 2. The last row stays at 2 because type 0 reaches no surface. The
    // result is true when either the entity or the surface has answered.
    const Case cases[] = {
        {"no surface type", plain.Get(), 0, false, 0},
        {"a surface without a map", plain.Get(), 5, false, 0},
        {"a surface with a response", plain.Get(), 3, true, 1},
        {"entity and surface", responding.Get(), 3, true, 2},
        {"entity alone", responding.Get(), 0, true, 2},
    };
    for (const Case& c : cases) {
        // Fresh parameters for each row, so that nothing an earlier touch wrote is carried into
        // the next.
        auto parameters = NewMap();
        KRPropertyMap::SetSurfaceType(*parameters, StringToken("SurfaceType"), c.surfaceType);
        EXPECT_EQ(test.Evaluate(*c.entity, 77, kPoke, *parameters), c.ran) << c.name;
        EXPECT_EQ(surfaceOp->runs, c.surfaceRuns) << c.name;
    }
    // Only the last two rows use the responding entity, and it runs once in each, with or without
    // a surface.
    EXPECT_EQ(entityOp->runs, 2);
    ASSERT_EQ(surfaceOp->guids.size(), 2u);
    // The surface has no GUID of its own; 77 is the one handed to Evaluate for the touched entity.
    EXPECT_EQ(surfaceOp->guids[0], 77u);
    // The surface's own map is shared by every touch: it never takes the touch's entries.
    IKRPropertyContainer* shared = surfaces.GetSurfaceProperties(3).Get();
    // The operator ran on another container than the table's map, so what it writes there does not
    // stay with the surface.
    EXPECT_NE(surfaceOp->targets[0], shared);
    EXPECT_EQ(shared->GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr), nullptr);
    EXPECT_EQ(shared->GetValueOrDefault<int32_t>(StringToken("PlayerID"), nullptr), nullptr);
}

TEST(InteractionDispatchTest, ADispatchWithinAnInteractionKeepsBothListsIntact) {
    InteractableTest test(kGeneral, 0, nullptr);
    KRIntrusivePointer<RecordingOperator> inner(new RecordingOperator());
    KRIntrusivePointer<RecordingOperator> outer(new RecordingOperator());
    auto innerEntity = Responding("Poke", kGeneral, inner.Get());
    auto outerEntity = Responding("Poke", kGeneral, outer.Get());
    auto parameters = NewMap();
    // The outer operator starts two dispatches while its own is still running. The second shows
    // that the first one's return left the lists usable, for the inner entity as well as for the
    // outer one.
    outer->then = [&] {
        EXPECT_TRUE(test.Dispatch(*innerEntity, kPoke, *parameters));
        EXPECT_TRUE(test.Dispatch(*innerEntity, kPoke, *parameters));
    };
    EXPECT_TRUE(test.Dispatch(*outerEntity, kPoke, *parameters));
    EXPECT_EQ(outer->runs, 1);
    EXPECT_EQ(inner->runs, 2);
    // The member list is free again: a later dispatch runs as the outermost.
    outer->then = nullptr;
    EXPECT_TRUE(test.Dispatch(*outerEntity, kPoke, *parameters));
    EXPECT_EQ(outer->runs, 2);
}

TEST(InteractionDispatchTest, AnInteractionThatTouchesItselfEndsWithOneErrorLine) {
    CountingErrors errors;
    // The sink is shared by the whole program. The previous one is put back before the checks, so
    // no later report can reach the local errors object after the test has ended.
    IPropertyErrorSink* previous = SetPropertyErrorSink(&errors);
    InteractableTest test(kGeneral, 0, nullptr);
    KRIntrusivePointer<RecordingOperator> op(new RecordingOperator());
    auto entity = Responding("Poke", kGeneral, op.Get());
    auto parameters = NewMap();
    // Nothing in the operator ends this recursion; only the nesting limit in Dispatch does. The
    // result is ignored here, since the innermost call is the one that gets refused.
    op->then = [&] { test.Dispatch(*entity, kPoke, *parameters); };
    EXPECT_TRUE(test.Dispatch(*entity, kPoke, *parameters));
    SetPropertyErrorSink(previous);
    // Each permitted level runs the operator once. The dispatch beyond the limit runs nothing and
    // reports a single line, while the outermost one still returns true.
    EXPECT_EQ(op->runs, InteractableTest::kMaxNesting);
    EXPECT_EQ(errors.lines.size(), 1u);
}

namespace {

// A condition whose answer the test sets. It logs before it answers, so a question shows in the
// log even when the answer is no.
class ScriptedCondition final : public IInteractionCondition {
public:
    explicit ScriptedCondition(std::vector<std::string>& log, const char* name)
        : m_log(log), m_name(name) {}
    void Arm() override { m_log.push_back(std::string("arm ") + m_name); }
    bool Fires(IKRPropertyContainer&) override {
        m_log.push_back(std::string("ask ") + m_name);
        return fires;
    }
    bool fires = true;

private:
    std::vector<std::string>& m_log;
    const char* m_name;
};

class TwoActions final : public IInteractionActionBuilder {
public:
    TwoActions(ScriptedCondition* first, ScriptedCondition* second)
        : m_first(first), m_second(second) {}
    // The runner calls back into the builder to be filled. The order of these calls is the order
    // in which the pairs are armed, asked and fired.
    void Build(InteractionActionRunner& runner) override {
        runner.AddAction(m_first, StringToken("Poke"));
        runner.AddAction(m_second, StringToken("Pet"));
    }

private:
    ScriptedCondition* m_first;
    ScriptedCondition* m_second;
};

} // namespace

TEST(InteractionDispatchTest, TheRunnerFiresItsPairsInOrderOnlyForALiveTarget) {
    std::vector<std::string> log;
    KRIntrusivePointer<ScriptedCondition> poke(new ScriptedCondition(log, "poke"));
    KRIntrusivePointer<ScriptedCondition> pet(new ScriptedCondition(log, "pet"));
    TwoActions builder(poke.Get(), pet.Get());
    KRIntrusivePointer<InteractionActionRunner> runner(
        new InteractionActionRunner(builder, kGeneral, 0, nullptr));
    runner->Activate();
    // Activate arms each condition once, in the order added, and asks none of them yet.
    EXPECT_EQ(log, (std::vector<std::string>{"arm poke", "arm pet"}));

    KRMessageManager bus;
    RecordingBuilder world(&bus);
    KRIntrusivePointer<RecordingOperator> pokeOp(new RecordingOperator());
    KRIntrusivePointer<RecordingOperator> petOp(new RecordingOperator());
    auto description = NewMap();
    EntityCollection built(&bus);
    EntityHandle target;
    // Build fills the handle. The runner is given this handle and not the plain pointer, which is
    // what lets it notice later that the entity is gone.
    world.Build(target, *description, StringToken(), built, 0);
    Entity* entity = target.Get();
    ASSERT_NE(entity, nullptr);
    // The built entity answers "Poke" and "Pet".
    KRIntrusivePointer<InteractionResponseList> responses(new InteractionResponseList());
    KRIntrusivePointer<KRPropertyMap> pokes = NewMap();
    pokes->Set(kGeneral, OperatorObjectValue::MakeHandle(pokeOp.Get()));
    responses->Add(kPoke, pokes.Get());
    KRIntrusivePointer<KRPropertyMap> pets = NewMap();
    pets->Set(kGeneral, OperatorObjectValue::MakeHandle(petOp.Get()));
    responses->Add(StringToken("Pet"), pets.Get());
    entity->Set(StringToken("Interactable"), MakeInteractableValue(responses.Get()));

    // What the hit lacks takes its default.
    auto hit = NewMap();
    // The hit names only its surface type, so every other parameter read below shows a default.
    KRPropertyMap::SetSurfaceType(*hit, StringToken("SurfaceType"), 4);
    runner->SetTarget(target, *hit);
    // Starts at a value that neither check expects. It then holds 4 when SoundSurfaceType is read,
    // so the 0 found there was really written by the lookup.
    int32_t value = -1;
    ASSERT_TRUE(KRPropertyMap::GetInt(runner->GetParameters(), StringToken("SurfaceType"), value));
    EXPECT_EQ(value, 4);
    ASSERT_TRUE(
        KRPropertyMap::GetInt(runner->GetParameters(), StringToken("SoundSurfaceType"), value));
    EXPECT_EQ(value, 0);
    const Matrix44* click =
        runner->GetParameters().GetValueOrDefault<Matrix44>(StringToken("ClickTransform"), nullptr);
    ASSERT_NE(click, nullptr);
    // Without a click in the hit the transform has the values of an identity matrix at the two
    // places checked: 1 at the start of the diagonal and 0 at index 12.
    EXPECT_EQ(click->m[0], 1.0f);
    EXPECT_EQ(click->m[12], 0.0f);

    // Drops the two "arm" lines. The log after the update then holds only questions, which also
    // shows that setting a target and updating do not arm the conditions again.
    log.clear();
    pet->fires = false;
    runner->Update();
    // Both conditions are asked, but only "poke" fires, so a refusal skips its own dispatch and
    // nothing else.
    EXPECT_EQ(log, (std::vector<std::string>{"ask poke", "ask pet"}));
    EXPECT_EQ(pokeOp->runs, 1);
    EXPECT_EQ(petOp->runs, 0);

    // From here on the plain entity pointer must not be used. The runner finds its target gone
    // through the handle, so the next update dispatches nothing, although "poke" would still fire.
    world.DeleteEntity(entity);
    runner->Update();
    EXPECT_EQ(pokeOp->runs, 1);
}

TEST(InteractionDispatchTest, TheModeMessageCarriesThePlayerAndTheMode) {
    KRMessageManager bus;
    struct Listener final : KRUListener {
        explicit Listener(KRMessageManager* messages) : KRUListener(messages) {
            messages->Subscribe(MsgType::SetInteractionMode, this);
        }
        void OnMessage(KRMessage* message) override {
            const KRPropertyMap* map = dynamic_cast<KRPropertyMapMessage*>(message)->GetPayload();
            const StringToken* mode =
                map->GetValueOrDefault<StringToken>(StringToken("InteractionMode"), nullptr);
            const int32_t* player =
                map->GetValueOrDefault<int32_t>(StringToken("PlayerID"), nullptr);
            heard.push_back(std::string(mode != nullptr ? mode->CStr() : "?") + " " +
                            std::to_string(player != nullptr ? *player : -9));
        }
        std::vector<std::string> heard;
    } listener(&bus);
    PlayerMessageSender sender(&bus, 0);
    sender.SendInteractionMode(StringToken("OnCursor"));
    sender.SendInteractionMode(StringToken("general"));
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"OnCursor 0", "general 0"}));
    // The listener is taken off while both objects are alive; the bus was declared first and is
    // therefore destroyed after it.
    bus.Unsubscribe(MsgType::SetInteractionMode, &listener);
}
