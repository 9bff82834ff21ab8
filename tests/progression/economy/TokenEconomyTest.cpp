// The token economy: hearts into tokens and exhibit progress, purchases and saves.
#include "EconomyTestSupport.h"

#include "app/services/TokenConstants.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/economy/TokenEconomy.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// An empty requirement or cost key leaves that key out of the entry altogether, so the reader sees
// it as absent and not as an empty token.
KRIntrusivePointer<IKRPropertyContainer> UnlockEntryMap(const char* id, const char* requirement,
                                                        const char* costKey) {
    KRIntrusivePointer<IKRPropertyContainer> entry = TokenMap({{"UnlockableID", id}});
    if (requirement[0] != 0) {
        KRPropertyMap::SetStringToken(*entry, "UnlockRequirement", StringToken(requirement));
    }
    if (costKey[0] != 0) {
        KRPropertyMap::SetStringToken(*entry, "TokenCostKey", StringToken(costKey));
    }
    return entry;
}

// The economy's files and prices, ready before the economy reads them.
struct EconomyData {
    EconomyData() {
        KRIntrusivePointer<IKRPropertyContainer> prices = Map();
        // These two prices set the levels told after an earning: a balance of 1 reaches the family
        // level, and 10 reaches both. The tests below count on those numbers.
        KRPropertyMap::SetUnsignedIntValue(*prices, "PlaysetUnlockCost", 10);
        KRPropertyMap::SetInt(*prices, "FamilyUnlockCost", 1);
        KRPropertyMap::SetInt(*prices, "Price5", 5);
        KRPropertyMap::SetInt(*prices, "Price9", 9);
        KRPropertyMap::SetInt(*prices, "LionPrice", 7);
        constants.SetMap(prices.Get());

        KRIntrusivePointer<IKRPropertyContainer> unlocks = Map();
        // PropertyKeys names the lists to read, so entries under a key that is not named here
        // would not be expected to load.
        KRPropertyMap::SetObject(*unlocks, "PropertyKeys", TokenList({"Items"}).Get());
        // Hat costs 5 and Crown 9, while Scarf waits for Hat and LionCub for the requirement that
        // the Lion family releases. TokenUnlock waits for a requirement that no test releases by
        // name; its entry gives the new-item tracker an id to mark when tokens arrive.
        KRPropertyMap::SetObject(
            *unlocks, "Items",
            MapList({UnlockEntryMap("Hat", "", "Price5"), UnlockEntryMap("Scarf", "Hat", ""),
                     UnlockEntryMap("Crown", "", "Price9"),
                     UnlockEntryMap("LionCub", "LionUnlocked", ""),
                     UnlockEntryMap("TokenUnlock", "Never", "")})
                .Get());
        files.maps["Economy/UnlockData.xml"] = unlocks;

        // Loading takes two steps: the manifest names the data file, and that name must match the
        // key used for the next map. The family's FamilyUnlockedID there must equal LionCub's
        // requirement above.
        files.maps["Lion.manifest"] =
            TokenMap({{"AnimalFamilyData", "Lion.data"}, {"AnimalFamilyInstanceData", "none"}});
        files.maps["Lion.data"] = TokenMap({{"AnimalFamily", "Lion"},
                                            {"TokenCostKey", "LionPrice"},
                                            {"FamilyUnlockedID", "LionUnlocked"}});
    }

    FileTable files;
    TokenConstants constants;
};

class EconomyFixture : public ::testing::Test {
protected:
    // The catalog needs the tracker factory, the factory needs the economy's registry and tracker,
    // and the economy needs the catalog. Setting the factory here, when all members exist, breaks
    // that circle. It comes before Load so that the factory is in place for any tracker made from
    // then on.
    EconomyFixture() {
        catalog.SetTrackerFactory(&trackers);
        catalog.Load({KRUnicodeString(u"Lion.manifest")});
    }

    // Goes through the message manager and not through a call on the economy, so each use also
    // covers the economy's subscription.
    void Earn(int32_t tokens) {
        IntMessage message(MsgType::EarnedTokens, tokens);
        manager.Send(&message);
    }

