/*
 * Checks what an animal gets for eating, petting, sleeping and playing: hearts, trust, changed
 * needs, particles, sounds and reactions. A fixture test usually tunes the family, calls Build,
 * puts an object into the perception records and sends a message to guid 77. Results are read from
 * two sides: the variable table for trust, energy and needs, and the recorder's texts for what was
 * sent, where the order counts too. The last test stands apart and loads the particle files
 * themselves.
 */
#include "ai/needs/AnimalNeeds.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "tests/ai/needs/NeedsDoubles.h"
#include "tests/resources/database/DatabaseTestSupport.h"
#include "world/SurfaceTypeTable.h"
#include "world/setting/EntityGroupReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each path serves twice, as a member of a group and as an object's "DescriptionName". The two
// have to agree for the object to be found in its group.
const char16_t* const kRewardsBerry = u"Objects/Sample/Data/SampleBerry.dsc";
const char16_t* const kRewardsBall = u"Objects/Sample/Data/SampleBall.dsc";

// Tells which performance started.
class PerformanceLog final : public IPerformanceNotifier {
public:
    // A stop changes last but not starts, so the two fields need not speak of the same call.
    void NotifyPerformance(bool start, const PerceptionInfo& info) override {
        starts += start ? 1 : 0;
        last = info.type;
    }
    int32_t starts = 0;
    int32_t last = -1;
};

// An animal with needs, a recorder of everything the rewards send, and a group mapper whose
// "Treats" group holds the berry and "Toys" the ball.
class RewardsTest : public ::testing::Test {
protected:
    // The recorder subscribes through the address of messages while it is being built, so messages
    // has to be declared before heard.
    RewardsTest()
        : animal(77), heard(&messages,
                            {MsgType::ParticleTriggerAtTransformEvent, MsgType::EarnedHearts,
                             MsgType::PlaySoundFromEntity, MsgType::FavoriteDiscovered,
                             MsgType::TriggerReaction, MsgType::AttachmentCleanup},
                            77),
          groups(nullptr, std::make_unique<EntityGroupReader>()) {
        FillNeedsTuning(*animal.family);
        clock.Step(0.1f);
        // The services only point at the fixture's members. A test that wants another notifier
        // changes the pointer before Build.
        services.messages = &messages;
        services.clock = &clock;
        services.groups = &groups;
        services.performance = &performance;
        // Builds the form the group mapper reads: a list with one map per group, each holding the
        // group's id and a list of description names.
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        AddGroup(*list, "Treats", kRewardsBerry);
        AddGroup(*list, "Toys", kRewardsBall);
        KRIntrusivePointer<KRPropertyMap> configuration(new KRPropertyMap());
        KRPropertyMap::SetObject(*configuration, StringToken("EntityGroupIDToDescMap"), list.Get());
        groups.Read(*configuration);
        // Only the height shows in the texts: "y=2.0" for the heart particles, and "y=3.0" for the
        // favourite one, which sits one unit higher.
        animal.behavior->head.Translation(1.0f, 2.0f, 3.0f);
    }
    static void AddGroup(KRPropertyVector& list, const char* group, const char16_t* name) {
        KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*entry, StringToken("EntityGroupID"), StringToken(group));
        KRIntrusivePointer<KRPropertyVector> names(new KRPropertyVector());
        names->AppendValue(6, UnicodeStringValue::Create(KRUnicodeString(name)));
        KRPropertyMap::SetObject(*entry, StringToken("EntityDescriptionNameList"), names.Get());
        list.AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
    }
    // The animal's favourites: one map per group named (a null name leaves the key out).
    void Favourites(std::vector<const char*> groupsNamed) {
        // Kept in the fixture so that a test can read back the marks the rewards leave in these
        // very maps.
        favourites = KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector());
        for (const char* group : groupsNamed) {
            KRIntrusivePointer<KRPropertyMap> favourite(new KRPropertyMap());
            if (group != nullptr) {
                KRPropertyMap::SetStringTokenByValue(*favourite, StringToken("FavoriteObject"),
                                                     StringToken(group));
            }
            favourites->AppendValue(
                16, KRPropertyValueRef::Make(new MapPropertyValue(favourite.Get())));
        }
        // Goes into the properties from which the entity is made, so tests call this before Build,
        // where Handle first asks for the entity.
        KRPropertyMap::SetObject(*animal.properties, StringToken("FavoritesList"),
                                 favourites.Get());
    }
    void Build() {
        needs = AnimalNeeds::Create(services, animal.Handle(), animal.table.Get());
        ASSERT_NE(needs, nullptr);
        // Drops anything sent during creation, so an expected list begins with the test's own
        // first message.
        heard.Clear();
    }
    void Perceive(int32_t type, Entity* object) {
        PerceptionInfo record;
        record.type = type;
        record.entity = EntityHandle(object, nullptr);
        // Replaces the whole record, objectParameters included, so a sleep point's quality has to
        // be set after this call.
        animal.perception->records[type] = record;
    }
    void Send(int32_t type) {
        KRMessage message(type);
        messages.SendToTarget(77, &message);
    }
    void Tune(const char* key, float value) {
        KRPropertyMap::SetFloat(*animal.family, StringToken(key), value);
    }
    float Var(const char* key) { return TableFloat(*animal.table, key); }

    KRMessageManager messages;
    NeedsTestClock clock;
    TestAnimal animal;
    NeedsRecorder heard;
    EntityGroupIDMapper groups;
    PerformanceLog performance;
    AnimalNeedsServices services;
    KRIntrusivePointer<KRPropertyVector> favourites;
    // Declared last and so destroyed first, while the manager, clock, groups and animal it works
    // with still exist.
    std::unique_ptr<AnimalNeeds> needs;
};

