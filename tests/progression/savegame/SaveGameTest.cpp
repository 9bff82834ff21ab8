#include "../../ui/PlayerStartSupport.h"

#include "app/services/PlayTime.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/userfiles/SaveSlots.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::SettingDeactivated, this);
    }
    void OnMessage(KRMessage*) override { left = true; }
    bool left = false;
};

struct Progress {
    uint32_t balance = 0;
    uint32_t hearts = 0;
    int32_t stars = 0;
    int32_t playTime = 0;
};

Progress Read(GameBootstrap& game) {
    Progress progress;
    TokenEconomy* economy = game.GetTokenEconomy();
    progress.balance = economy->GetTokenBalance();
    progress.hearts = economy->GetCurrentSettingStats().GetHeartCounter().GetAccumulated();
    progress.stars = economy->GetCurrentSettingStats().GetNumStars();
    progress.playTime = game.GetPlayTime()->TotalPlayTime();
    return progress;
}

// The GUIDs of the park's two animals, by name.
std::vector<std::vector<uint32_t>> ParkAnimals(GameBootstrap& game) {
    return {SampleEntityGUIDs(game, "SampleAnimal"), SampleEntityGUIDs(game, "SampleAnimalElder")};
}

EntityManager* ParkEntities(GameBootstrap& game) {
    return dynamic_cast<EntityManager*>(
        game.GetSettingManager()->GetSettingContent()->GetEntityManager());
}

Entity* ParkAnimal(GameBootstrap& game, const char* name) {
    EntityManager* entities = ParkEntities(game);
    return entities != nullptr ? entities->FindEntityByName(StringToken(name)).Get() : nullptr;
}

uint32_t HeartsOf(Entity* animal) {
    const uint32_t none = 0;
    return animal != nullptr
               ? *animal->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), &none)
               : 0u;
}

class SaveGame : public SampleGameTest {
protected:
    // A clock the case runs ahead: a save within a minute of the last one is held back.
    SaveGame() { SetPlatform(&m_clock); }
    ~SaveGame() override { SetPlatform(&m_platform); }

    SampleGamePlatform m_clock;
    TempFolder m_data;
    ScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_data.Path().c_str()};

    std::string UserFile(const char* name) const {
        return m_data.Path() + "/Ambervale Demo/" + name;
    }
};

// Two runs of the game, as the player has them: the first picks the empty slot, plays and
// leaves through the exit menu; the second picks the slot and finds the zoo as it was left.
TEST_F(SaveGame, TheSecondRunFindsWhatTheFirstEarned) {
    Progress saved;
    std::vector<std::vector<uint32_t>> animals;
    uint32_t elderHearts = 0;
    {
        player_start::Game run;
        ASSERT_TRUE(run.Start());
        GameBootstrap& game = *run.bootstrap;
        // The user files exist from the start, each at its size.
        const std::pair<const char*, uintmax_t> files[] = {
            {"ZooIndex", 16384}, {"ZooInfo0", 1032192}, {"ZooThmb0", 1310720}, {"Locale", 1024}};
        for (const auto& [name, size] : files) {
            ASSERT_TRUE(std::filesystem::exists(UserFile(name))) << name;
            EXPECT_EQ(std::filesystem::file_size(UserFile(name)), size) << name;
        }
        ASSERT_NE(game.GetUserFiles(), nullptr);
        EXPECT_TRUE(game.GetUserFiles()->GetSlots().IsEmpty());
        Heard heard(game.GetMessageManager());
        ASSERT_TRUE(run.ChooseFirstPark());
        run.RunUntil([&] { return run.InPark(); });
        ASSERT_TRUE(run.InPark());
        animals = ParkAnimals(game);
        ASSERT_EQ(animals[0].size(), 1u);
        ASSERT_EQ(animals[1].size(), 1u);
        Entity* elder = ParkAnimal(game, "SampleAnimalElder");
        ASSERT_NE(elder, nullptr);
        // The story's care earns hearts, and with them tokens; the elder earns the first.
        for (int i = 0; i < 3; ++i) {
            KRIntrusivePointer<KRPropertyMap> earned(new KRPropertyMap());
            KRPropertyMap::SetInt(*earned, StringToken("IntValue"), 40);
            if (i == 0) {
                KRPropertyMap::SetEntityHandle(*earned, StringToken("EntityHandle"),
                                               ParkEntities(game)->HandleOf(elder));
            }
            KRPropertyMapMessage hearts(MsgType::EarnedHearts, earned.Get());
            game.GetMessageManager()->Send(&hearts);
        }
        IntMessage tokens(MsgType::EarnedTokens, 25);
        game.GetMessageManager()->Send(&tokens);
        // A minute and more of play.
        m_clock.RunAhead(61000);
        game.RunOneFrame();
        saved = Read(game);
        elderHearts = HeartsOf(ParkAnimal(game, "SampleAnimalElder"));
        EXPECT_EQ(elderHearts, 52u);
        EXPECT_GE(saved.balance, 25u);
        EXPECT_GT(saved.hearts, 0u);
        // As the exit menu leaves the game.
        heard.left = false;
        KRMessage leave(MsgType::UnloadSettingAndSaveToExit);
        game.GetMessageManager()->Send(&leave);
        run.RunUntil([&] { return heard.left; });
        ASSERT_TRUE(heard.left);
        EXPECT_FALSE(game.GetUserFiles()->GetSlots().IsEmpty());
    }
    player_start::Game run;
    ASSERT_TRUE(run.Start());
    GameBootstrap& game = *run.bootstrap;
    // The saved park, and through the hubs into it.
    ASSERT_TRUE(run.ChooseFirstPark());
    run.RunUntil([&] { return run.InPark(); });
    ASSERT_TRUE(run.InPark());
    const Progress found = Read(game);
    EXPECT_EQ(found.balance, saved.balance);
    EXPECT_EQ(found.hearts, saved.hearts);
    EXPECT_EQ(found.stars, saved.stars);
    // The time played before the save, and what this run has added.
    EXPECT_GE(found.playTime, saved.playTime);
    EXPECT_GT(saved.playTime, 0);
    // The park's animals, each once as it was left: its GUID and the hearts it had earned.
    EXPECT_EQ(ParkAnimals(game), animals);
    EXPECT_TRUE(SampleEntityGUIDs(game, "UnNamed").empty());
    EXPECT_EQ(HeartsOf(ParkAnimal(game, "SampleAnimalElder")), elderHearts);
}

} // namespace