    // Members are built in the order they are declared, and the later ones take addresses of the
    // earlier ones. The manager must come before everything that subscribes to it, and the data
    // must be filled before the economy reads its files.
    KRMessageManager manager;
    EconomyData data;
    FileTable& files = data.files;
    TokenConstants& constants = data.constants;
    AnimalFamilyCatalog catalog{&files, nullptr, nullptr, &constants};
    TokenEconomy economy{&manager, &files, &catalog, &constants};
    FamilyTrackerFactory trackers{&economy.GetUnlockRegistry(), &economy.GetNewItemTracker(),
                                  &catalog};
    MessageLog log{&manager,
                   {MsgType::EarnedTokens, MsgType::PlaysetTokenLevelReached,
                    MsgType::FamilyTokenLevelReached, MsgType::UnlockEvent}};
};

// What the entity of an earning is.
enum class Animal { None, Alive, Gone };

// Ten hearts make one token, and the expected numbers start from no remainder in each case. If
// hearts were carried over, the 9 left after the second case plus the 1 of the third would make a
// token where none is expected.
TEST_F(EconomyFixture, HeartsEarnTokensEntityHeartsAndSettingProgress) {
    // Marks a case whose payload has no IntValue key at all, which differs from a stored 0: the
    // missing key counts as 1 heart, the 0 as none.
    constexpr int32_t kNoHearts = INT_MIN;
    struct Case {
        const char* name;
        int32_t hearts;
        Animal animal;
        uint32_t animalHearts;
        bool inChallenge;
        uint32_t tokens;
        uint32_t animalAfter;
        int32_t settingHearts;
    } const cases[] = {
        {"9 hearts", 9, Animal::None, 0, false, 0, 0, 9},
        {"10 hearts", 10, Animal::None, 0, false, 1, 0, 10},
        {"no IntValue counts 1", kNoHearts, Animal::None, 0, false, 0, 0, 1},
        {"HeartsTotal 99998 + 5", 5, Animal::Alive, 99998, false, 0, 99999, 5},
        {"HeartsTotal 99999 + 1", 1, Animal::Alive, 99999, false, 0, 99999, 1},
        {"HeartsTotal 3 + 10", 10, Animal::Alive, 3, false, 1, 13, 10},
        {"an entity that does not resolve", 10, Animal::Gone, 0, false, 1, 0, 10},
        {"in a challenge", 10, Animal::Alive, 3, true, 0, 3, 0},
        {"IntValue 0", 0, Animal::None, 0, false, 0, 0, 0},
        {"IntValue -5", -5, Animal::Alive, 3, false, 0, 3, 0},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A setting of its own for each case, one heart a star there.
        KRIntrusivePointer<KRMessage> activated(new StringTokenMessage(
            MsgType::SettingActivated, StringToken(("Case" + std::to_string(index++)).c_str())));
        manager.Send(activated.Get());
        // The challenge starts after the setting is activated and before the hearts are sent.
        // While it runs, 10 hearts are expected to give no token, no star and no change to the
        // entity's 3.
        if (c.inChallenge) {
            SendPropertyMap(manager, MsgType::StartChallengeTask);
        }
        // The entity is made for every case, but only cases with an animal send its handle. In the
        // others its HeartsTotal must stay at 0.
        KRIntrusivePointer<IKRPropertyContainer> properties = Map();
        KRPropertyMap::SetUnsignedIntValue(*properties, "HeartsTotal", c.animalHearts);
        KRIntrusivePointer<Entity> entity(new Entity(properties.Get()));
        KRIntrusivePointer<IKRPropertyContainer> payload = Map();
        if (c.hearts != kNoHearts) {
            KRPropertyMap::SetInt(*payload, "IntValue", c.hearts);
        }
        if (c.animal != Animal::None) {
            KRPropertyMap::SetEntityHandle(*payload, "EntityHandle",
                                           EntityHandle(entity.Get(), nullptr));
        }
        // The handle must be made while the entity is alive. Dropping the test's pointer
        // afterwards leaves a handle in the payload that no longer resolves, and the hearts must
        // still earn their token.
        if (c.animal == Animal::Gone) {
            entity = nullptr;
        }
        // The balance grows from case to case, so each one is checked against its own starting
        // value. The log is cleared for the same reason.
        const uint32_t before = economy.GetTokenBalance();
        log.entries.clear();
        SendPropertyMap(manager, MsgType::EarnedHearts, payload);

        // Builds a list of as many ones as tokens are expected: 10 hearts give {1}, and 9 hearts
        // give an empty list.
        EXPECT_EQ(log.Values(MsgType::EarnedTokens), std::vector<int32_t>(c.tokens, 1));
        EXPECT_EQ(economy.GetTokenBalance(), before + c.tokens);
        // No rank file is among the test's files, so the fallback of one star a heart applies and
        // the star count shows how many hearts the setting was given.
        EXPECT_EQ(economy.GetCurrentSettingStats().GetNumStars(), c.settingHearts);
        if (entity != nullptr) {
            EXPECT_EQ(ReadCount(*entity->GetPropertyMap(), "HeartsTotal", 0), c.animalAfter);
        }
        // Without this the challenge would stay active and the cases after it would earn nothing
        // for the wrong reason.
        if (c.inChallenge) {
            SendPropertyMap(manager, MsgType::QuitChallengeTask);
        }
    }
}

