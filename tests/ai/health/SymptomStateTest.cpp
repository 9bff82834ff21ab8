/*
 * Pins down the rules by which an animal gets and loses symptoms: the weighted choice, the
 * maximum, the single pending major, the disable count and the healing moment. A state is either
 * built directly and held by a counted pointer, or made by a registry that keeps one per animal.
 * Queued draws replace chance, so each expected list follows from the weights. Results are read
 * back as bone names, messages heard, log lines and data errors.
 */
#include "ai/health/SymptomState.h"
#include "core/math/Vector3.h"
#include "messages/MessageTypeIds.h"
#include "properties/ScalarPropertyValues.h"
#include "tests/ai/health/HealthDoubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lists the current symptoms in the order they were given. Two symptoms on one bone give the same
// text, so tests that need to tell them apart compare records instead.
std::vector<std::string> Bones(const SymptomState& state) {
    std::vector<std::string> out;
    for (const SymptomRecord* record : state.Current()) {
        out.emplace_back(record->boneName.CStr());
    }
    return out;
}

// One row of the table below: the draws are queued before the gives start, and healings is how
// many ForceMagicMoment messages the animal should hear. A row may have fewer draws than gives,
// because a refused give can end before it draws.
struct GiveCase {
    const char* name;
    std::vector<SymptomSpec> catalogue;
    int32_t maxSymptoms;
    std::vector<int32_t> draws;
    int32_t gives;
    std::vector<std::string> expected;
    int32_t healings;
};

TEST(SymptomStateTest, TimedGivingFollowsKindsBonesAndWeights) {
    const std::vector<SymptomSpec> fiveAndMajor = {{"Tail1"}, {"FrontLeftFoot"}, {"Ear"},
                                                   {"Back"},  {"Neck"},          {"Head", true}};
    // A draw d becomes r = d / (32767 / total + 1) in whole numbers, and the first entry whose
    // running weight sum reaches r is taken. With {Zero: 0, Full: 1000} the divisor is 33: draw 0
    // gives r = 0, which Zero's sum of 0 already reaches; draw 33 gives r = 1 and passes on to
    // Full. In the first row the third draw would pick Ear if minors were still allowed, since
    // 5000 / 9 = 555 out of 4000.
    const GiveCase cases[] = {
        // The last free place goes to the major one, which asks for healing at once.
        {"two of either kind, then the major",
         fiveAndMajor,
         3,
         {0, 0, 5000},
         3,
         {"Tail1", "FrontLeftFoot", "Head"},
         1},
        // 32767 / (32767 / 6000 + 1) = 5461 lands past the five minors' 5000.
        {"either kind may draw the major early", fiveAndMajor, 3, {32767}, 1, {"Head"}, 1},
        {"a pending major blocks", {{"Head", true}, {"Tail1"}, {"Ear"}}, 5, {0}, 4, {"Head"}, 1},
        {"full: nothing more", fiveAndMajor, 1, {0}, 3, {"Head"}, 1},
        {"two minors on one bone never together",
         {{"Tail1"}, {"Tail1"}, {"Ear"}},
         10,
         {0, 0, 0},
         3,
         {"Tail1", "Ear"},
         0},
        {"a major may share a minor's bone",
         {{"Head"}, {"Head", true}},
         2,
         {0, 0},
         2,
         {"Head", "Head"},
         1},
        {"weight 0 first is chosen when r is 0",
         {{"Zero", false, 0}, {"Full"}},
         10,
         {0},
         1,
         {"Zero"},
         0},
        {"weight 0 first is passed over when r is 1",
         {{"Zero", false, 0}, {"Full"}},
         10,
         {33},
         1,
         {"Full"},
         0},
        {"weight 0 last is never chosen",
         {{"Full"}, {"Zero", false, 0}},
         10,
         {32767},
         1,
         {"Full"},
         0},
        {"no catalogue, no symptom", {}, 10, {}, 3, {}, 0},
        {"maximum 0 gives none", fiveAndMajor, 0, {}, 2, {}, 0},
    };
    // Each row gets its own animal, messages, draws and registry, so nothing carries over between
    // rows.
    for (const GiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        KRMessageManager messages;
        HealthAnimal animal(7, c.maxSymptoms);
        HealthRecorder heard(&messages, {MsgType::ForceMagicMoment}, {animal.Guid()});
        QueuedDraws draws;
        for (const int32_t draw : c.draws) {
            draws.Queue({draw});
        }
        SymptomRegistry registry;
        SymptomState* state =
            registry.Create(&messages, animal.Handle(), MakeTargets(c.catalogue).Get());
        // A state is made even for an empty catalogue; it just never has anything to give.
        ASSERT_NE(state, nullptr);
        for (int32_t i = 0; i < c.gives; ++i) {
            state->GiveSymptom();
        }
        // Compares order as well as content, so a major given too early fails even when the set is
        // right.
        EXPECT_EQ(Bones(*state), c.expected);
        EXPECT_EQ(static_cast<int32_t>(heard.heard.size()), c.healings);
        for (const std::string& line : heard.heard) {
            EXPECT_EQ(line, "ForceMagicMoment Healing @7");
        }
    }
}