struct EatCase {
    float hunger;
    std::vector<std::string> sent;
    // The trust after the meal; each row starts again from 0.5.
    float trust;
};

// Hearts and trust follow the hunger before the meal; zero hearts show nothing.
TEST_F(RewardsTest, EatingPaysByTheHungerBeforeTheMeal) {
    // The gain runs from 0 to 0.2 in step with hunger: a hunger of 0.2 adds 0.04, which makes
    // 0.54.
    Tune("minHungerEatTrustIncrease", 0.0f);
    Tune("maxHungerEatTrustIncrease", 0.2f);
    const auto berry = MakeObject(kRewardsBerry, {{"MinHungerEatHearts", 0.0f},
                                                  {"EatHungerAdjustment", -0.5f},
                                                  {"EatEnergyAdjustment", 0.3f}});
    // Hearts lose their fraction: 5 at full hunger would be 2.5 at half, and 2 are paid. If the
    // meal were taken off first, the 0.5 row would count a hunger of 0 and pay nothing.
    const EatCase cases[] = {
        {1.0f, {"High y=2.0", "hearts 5"}, 0.7f},
        {0.5f, {"Medium y=2.0", "hearts 2"}, 0.6f},
        {0.2f, {"Low y=2.0", "hearts 1"}, 0.54f},
        {0.0f, {}, 0.5f},
    };
    Build();
    Perceive(AnimalNeeds::kPerceptionFood, berry.Get());
    for (const EatCase& c : cases) {
        // The meal of the row before changed hunger, trust and energy, so all three are set again.
        needs->SetNeed(kNeedHunger, c.hunger);
        KRPropertyMap::SetFloat(*animal.table, StringToken("Trust"), 0.5f);
        KRPropertyMap::SetFloat(*animal.table, StringToken("Energy"), 0.5f);
        heard.Clear();
        Send(MsgType::FoodBeingEaten);
        EXPECT_EQ(heard.texts, c.sent) << c.hunger;
        EXPECT_NEAR(Var("Trust"), c.trust, 1e-5f) << c.hunger;
        // The need stops at 0: 0.2 less 0.5 reads 0 and not -0.3.
        EXPECT_NEAR(Var("HungerNeed"), std::max(c.hunger - 0.5f, 0.0f), 1e-5f) << c.hunger;
        // The food's 0.3 is added in each row, even where a hunger of 0 pays no hearts.
        EXPECT_NEAR(Var("Energy"), 0.8f, 1e-5f) << c.hunger;
    }
}