// The cases build on one balance and depend on their order: 1 + 9 = 10, + 9980 = 9990, and + 20
// would be 10010 but stops at 9999. The last case adds INT_MAX to 9999, a sum that does not fit a
// signed 32-bit integer, and the balance must still hold at the cap.
TEST_F(EconomyFixture, TheBalanceStopsAt9999AndTheLevelsAreToldAfterEveryEarning) {
    struct Case {
        int32_t earned;
        uint32_t balance;
        size_t playset;
        size_t family;
    } const cases[] = {
        {0, 0, 0, 0},       // nothing earned: no level reached below the prices
        {-4, 0, 0, 0},      // a negative earning takes nothing away
        {1, 1, 0, 1},       // the family's level
        {9, 10, 1, 1},      // both
        {9980, 9990, 1, 1}, // up to 9990
        {20, 9999, 1, 1},   // capped
        {1, 9999, 1, 1},    // nothing added at the cap, both still told
        {INT_MAX, 9999, 1, 1},
    };
    for (const auto& c : cases) {
        // Clearing before each earning makes the counts belong to that earning alone, which is how
        // the test sees that a level already reached is told again.
        log.entries.clear();
        Earn(c.earned);
        EXPECT_EQ(economy.GetTokenBalance(), c.balance) << c.earned;
        EXPECT_EQ(log.Count(MsgType::PlaysetTokenLevelReached), c.playset) << c.earned;
        EXPECT_EQ(log.Count(MsgType::FamilyTokenLevelReached), c.family) << c.earned;
    }
    // Earning tokens also marks the TokenUnlock item as new, which is possible only because the
    // unlock data has an entry with that id.
    EXPECT_TRUE(economy.GetNewItemTracker().IsNew(StringToken("TokenUnlock")));
}

TEST_F(EconomyFixture, PurchasesPayOnlyWhatTheyUnlock) {
    // Five tokens are exactly Hat's price, so this checks that a balance equal to the cost is
    // enough.
    Earn(5);
    ASSERT_TRUE(economy.GetBalance().IsMarked());
    // The exact balance leaves 0 and clears the fresh-token mark.
    EXPECT_TRUE(economy.TryUnlock(StringToken("Hat")));
    EXPECT_EQ(economy.GetTokenBalance(), 0u);
    EXPECT_FALSE(economy.GetBalance().IsMarked());
    EXPECT_FALSE(economy.GetNewItemTracker().IsNew(StringToken("TokenUnlock")));
    EXPECT_EQ(log.Count(MsgType::UnlockEvent), 1u);
    // Already unlocked: true, nothing spent.
    Earn(3);
    EXPECT_TRUE(economy.TryUnlock(StringToken("Hat")));
    EXPECT_EQ(economy.GetTokenBalance(), 3u);
    // Too few: nothing changes.
    EXPECT_FALSE(economy.TryUnlock(StringToken("Crown")));
    EXPECT_EQ(economy.GetTokenBalance(), 3u);
    EXPECT_FALSE(economy.GetUnlockRegistry().IsUnlocked(StringToken("Crown")));
    EXPECT_TRUE(economy.GetBalance().IsMarked()) << "a failed purchase spends nothing";
    // Free things need no tokens.
    EXPECT_TRUE(economy.TryUnlock(StringToken("Unknown")));
}