// Runs its step when the animal hears the message.
class HealthHook final : public KRUListener {
public:
    // Subscribes to one message type for one animal. The step is stored before the body
    // subscribes, so it is there by the time a message can arrive. A step that captures locals by
    // reference must not be run after they are gone.
    HealthHook(KRMessageManager* messages, int32_t guid, int32_t type, std::function<void()> step)
        : KRUListener(messages), m_step(std::move(step)) {
        messages->SubscribeTarget(guid, type, this);
    }
    void OnMessage(KRMessage*) override { m_step(); }

private:
    std::function<void()> m_step;
};

// The healing moment starts while the major symptom is given: whatever its start cures or
// clears stays cured, and what it asks for is the symptom being given.
TEST(SymptomStateTest, TheHealingMomentsStartSeesTheMajorItWasAskedFor) {
    // What the start of the healing moment does to the state while GiveSymptom is still running.
    enum class Start { CurePending, ClearAll, AskPending };
    for (const Start start : {Start::CurePending, Start::ClearAll, Start::AskPending}) {
        SCOPED_TRACE(static_cast<int>(start));
        KRMessageManager messages;
        HealthAnimal animal(7, 2);
        QueuedDraws draws{0, 0, 0};
        KRIntrusivePointer<SymptomState> owned(
            new SymptomState(&messages, animal.Handle(), MakeTargets({{"Head", true}}).Get(), 1));
        SymptomState& state = *owned;
        std::vector<std::string> seen;
        HealthHook hook(&messages, animal.Guid(), MsgType::ForceMagicMoment, [&] {
            // Copied before the step changes anything: it shows that the major is already in the
            // list when the message goes out.
            seen = Bones(state);
            if (start == Start::CurePending) {
                state.CurePendingMajor();
            } else if (start == Start::ClearAll) {
                state.ClearAll();
            } else {
                // Needs the pending major to be set before the message is sent. If it were not, a
                // new choice would be made, and the only major is already current, so the result
                // would be null. A failed ASSERT here leaves the hook, not the test.
                ASSERT_NE(state.PendingMajor(), nullptr);
                EXPECT_EQ(state.PendingMajor()->boneName, StringToken("Head"));
            }
        });
        state.GiveSymptom();
        EXPECT_EQ(seen, std::vector<std::string>{"Head"});
        if (start == Start::AskPending) {
            EXPECT_EQ(Bones(state), std::vector<std::string>{"Head"});
            EXPECT_NE(state.GetPendingMajor(), nullptr);
        } else {
            // GiveSymptom must not put the major back once the hook has returned.
            EXPECT_TRUE(state.Current().empty());
            EXPECT_EQ(state.GetPendingMajor(), nullptr);
        }
    }
}

TEST(SymptomStateTest, MajorSelectionIgnoresBonesButNotCurrentSymptoms) {
    KRMessageManager messages;
    HealthAnimal animal(7);
    QueuedDraws draws{0, 0, 0};
    KRIntrusivePointer<SymptomState> owned(new SymptomState(
        &messages, animal.Handle(), MakeTargets({{"Head", true}, {"Head", true}}).Get(), 10));
    SymptomState& state = *owned;
    const SymptomRecord* first = state.PendingMajor();
    ASSERT_NE(first, nullptr);
    // A second request returns the pending major instead of choosing another.
    EXPECT_EQ(state.PendingMajor(), first);
    // The first major is already current, which leaves the second entry on the same bone. For
    // minors the shared bone would have ruled it out.
    const SymptomRecord* second = state.Select(SymptomState::Kind::Major);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->boneName, first->boneName);
}