// A favourite's hearts are multiplied and truncated; it is announced once, but its particle
// and sound come with every reward.
TEST_F(RewardsTest, AFavouriteFoodIsDiscoveredOnceAndSparklesEveryTime) {
    Tune("favoritesHeartMultiplier", 1.5f);
    // The berry belongs to "Treats", so the search has to go past the first entry, which must stay
    // unmarked.
    Favourites({"Toys", "Treats"});
    // Minimum and maximum are equal, so hunger cannot change the base: 3 times 1.5 is 4.5, cut to
    // 4 hearts.
    const auto berry =
        MakeObject(kRewardsBerry, {{"MinHungerEatHearts", 3.0f}, {"MaxHungerEatHearts", 3.0f}});
    KRPropertyMap::SetStringToken(*berry, StringToken("EatSound"), StringToken("Play_Crunch"));
    Build();
    Perceive(AnimalNeeds::kPerceptionFood, berry.Get());
    needs->SetNeed(kNeedHunger, 1.0f);
    Send(MsgType::FoodBeingEaten);
    const std::vector<std::string> reward = {"Play_Crunch", "High y=2.0", "hearts 4",
                                             "Favorite y=3.0", "Play_UI_Part_Animal_Favorite"};
    std::vector<std::string> first = reward;
    // The discovery message reads as "". It comes after the eating sound and before the heart
    // particle, and only in the first reward.
    first.insert(first.begin() + 1, "");
    EXPECT_EQ(heard.texts, first) << "the discovery comes before the hearts";
    EXPECT_EQ(heard.Count(MsgType::FavoriteDiscovered), 1);
    heard.Clear();
    Send(MsgType::FoodBeingEaten);
    EXPECT_EQ(heard.texts, reward);
    // The favourite map remembers.
    auto* second = rule_description::HeldMap(favourites->HolderAt(1));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(rule_description::ReadBool(*second, StringToken("FavoriteDiscovered"), false));
    auto* first_map = rule_description::HeldMap(favourites->HolderAt(0));
    EXPECT_FALSE(rule_description::ReadBool(*first_map, StringToken("FavoriteDiscovered"), false));
}

// Hearts worked out from a food's or a multiplier's huge numbers pay as many as a count holds;
// a multiplier that is not a number pays none.
TEST_F(RewardsTest, HugeHeartNumbersPayAWholeCount) {
    Favourites({"Treats"});
    // At full hunger this asks for 3,000,000,000 hearts, more than the 2,147,483,647 a signed
    // 32-bit count holds. C++ leaves the conversion of such a float to an int undefined, so the
    // amount has to be limited before it is converted.
    const auto berry = MakeObject(kRewardsBerry, {{"MaxHungerEatHearts", 3.0e9f}});
    Build();
    Perceive(AnimalNeeds::kPerceptionFood, berry.Get());
    const struct {
        float multiplier;
        bool paid;
    } rows[] = {{1.0f, true}, {1.0e10f, true}, {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const auto& row : rows) {
        // Set after Build and still obeyed, so the multiplier is read when a reward is paid and
        // not kept from creation.
        Tune("favoritesHeartMultiplier", row.multiplier);
        needs->SetNeed(kNeedHunger, 1.0f);
        heard.Clear();
        Send(MsgType::FoodBeingEaten);
        // Searches for the one text because the first paid row also holds the discovery, which the
        // later rows lack.
        const bool paid = std::find(heard.texts.begin(), heard.texts.end(), "hearts 2147483647") !=
                          heard.texts.end();
        EXPECT_EQ(paid, row.paid) << row.multiplier;
        EXPECT_EQ(heard.Count(MsgType::EarnedHearts), row.paid ? 1 : 0) << row.multiplier;
    }
}

// Favourite entries that name no group, or are not maps, match nothing.
TEST_F(RewardsTest, FavouritesWithoutAGroupMatchNothing) {
    Favourites({nullptr});
    // The name is the right one, but the entry is a bare token and not a map, so it must not count
    // as a favourite.
    favourites->AppendValue(5, StringTokenValue::Create(StringToken("Treats")));
    const auto berry = MakeObject(kRewardsBerry, {{"MinHungerEatHearts", 3.0f}});
    Build();
    Perceive(AnimalNeeds::kPerceptionFood, berry.Get());
    Send(MsgType::FoodBeingEaten);
    // The ordinary reward alone, with no discovery and no favourite particle or sound. Three
    // hearts come with "Low" here, while two came with "Medium" at half hunger, so the particle
    // does not go by the number of hearts.
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"Low y=2.0", "hearts 3"}));
}