// Scarf has Hat's id as its requirement. Buying Hat therefore pays 5 once and then releases each
// entry waiting for that id, at no further cost.
TEST_F(EconomyFixture, BuyingAGroupReleasesItsMembers) {
    Earn(5);
    EXPECT_FALSE(economy.GetUnlockRegistry().IsUnlocked(StringToken("Scarf")));
    EXPECT_TRUE(economy.UnlockAndReleaseGroup(StringToken("Hat")));
    EXPECT_TRUE(economy.GetUnlockRegistry().IsUnlocked(StringToken("Scarf")));
    EXPECT_TRUE(economy.GetNewItemTracker().IsNew(StringToken("Scarf")));
    EXPECT_EQ(economy.GetTokenBalance(), 0u);
    // The balance is 0 by now and Crown costs 9, so the purchase is refused.
    EXPECT_FALSE(economy.UnlockAndReleaseGroup(StringToken("Crown")));
}

TEST_F(EconomyFixture, FamiliesArePaidOrGiven) {
    // The same pointer is used to the end of the test, across LoadFamilyStates, so loading has to
    // reset the tracker in place and not replace it.
    FamilyUnlockTracker* lion = catalog.GetOrCreateFamilyTracker(StringToken("Lion"));
    ASSERT_NE(lion, nullptr);
    Earn(6);
    // Lion costs 7 by its own price key: 6 tokens are one too few, and the next one makes the
    // exact amount. The general FamilyUnlockCost of 1 is not what is paid here.
    EXPECT_FALSE(economy.UnlockFamily(StringToken("Lion"), true));
    EXPECT_FALSE(lion->IsUnlocked());
    EXPECT_EQ(economy.GetTokenBalance(), 6u);
    Earn(1);
    EXPECT_TRUE(economy.UnlockFamily(StringToken("Lion"), true));
    EXPECT_TRUE(lion->IsUnlocked());
    EXPECT_EQ(economy.GetTokenBalance(), 0u);
    // Unlocking the family releases its FamilyUnlockedID as a requirement, and LionCub is the
    // entry waiting for it.
    EXPECT_TRUE(economy.GetUnlockRegistry().IsUnlocked(StringToken("LionCub")));

    Earn(2);
    // An empty map holds no unlocked family, so loading it locks Lion again and the unpaid way can
    // be tried on the same tracker.
    catalog.LoadFamilyStates(*Map(), 6);
    EXPECT_FALSE(lion->IsUnlocked());
    // With false the family is given: 2 tokens would not cover the price of 7, and they are still
    // there afterwards.
    EXPECT_TRUE(economy.UnlockFamily(StringToken("Lion"), false));
    EXPECT_TRUE(lion->IsUnlocked());
    EXPECT_EQ(economy.GetTokenBalance(), 2u);
}

TEST_F(EconomyFixture, UnlockingEverythingIsSilent) {
    log.entries.clear();
    economy.UnlockEverything();
    EXPECT_TRUE(economy.GetUnlockRegistry().IsUnlocked(StringToken("Crown")));
    EXPECT_TRUE(catalog.GetOrCreateFamilyTracker(StringToken("Lion"))->IsUnlocked());
    // The family's requirement is released, and that group does announce.
    EXPECT_EQ(log.Count(MsgType::UnlockEvent), 1u);
}