TEST(SymptomStateTest, DisablingCountsAndLogsNameGivenAndCured) {
    KRMessageManager messages;
    HealthAnimal animal(7, 3);
    HealthLog log;
    QueuedDraws draws{0, 0, 0};
    KRIntrusivePointer<SymptomState> owned(new SymptomState(
        &messages, animal.Handle(), MakeTargets({{"Tail1"}, {"Head", true}}).Get(), 3, &log));
    SymptomState& state = *owned;
    // Two disables and one enable leave a count of 1, so the give that follows is refused and
    // writes no log line.
    state.SetDisabled(true);
    state.SetDisabled(true);
    state.SetDisabled(false);
    state.GiveSymptom();
    EXPECT_TRUE(state.Current().empty());
    state.SetDisabled(false);
    // One enable more than there were disables: the count stays at 0 and the next give works.
    state.SetDisabled(false);
    EXPECT_EQ(state.GetDisableCount(), 0);
    state.GiveSymptom();
    state.CureSymptom(state.Current().front());
    // The log line's figures are the symptoms held after giving and the state's maximum.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"symptom Otter: Tail1 given (1 of 3)",
                                                   "symptom Otter: Tail1 cured"}));
}

TEST(SymptomStateTest, CuresRemoveOneAndHealWhenSymptomFreeOnce) {
    KRMessageManager messages;
    HealthAnimal animal(7);
    HealthRecorder heard(&messages, {MsgType::ForceMagicMoment}, {animal.Guid()});
    QueuedDraws draws{0, 0, 0, 0};
    KRIntrusivePointer<SymptomState> owned(new SymptomState(
        &messages, animal.Handle(), MakeTargets({{"Tail1"}, {"Ear"}, {"Head", true}}).Get(), 10));
    SymptomState& state = *owned;
    EXPECT_EQ(state.GiveMaxMinorSymptoms(), 2);
    // Set after the minors are given, because GiveMaxMinorSymptoms clears this flag.
    state.SetHealWhenSymptomFree();
    // The major is not among the minor choices.
    ASSERT_NE(state.PendingMajor(), nullptr);
    // The queued draw of 0 takes the first minor, Tail1. Head stays, since a minor cure leaves the
    // major alone.
    state.CureMinorSymptom();
    EXPECT_EQ(Bones(state), (std::vector<std::string>{"Ear", "Head"}));
    state.CurePendingMajor();
    EXPECT_EQ(state.GetPendingMajor(), nullptr);
    // Choosing a major through PendingMajor sends no healing message, unlike GiveSymptom, and
    // curing it sends none either while Ear remains.
    EXPECT_TRUE(heard.heard.empty());
    // Ear was the last symptom, so this cure triggers the healing moment and uses up the flag.
    state.CureMinorSymptom();
    EXPECT_TRUE(state.Current().empty());
    EXPECT_EQ(heard.heard, (std::vector<std::string>{"ForceMagicMoment Healing @7"}));
    EXPECT_FALSE(state.HealsWhenSymptomFree());
    // Curing null, or curing a pending major when there is none, does nothing and must not ask for
    // healing a second time.
    state.CureSymptom(nullptr);
    state.CurePendingMajor();
    EXPECT_EQ(heard.heard.size(), 1u);
}