struct PetCase {
    const char* name;
    float trust;
    float rest;
    bool magic;
    bool scanner;
    std::vector<std::string> sent;
    // A paid cycle raises the need by 0.05; an unpaid one leaves it as it was.
    float restAfter;
};

TEST_F(RewardsTest, PettingPaysATrustingRestedAnimal) {
    KRPropertyMap::SetInt(*animal.family, StringToken("baselinePettingHearts"), 3);
    // Trust has to be above 0.7: exactly 0.7 pays nothing, 0.71 does. The lower "RestNeed" is, the
    // stronger the particle: High at 0.2, Medium at 0.5, nothing at 1. A magic moment lifts this,
    // and even at 0.9 the full 3 hearts of "baselinePettingHearts" come with High.
    const PetCase cases[] = {
        {"trust 0.7 exactly", 0.7f, 0.2f, false, false, {}, 0.2f},
        {"rest 0.2", 0.71f, 0.2f, false, false, {"High y=2.0", "hearts 2"}, 0.25f},
        {"rest 0.5", 0.71f, 0.5f, false, false, {"Medium y=2.0", "hearts 2"}, 0.55f},
        {"rest 1", 0.9f, 1.0f, false, false, {}, 1.0f},
        {"magic moment", 0.71f, 0.9f, true, false, {"High y=2.0", "hearts 3"}, 0.95f},
        {"scanner on", 0.9f, 0.0f, false, true, {}, 0.0f},
    };
    Build();
    for (const PetCase& c : cases) {
        KRPropertyMap::SetFloat(*animal.table, StringToken("Trust"), c.trust);
        KRPropertyMap::SetBool(*animal.table, StringToken("InMagicMoment"), c.magic);
        needs->SetNeed(kNeedRest, c.rest);
        // Sent for each row, on or off, because the needs keep the scanner's state from one
        // message to the next.
        KRMessage scanner(c.scanner ? MsgType::ScannerActivated : MsgType::ScannerDeactivated);
        messages.Send(&scanner);
        heard.Clear();
        Send(MsgType::PettingCycleComplete);
        EXPECT_EQ(heard.texts, c.sent) << c.name;
        EXPECT_NEAR(Var("RestNeed"), c.restAfter, 1e-5f) << c.name;
    }
    // "EnablePettingHearts" false stops them as the scanner does.
    BoolMessage off(MsgType::EnablePettingHearts, false);
    messages.SendToTarget(77, &off);
    KRPropertyMap::SetFloat(*animal.table, StringToken("Trust"), 0.9f);
    heard.Clear();
    Send(MsgType::PettingCycleComplete);
    EXPECT_TRUE(heard.texts.empty());
    EXPECT_FALSE(needs->ArePettingHeartsEnabled());
}

TEST_F(RewardsTest, ASleepCyclePaysOnlyOnceRested) {
    // One cycle adds 0.3, and the sum is what the threshold of 0.5 is compared with: 0.1 becomes
    // 0.4 and pays nothing, then 0.4 becomes 0.7 and pays.
    Tune("sleepCycleCompleteRestNeedDelta", 0.3f);
    Tune("sleepCycleCompleteMinRestNeedForTrustIncrease", 0.5f);
    Tune("sleepCycleCompleteTrustIncreaseMin", 0.0f);
    Tune("sleepCycleCompleteTrustIncreaseMax", 0.4f);
    // The quality of 0.5 set below picks the middle of each range: 3.5 hearts between 1 and 6, cut
    // to 3, and 0.2 trust between 0 and 0.4.
    Tune("sleepCycleCompleteHeartsIncreaseMin", 1.0f);
    Tune("sleepCycleCompleteHeartsIncreaseMax", 6.0f);
    const auto bed = MakeObject(u"Objects/Sample/Data/SampleBed.dsc", {});
    Build();
    Perceive(AnimalNeeds::kPerceptionSleepPoint, bed.Get());
    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetFloat(*settings, StringToken("Quality"), 0.5f);
    animal.perception->records[AnimalNeeds::kPerceptionSleepPoint].objectParameters =
        KRIntrusivePointer<IKRPropertyContainer>(settings.Get());

    needs->SetNeed(kNeedRest, 0.1f);
    Send(MsgType::SleepCycleComplete);
    EXPECT_NEAR(Var("RestNeed"), 0.4f, 1e-5f);
    EXPECT_TRUE(heard.texts.empty()) << "below the threshold nothing else happens";
    EXPECT_EQ(performance.starts, 0);
    EXPECT_FLOAT_EQ(Var("Trust"), 0.5f);

    // Goes on from the 0.4 left by the first cycle; the need is not set again in between.
    Send(MsgType::SleepCycleComplete);
    EXPECT_NEAR(Var("RestNeed"), 0.7f, 1e-5f);
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"Medium y=2.0", "hearts 3"}));
    EXPECT_EQ(performance.starts, 1);
    EXPECT_EQ(performance.last, AnimalNeeds::kPerceptionSleepPoint);
    EXPECT_NEAR(Var("Trust"), 0.7f, 1e-5f);
}

