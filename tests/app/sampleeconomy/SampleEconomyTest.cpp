// The sample game's economy: the keeper's hearts in the park become tokens and the meadow's
// second rank.
#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "progression/economy/AnimalFactSheet.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/KRPropertyMap.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

class SampleEconomy : public SampleGameSuite {};

// The tokens earned and the ranks reached while it lives.
class Earnings final : public KRUListener {
public:
    explicit Earnings(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::EarnedTokens, this);
        manager->Subscribe(MsgType::EarnedExhibitRank, this);
    }
    void OnMessage(KRMessage* message) override {
        if (const auto* earned = dynamic_cast<const IntMessage*>(message)) {
            tokens.push_back(earned->GetValue());
        } else if (message->IsPropertyMapMessage()) {
            const uint32_t* rank = static_cast<KRPropertyMapMessage*>(message)
                                       ->GetPayload()
                                       ->GetValueOrDefault<uint32_t>("RankIndex", nullptr);
            ranks.push_back(rank != nullptr ? static_cast<int32_t>(*rank) : -1);
        }
    }
    std::vector<int32_t> tokens;
    std::vector<int32_t> ranks;
};

TEST_F(SampleEconomy, TheFamilyIsKnownWithItsPriceAndGallery) {
    AnimalFamilyCatalog* catalog = Game()->GetFamilyCatalog();
    ASSERT_NE(catalog, nullptr);
    const StringToken family("SampleFamily");
    ASSERT_TRUE(catalog->IsKnownFamily(family));
    EXPECT_EQ(catalog->GetFamilyCount(), 1);
    EXPECT_EQ(catalog->GetFamilyTokenCost(family), 5u);
    EXPECT_EQ(catalog->GetBabyInstance(family), StringToken("SampleAnimalBaby"));
    const auto& gallery = catalog->GetInstanceTemplates(family);
    ASSERT_EQ(gallery.size(), 2u);
    EXPECT_GT(gallery[0]->GetGuid(), 0x7fffffffu);
    EXPECT_FALSE(gallery[1]->UsesRandom());
    catalog->ClearInstanceTemplates();
}

TEST_F(SampleEconomy, OnlyTheCaresHeartsEarnTokensAndTheMeadowsSecondRank) {
    TokenEconomy* economy = Game()->GetTokenEconomy();
    ASSERT_NE(economy, nullptr);
    Earnings earnings(Game()->GetMessageManager());
    // The game starts as a player's does: the player picks the park at the main menu, the zoo
    // entry story loads it again and starts the play story once it is active.
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    ASSERT_NE(Game()->GetApplication(), nullptr);
    SampleParkChooser player(Game()->GetMessageManager());
    Game()->GetApplication()->Start(config);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The park the game booted with is current already: the player's way has ended only when
    // the exhibit has loaded for play.
    while (!(player.InPark() && economy->GetCurrentSetting() == StringToken("SampleMeadow")) &&
           std::chrono::steady_clock::now() < giveUp) {
        Game()->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(player.InPark());
    ASSERT_EQ(economy->GetCurrentSetting(), StringToken("SampleMeadow"));
    // Twenty seconds in the park without the player: nothing is earned.
    RunGameSeconds(20.0f, [] { return false; });
    EXPECT_EQ(economy->GetTokenBalance(), 0u);
    EXPECT_TRUE(earnings.tokens.empty());
    EXPECT_TRUE(earnings.ranks.empty());

    // Ten hearts twice, as the animals' care gives them.
    for (int32_t i = 0; i < 2; ++i) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("IntValue"), 10);
        KRPropertyMapMessage hearts(MsgType::EarnedHearts, payload.Get());
        Game()->GetMessageManager()->Send(&hearts);
    }
    EXPECT_EQ(economy->GetTokenBalance(), 2u);
    EXPECT_EQ(earnings.tokens, (std::vector<int32_t>{1, 1}));
    // The meadow asks three stars of five hearts of its first rank.
    EXPECT_EQ(earnings.ranks, std::vector<int32_t>{1});
    const SettingProgress& meadow = economy->GetSettingProgress(StringToken("SampleMeadow"));
    EXPECT_EQ(meadow.GetRankIndex(), 1);
    EXPECT_EQ(meadow.GetNumStars(), 3);
    EXPECT_EQ(meadow.GetHeartCounter().GetAccumulated(), 5u);
    EXPECT_TRUE(economy->GetNewItemTracker().IsNew(StringToken("TokenUnlock")));
}

} // namespace