TEST(SymptomStateTest, ClearAllAndMaxMinorsDropThePendingMajorAndTheHealFlag) {
    KRMessageManager messages;
    HealthAnimal animal(7);
    // Six draws cover the two major choices and the four minors between them.
    QueuedDraws draws{0, 0, 0, 0, 0, 0};
    KRIntrusivePointer<SymptomState> owned(new SymptomState(
        &messages, animal.Handle(),
        MakeTargets({{"Tail1"}, {"Ear"}, {"Back"}, {"Neck"}, {"Head", true}}).Get(), 10));
    SymptomState& state = *owned;
    state.PendingMajor();
    state.SetHealWhenSymptomFree();
    // Starts over from an empty list: the pending major and the heal flag from the lines above are
    // gone, and four minors are given.
    EXPECT_EQ(state.GiveMaxMinorSymptoms(), 4);
    EXPECT_EQ(state.GetPendingMajor(), nullptr);
    EXPECT_FALSE(state.HealsWhenSymptomFree());
    // Chooses a major again, so that ClearAll has one to drop along with the four minors.
    state.PendingMajor();
    state.ClearAll();
    EXPECT_TRUE(state.Current().empty());
    EXPECT_EQ(state.GetPendingMajor(), nullptr);
}

TEST(SymptomStateTest, DistancesReadTheBoneAndNearestPrefersThePendingMajor) {
    KRMessageManager messages;
    HealthAnimal animal(7);
    animal.behavior->bones["tail1"] = {0.0f, 0.0f, 0.0f};
    animal.behavior->bones["ear"] = {10.0f, 0.0f, 0.0f};
    // Doubles the default radius of 0.5, so symptoms on this animal reach 1.0 from their bone.
    KRPropertyMap::SetFloat(*animal.properties, StringToken("EntityScale"), 2.0f);
    QueuedDraws draws{0, 0, 0};
    // Bone names are matched as the behaviour component matches them; the double folds none,
    // so the catalogue names the bones as it stores them.
    KRIntrusivePointer<SymptomState> owned(
        new SymptomState(&messages, animal.Handle(),
                         MakeTargets({{"tail1"}, {"ear"}, {"nose"}, {"Head", true}}).Get(), 10));
    SymptomState& state = *owned;
    // The catalogue keeps the order of the list, so 0 is tail1 and 2 is nose, which has no bone on
    // this animal.
    const SymptomRecord& tail = *state.Catalogue()[0];
    const SymptomRecord& nose = *state.Catalogue()[2];
    // The distance is measured to the bone, less the scaled radius, and does not go below 0: from
    // 3 away, 3 - 1 = 2; from 0.9 away, 0. When it cannot be measured it reads 99.
    struct {
        const SymptomRecord* symptom;
        Vector3 point;
        float expected;
    } const cases[] = {
        {&tail, {0.0f, 0.0f, 0.0f}, 0.0f},        // on the bone
        {&tail, {0.9f, 0.0f, 0.0f}, 0.0f},        // inside the scaled radius (1.0)
        {&tail, {3.0f, 0.0f, 0.0f}, 2.0f},        // past it
        {&nose, {0.0f, 0.0f, 0.0f}, 99.0f},       // no such bone
        {&tail, {-1000.005f, 0.0f, 0.0f}, 99.0f}, // the unset point
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.symptom->DistanceFrom(animal.Get(), c.point), c.expected);
    }
    EXPECT_FLOAT_EQ(tail.ScaledRadius(animal.Get()), 1.0f);

    // Without a behaviour component every distance reads 99.
    HealthAnimal bare(8);
    // The tail record comes from the other animal's catalogue. That works because the record takes
    // the animal to measure as an argument.
    bare.properties->Erase(StringToken("BehaviorComponent"));
    EXPECT_FLOAT_EQ(tail.DistanceFrom(bare.Get(), {0.0f, 0.0f, 0.0f}), 99.0f);

    // Only symptoms the animal has are considered. The catalogue alone gives none, even with the
    // point right on tail1's bone.
    EXPECT_EQ(state.NearestSymptom({0.0f, 0.0f, 0.0f}), nullptr);
    state.GiveMaxMinorSymptoms();
    // From x = 9 the ear is 1 away, inside its radius, and reads 0; tail1 reads 9 - 1 = 8 and nose
    // 99.
    EXPECT_EQ(state.NearestSymptom({9.0f, 0.0f, 0.0f})->boneName, StringToken("ear"));
    // Ties keep the earlier symptom: both are out of reach.
    EXPECT_EQ(state.NearestSymptom({-1000.0f, 0.0f, 0.0f})->boneName, StringToken("tail1"));
    const SymptomRecord* major = state.PendingMajor();
    // Head has no bone and reads 99, while ear reads 0, so a pending major is returned without
    // comparing distances.
    EXPECT_EQ(state.NearestSymptom({9.0f, 0.0f, 0.0f}), major);
}