// The performance notice goes out before the sleep pays; whoever hears it may take the sleep
// point out of the animal's table, and the pay still follows the point's quality.
TEST_F(RewardsTest, ASleepPointDroppedByThePerformanceNoticeStillPays) {
    class DroppingNotifier final : public IPerformanceNotifier {
    public:
        explicit DroppingNotifier(SlotPerception& slots) : m_slots(slots) {}
        void NotifyPerformance(bool, const PerceptionInfo& info) override {
            // Erasing the record ends pointers that Find gave out for it, so the pay that follows
            // cannot go back to it for the quality.
            m_slots.records.erase(info.type);
        }

    private:
        SlotPerception& m_slots;
    };
    DroppingNotifier dropping(*animal.perception);
    // Has to happen before Build, which hands the services to Create.
    services.performance = &dropping;
    // The threshold keeps its plain value of 0, so the first cycle pays. Both minimums are 0 too,
    // and the quality of 0.5 gives half of 6 hearts and half of 0.4 trust.
    Tune("sleepCycleCompleteRestNeedDelta", 0.6f);
    Tune("sleepCycleCompleteTrustIncreaseMax", 0.4f);
    Tune("sleepCycleCompleteHeartsIncreaseMax", 6.0f);
    const auto bed = MakeObject(u"Objects/Sample/Data/SampleBed.dsc", {});
    Build();
    Perceive(AnimalNeeds::kPerceptionSleepPoint, bed.Get());
    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetFloat(*settings, StringToken("Quality"), 0.5f);
    animal.perception->records[AnimalNeeds::kPerceptionSleepPoint].objectParameters =
        KRIntrusivePointer<IKRPropertyContainer>(settings.Get());
    Send(MsgType::SleepCycleComplete);
    // Shows that the notice did go out and remove the record, so the hearts and trust below were
    // paid without it.
    EXPECT_EQ(animal.perception->Find(AnimalNeeds::kPerceptionSleepPoint), nullptr);
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"Medium y=2.0", "hearts 3"}));
    EXPECT_NEAR(Var("Trust"), 0.7f, 1e-5f);
}

TEST_F(RewardsTest, PlayRaisesTrustEvenWithoutAToyAndPicksUpOnlyACachedOne) {
    Tune("minPlayTrustIncrease", 0.1f);
    Tune("maxPlayTrustIncrease", 0.3f);
    Build();
    // Half the need gives the middle of the range: 0.1 + 0.5 * 0.2 = 0.2, which takes trust from
    // 0.5 to 0.7.
    needs->SetNeed(kNeedPlay, 0.5f);
    Send(MsgType::PlayComplete);
    EXPECT_NEAR(Var("Trust"), 0.7f, 1e-5f);
    EXPECT_TRUE(heard.texts.empty());

    Send(MsgType::AnimalReadyForPlay);
    const auto ball = MakeObject(kRewardsBall, {{"PlayPlayAdjustment", -0.4f}});
    KRPropertyMap::SetBool(*ball, StringToken("PickupDuringPlayValid"), true);
    // Perceiving the ball is not enough for a pickup: "PickUpToy" is expected only once
    // CacheToyInfoForPlay has been sent, and a second "Pounce" comes before it.
    Perceive(AnimalNeeds::kPerceptionToy, ball.Get());
    Send(MsgType::AnimalReadyForSolicit);
    Send(MsgType::CacheToyInfoForPlay);
    Send(MsgType::AnimalReadyForPlay);
    Send(MsgType::AnimalReadyForPerform);
    EXPECT_EQ(animal.behavior->events,
              (std::vector<std::string>{"Pounce", "Pounce", "PickUpToy", "PickUpForPerform"}));

    needs->SetNeed(kNeedPlay, 1.0f);
    Send(MsgType::PlayComplete);
    // The ball's adjustment of -0.4 is taken from a need of 1.0.
    EXPECT_NEAR(Var("PlayNeed"), 0.6f, 1e-5f);
    // The recorder has not been cleared since Build, so this also shows that none of the earlier
    // steps sent a reward. The ball sets no heart amounts, so the 2 is not its own number.
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"High y=2.0", "hearts 2"}));
}