TEST_F(EconomyFixture, SavesRoundTripByVersion) {
    // The balance to save is 12 - 5 + 1 = 8. The last token comes after the purchase so that the
    // fresh-token mark is set when the save is written.
    Earn(12);
    EXPECT_TRUE(economy.TryUnlock(StringToken("Hat")));
    Earn(1);
    // Asking for a setting not seen before creates its progress. With the fallback of one star a
    // heart, 3 hearts are saved as 3 stars.
    economy.GetSettingProgress(StringToken("Meadow")).AddHearts(3);
    KRIntrusivePointer<IKRPropertyContainer> saved = Map();
    economy.Save(*saved);
    // An entry without "SettingID" goes to the empty setting.
    AppendListMap(*ReadList(*saved, "ExhibitEconomyList"), Map().Get());

    // Loading into a second economy shows that the values come from the save and not from what the
    // first one still holds.
    TokenEconomy restored(&manager, &files, &catalog, &constants);
    struct Count final : ISettingStatsVisitor {
        void Visit(const StringToken&, const ISettingStats&) override { ++settings; }
        int32_t settings = 0;
    };
    // Unlocks and new marks come back from version 11, the rest from version 9.
    struct Case {
        int32_t version;
        uint32_t balance;
        bool unlocksAndMarks;
        int32_t settings;
    } const cases[] = {{11, 8, true, 2}, {10, 8, false, 2}, {9, 8, false, 2}, {8, 0, false, 0}};
    // The same object loads the same save from the newest version to the oldest, so each load must
    // also clear what the one before restored. Version 10 has to lock Hat again, and version 8 has
    // to empty the balance and the settings.
    for (const Case& c : cases) {
        restored.Load(*saved, c.version);
        EXPECT_EQ(restored.GetTokenBalance(), c.balance) << c.version;
        EXPECT_EQ(restored.GetBalance().IsMarked(), c.unlocksAndMarks) << c.version;
        EXPECT_EQ(restored.GetUnlockRegistry().IsUnlocked(StringToken("Hat")), c.unlocksAndMarks)
            << c.version;
        // Nothing marks Hat by hand: its purchase announced an unlock, and that made it new.
        EXPECT_EQ(restored.GetNewItemTracker().IsNew(StringToken("Hat")), c.unlocksAndMarks)
            << c.version;
        Count count;
        // The count comes before Meadow is asked for, because that request can itself add a
        // setting. Two are expected: Meadow and the entry without an id.
        restored.ForEachSettingStats(count);
        EXPECT_EQ(count.settings, c.settings) << c.version;
        // Version 8 restores no settings, so there are no stars to compare.
        if (c.settings > 0) {
            EXPECT_EQ(restored.GetSettingProgress(StringToken("Meadow")).GetNumStars(), 3);
        }
    }
}

TEST_F(EconomyFixture, ARestoredBalanceStaysWithinTheCap) {
    struct Case {
        const char* what;
        bool asUnsigned;
        // Sixty-four bits hold both -5 and 3000000000 in one column; the value is narrowed to the
        // stored type only when it is written.
        int64_t stored;
        uint32_t balance;
    } const cases[] = {
        {"at the cap", true, 9999, 9999},
        {"one past it", true, 10000, 9999},
        {"far past it", true, 2000000000, 9999},
        {"past the signed range", true, 3000000000, 0},
        {"negative", false, -5, 0},
    };
    // A value above 2147483647 does not fit a signed 32-bit integer and is expected to read as 0,
    // like a negative one. 2000000000 still fits, so it is held to 9999 instead.
    for (const Case& c : cases) {
        KRIntrusivePointer<IKRPropertyContainer> saved = Map();
        if (c.asUnsigned) {
            KRPropertyMap::SetUnsignedIntValue(*saved, "TokenUnlockQuantity",
                                               static_cast<uint32_t>(c.stored));
        } else {
            KRPropertyMap::SetInt(*saved, "TokenUnlockQuantity", static_cast<int32_t>(c.stored));
        }
        economy.Load(*saved, 11);
        EXPECT_EQ(economy.GetTokenBalance(), c.balance) << c.what;
        // Earnings go on from there without passing the cap.
        Earn(5);
        // From 9999 the five tokens add nothing, and from 0 they give 5.
        EXPECT_LE(economy.GetTokenBalance(), 9999u) << c.what;
    }
}

} // namespace