TEST(SymptomStateTest, BadCatalogueValuesFallBackWithDataErrors) {
    HealthReports reports;
    KRMessageManager messages;
    HealthAnimal animal(7);
    // First of four bad values. The others are the weight of -5, the radius of -1 and a list entry
    // that is a plain number.
    KRPropertyMap::SetInt(*animal.properties, StringToken("MaxSymptoms"), -2);
    KRIntrusivePointer<KRPropertyVector> targets = MakeTargets({{"Tail1", false, -5}});
    auto* radius = new KRPropertyMap();
    KRPropertyMap::SetFloat(*radius, StringToken("Radius"), -1.0f);
    targets->AppendValue(16, MakeRefObjectValue(radius));
    targets->AppendValue(0, KRPropertyValueRef::Make(new IntPropertyValue(3)));
    KRPropertyMap::SetObject(*animal.properties, StringToken("TouchTargets"), targets.Get());

    SymptomRegistry registry;
    SymptomState* state = registry.CreateFromAnimal(&messages, animal.Handle());
    ASSERT_NE(state, nullptr);
    // The number was skipped, while the two entries with a bad field were kept.
    ASSERT_EQ(state->Catalogue().size(), 2u);
    // A negative weight becomes 0, whereas a missing one, as in the second entry, becomes 1000
    // without a report.
    EXPECT_EQ(state->Catalogue()[0]->weight, 0);
    EXPECT_FLOAT_EQ(state->Catalogue()[1]->radius, 0.5f);
    EXPECT_EQ(state->Catalogue()[1]->weight, 1000);
    EXPECT_FALSE(state->Catalogue()[1]->requiresMagicMoment);
    // A negative maximum becomes 0, so such an animal gets no symptoms, and does not fall back to
    // the default.
    EXPECT_EQ(state->GetMaxSymptoms(), 0);
    // One report for each of the four bad values; fields that are merely missing add none.
    EXPECT_EQ(reports.lines.size(), 4u);

    // A "TouchTargets" that is no list: no catalogue.
    HealthAnimal other(8);
    KRPropertyMap::SetInt(*other.properties, StringToken("TouchTargets"), 4);
    SymptomState* empty = registry.CreateFromAnimal(&messages, other.Handle());
    ASSERT_NE(empty, nullptr);
    // The animal still gets a state, only with nothing to choose from.
    EXPECT_TRUE(empty->Catalogue().empty());
    EXPECT_EQ(empty->GetMaxSymptoms(), SymptomState::kDefaultMaxSymptoms);
}

TEST(SymptomStateTest, TheRegistryKeepsOneStatePerAnimalAndLetsHoldersKeepTheirs) {
    KRMessageManager messages;
    HealthAnimal first(7);
    HealthAnimal second(8);
    SymptomRegistry registry;
    SymptomState* a = registry.Create(&messages, first.Handle(), MakeTargets({{"Tail1"}}).Get());
    SymptomState* b = registry.Create(&messages, second.Handle(), nullptr);
    EXPECT_EQ(registry.Find(first.Get()), a);
    EXPECT_EQ(registry.Find(second.Get()), b);

    // A second owner beside the registry. The raw record pointer taken below stays valid through
    // it.
    KRIntrusivePointer<SymptomState> held(a);
    const SymptomRecord* record = a->Catalogue()[0].get();
    SymptomState* replaced =
        registry.Create(&messages, first.Handle(), MakeTargets({{"Ear"}}).Get());
    // The new state took the old one's place, so two animals still make two states.
    EXPECT_EQ(registry.Count(), 2);
    EXPECT_EQ(registry.Find(first.Get()), replaced);
    // The old state and its catalogue live on with their last holder.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(record->boneName, StringToken("Tail1"));

    registry.Remove(second.Get());
    EXPECT_EQ(registry.Find(second.Get()), nullptr);
    EXPECT_EQ(registry.Find(first.Get()), replaced);
    // Removing an animal that has no state changes nothing, and the other animal's state stays.
    registry.Remove(second.Get());
    EXPECT_EQ(registry.Count(), 1);
}

} // namespace