TEST_F(RewardsTest, EatingReactionsComeFromTheFood) {
    // With a maximum of 0 the meal pays no hearts, which keeps particles and hearts out of the
    // lists below.
    const auto berry = MakeObject(kRewardsBerry, {{"MaxHungerEatHearts", 0.0f}});
    KRPropertyMap::SetStringToken(*berry, StringToken("PreEatingReaction"), StringToken("Sniff"));
    KRPropertyMap::SetStringToken(*berry, StringToken("PostEatingReaction"),
                                  StringToken("LickLips"));
    Build();
    Send(MsgType::TriggerPreEatingPerformance);
    Send(MsgType::FoodEaten);
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"77", "ForceSolicit"}))
        << "nothing before eating without a cache; the default reaction after";
    heard.Clear();
    Perceive(AnimalNeeds::kPerceptionFood, berry.Get());
    // From here on the berry's own reactions apply: "Sniff" where nothing was sent before, and
    // "LickLips" in place of "ForceSolicit".
    Send(MsgType::CacheFoodInfo);
    Send(MsgType::TriggerPreEatingPerformance);
    Send(MsgType::FoodBeingEaten);
    Send(MsgType::FoodEaten);
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"Sniff", "77", "LickLips"}));
}

// The sample data holds the four systems the rewards start, each one layer with its emitter.
TEST(HeartSystemsTest, TheSampleHeartSystemsLoad) {
    // The manager knows the element kinds the files name.
    ParticleManager manager{nullptr};
    amv_test::DatabaseFixture db;
    RegisterParticleSystemLoader(*db.database);
    const std::filesystem::path folder =
        (std::filesystem::path(AMV_TEST_FIXTURES) / "../../../../data/data/Retail/particles/Retail")
            .lexically_normal();
    const char* const files[] = {"HeartFeedback_Low.psys", "HeartFeedback_Medium.psys",
                                 "HeartFeedback_High.psys", "Particle_animal_Favorite.psys"};
    {
        // The inner block ends the life of the cache, and with it each system and handle of the
        // loop, before ReleaseUnreferenced runs; resources they still held would not count as
        // unreferenced.
        ParticleSystemCache cache(db.database.get());
        for (const char* file : files) {
            std::ifstream in(folder / file);
            // Stops at a file that cannot be opened, which would otherwise be stored as an empty
            // text and fail later with a less clear cause.
            ASSERT_TRUE(in) << file;
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            const std::string name = std::string("particles/") + file;
            // The database asks for names in lower case.
            std::string stored = name;
            for (char& c : stored) {
                // tolower is defined only for EOF and values that fit an unsigned char, so a char
                // that may be negative is converted first.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            // The text is stored before anything asks for it, under the lower-case name, while the
            // cache below is asked with the capitals still in place.
            db.package->Add(stored, text);
            KRIntrusivePointer<ParticleSystemInstance> system =
                cache.Get(StringToken(name.c_str()));
            ASSERT_TRUE(system) << file;
            // Layers are counted on the running system, emitters on the definition it was made
            // from.
            ASSERT_EQ(system->GetLayers().size(), 1u) << file;
            ResourceHandle handle =
                db.Request(amv_test::W(stored).c_str(), true, ParticleSystemDef::kResourceType);
            // The cast gives null for a resource of another kind, and the ASSERT stops the test
            // before definition is used.
            const auto* definition = dynamic_cast<ParticleSystemDef*>(handle.AsResource());
            ASSERT_NE(definition, nullptr) << file;
            EXPECT_EQ(definition->GetLayers()[0]->GetEmitters().size(), 1u) << file;
        }
    }
    db.database->ReleaseUnreferenced();
}

} // namespace
