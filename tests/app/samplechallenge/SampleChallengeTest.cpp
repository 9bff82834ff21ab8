// The sample park's challenge played to its end, twice: the animals' hearts are its points, its
// clock counts a minute down, the overlay follows both, and its tally records the total and
// the medal it earned.
#include "MovieInput.h"
#include "SampleGameTest.h"

#include "messages/ValueMessages.h"
#include "platform/flash/MovieView.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/stats/StatisticsPages.h"
#include "progression/tasks/GameTaskManager.h"
#include "resources/system/ResourceSystem.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

class SampleChallenge : public SampleGameSuite {};

// What the challenge tells the screens and progression while it lives.
class ChallengeEars final : public KRUListener {
public:
    explicit ChallengeEars(KRMessageManager* manager) : KRUListener(manager) {
        for (const int32_t type :
             {MsgType::UpdateChallengeScore, MsgType::UpdateChallengeTime,
              MsgType::ChallengeComplete, MsgType::EndChallengeTask,
              MsgType::ChallengeResultsTransitionFinished, MsgType::EarnedGoldMedal,
              MsgType::TotalMedalsEarned, MsgType::CurrentMedalEarned, MsgType::PlayUISound}) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        if (type == MsgType::UpdateChallengeScore && payload != nullptr) {
            const float* points = payload->GetValueOrDefault<float>("ChallengePoints", nullptr);
            points_.push_back(points != nullptr ? static_cast<int32_t>(*points) : -1);
        } else if (type == MsgType::UpdateChallengeTime && payload != nullptr) {
            const int32_t* seconds =
                payload->GetValueOrDefault<int32_t>("ChallengeSeconds", nullptr);
            seconds_.push_back(seconds != nullptr ? *seconds : -1);
        } else if (type == MsgType::ChallengeComplete) {
            ++completed;
        } else if (type == MsgType::EndChallengeTask) {
            ++ended;
        } else if (type == MsgType::ChallengeResultsTransitionFinished) {
            ++tallied;
        } else if (type == MsgType::EarnedGoldMedal) {
            medals.push_back("gold");
        } else if (type == MsgType::TotalMedalsEarned || type == MsgType::CurrentMedalEarned) {
            const auto* value = dynamic_cast<const IntMessage*>(message);
            medals.push_back(std::string(type == MsgType::TotalMedalsEarned ? "total " : "medal ") +
                             std::to_string(value != nullptr ? value->GetValue() : -1));
        } else if (type == MsgType::PlayUISound) {
            // The challenge's own sounds: the park's music plays beside them.
            const auto* sound = dynamic_cast<const StringTokenMessage*>(message);
            if (sound != nullptr &&
                std::string(sound->GetValue().CStr()).rfind("Play_UI_Challenge", 0) == 0) {
                sounds.emplace_back(sound->GetValue().CStr());
            }
        }
    }
    std::vector<int32_t> points_;
    std::vector<int32_t> seconds_;
    int32_t completed = 0;
    int32_t ended = 0;
    int32_t tallied = 0;
    std::vector<std::string> medals;
    std::vector<std::string> sounds;
};

class SampleChallengeRun {
public:
    explicit SampleChallengeRun(GameBootstrap& game) : m_game(game) {}

    // As the player does: the tool well's Pause, the pause menu's Challenges, the meadow's
    // challenge, its Start; the browser and the pause menu close and the challenge runs.
    void Start() {
        SampleMovieInput input(m_game);
        ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 428.0f));
        ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));
        const std::string challenges =
            input.ControlLabelled("ExhibitPauseScreen", "{id:TO_CHALLENGES}");
        ASSERT_FALSE(challenges.empty());
        ASSERT_TRUE(input.ClickControl("ExhibitPauseScreen", challenges));
        ASSERT_TRUE(input.IsOpen("ChallengeBrowser"));
        ASSERT_TRUE(input.Click("ChallengeBrowser", 170.0f, 97.0f));
        ASSERT_TRUE(input.Click("ChallengeBrowser", 470.0f, 370.0f));
        EXPECT_FALSE(input.IsOpen("ChallengeBrowser"));
        EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
    }
    // The tool well, as the play story opens it in the park: the challenge's overlay is in it.
    void OpenToolWell() {
        KRIntrusivePointer<KRPropertyMap> none(new KRPropertyMap());
        Post(new KRPropertyMapMessage(MsgType::ActivateToolWellScreen, none.Get()));
    }
    // An animal's hearts, as its care gives them.
    void Hearts(int32_t hearts) {
        KRPropertyMapPointer payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, "IntValue", hearts);
        KRPropertyMapMessage earned(MsgType::EarnedHearts, payload.Get());
        earned.AddRef();
        m_game.GetMessageManager()->Send(&earned);
    }
    // A text of a movie's node; empty without the movie.
    std::string Text(const char* movie, const char* path) const {
        return movie_input::Text(m_game.GetGuiManager(), movie, path);
    }

private:
    void Post(KRMessage* message) {
        KRIntrusivePointer<KRMessage> held(message);
        m_game.GetMessageManager()->Post(held.Get());
    }

    GameBootstrap& m_game;
};

std::vector<std::string> FixedRows(const StatPage& page) {
    class Rows final : public IStatRowVisitor {
    public:
        void VisitListedRow(const IStatRow&) override {}
        void VisitFixedRow(int32_t slot, const IStatRow& row) override {
            KRString value;
            row.WriteValue(value);
            fixed.emplace_back(std::to_string(slot) + " " + value.CStr());
        }
        std::vector<std::string> fixed;
    } rows;
    page.ForEachFixedRow(rows);
    return rows.fixed;
}

TEST_F(SampleChallenge, RunsOutOfTimeThenEndsEarlyAtGoldWithTheTimeLeftAsABonus) {
    GameBootstrap& game = *Game();
    GameTaskManager* tasks = game.GetGameTaskManager();
    ASSERT_NE(tasks, nullptr);
    SampleChallengeRun play(game);
    const StringToken id("SampleMeadowChallenge");
    HoldClock();
    play.OpenToolWell();
    RunGameSeconds(0.3f, [] { return false; });

    // A minute on the clock; twelve hearts are twelve points, shown in the overlay.
    {
        ChallengeEars heard(game.GetMessageManager());
        play.Start();
        RunGameSeconds(0.3f, [] { return false; });
        ASSERT_FALSE(heard.seconds_.empty());
        EXPECT_EQ(heard.seconds_.front(), 60);
        for (int i = 0; i < 4; ++i) {
            play.Hearts(3);
            RunGameSeconds(0.5f, [] { return false; });
        }
        ASSERT_FALSE(heard.points_.empty());
        EXPECT_EQ(heard.points_.back(), 12);
        EXPECT_EQ(
            movie_input::ShownText(game.GetGuiManager(), "ToolWellPanel", "_root.challenge.points"),
            "Score: 12");
        ASSERT_FALSE(heard.seconds_.empty());
        char shown[8];
        std::snprintf(shown, sizeof(shown), "0:%02d", heard.seconds_.back());
        EXPECT_EQ(play.Text("ToolWellPanel", "challenge.time"), shown);
        EXPECT_GE(heard.seconds_.back(), 57);
        // The hearts of a challenge are its points, not the economy's.
        EXPECT_EQ(game.GetTokenEconomy()->GetTokenBalance(), 0u);

        // The clock runs down second by second and the challenge ends when it is out.
        RunGameSeconds(70.0f, [&] { return heard.completed > 0; });
        EXPECT_EQ(heard.completed, 1);
        ASSERT_GE(heard.seconds_.size(), 60u);
        EXPECT_EQ(heard.seconds_.back(), 0);
        EXPECT_EQ(heard.seconds_[heard.seconds_.size() - 2], 1);
        EXPECT_EQ(play.Text("ToolWellPanel", "challengeDone"), "{id:UI_CH_TIMEUP}");
        // The banner goes and the tally follows: twelve points and no time left, bronze.
        RunGameSeconds(4.0f, [&] { return heard.tallied > 0; });
        EXPECT_EQ(heard.ended, 1);
        EXPECT_EQ(heard.tallied, 1);
        RunGameSeconds(0.3f, [] { return false; });
        EXPECT_EQ(play.Text("TallyScreen", "stats"),
                  "{id:CH_POINTS}: 12\n{id:CH_TIME_BONUS}: 0\n{id:CH_TOTAL_POINTS}: 12");
        EXPECT_EQ(play.Text("TallyScreen", "medal"), "{id:UI_MEDAL_BRONZE}");
        // The exhibit's animals, one card a slot in the slots' order.
        const std::string animals = play.Text("TallyScreen", "animals");
        EXPECT_EQ(animals.rfind("Pip  ", 0), 0u) << animals;
        EXPECT_NE(animals.find("\nBramble  "), std::string::npos) << animals;
        EXPECT_EQ(heard.medals, (std::vector<std::string>{"total 1", "medal 1"}));
        EXPECT_EQ(heard.sounds, std::vector<std::string>{"Play_UI_Challenge_Medal_Bronze"});
        const ChallengeMedalRecord& record = tasks->GetGalleryItems().Find(id);
        EXPECT_EQ(record.GetLastScore(), 12);
        EXPECT_EQ(record.GetCurrentMedal(), 1);
        // Hearts after the end count for nothing.
        const size_t pointsBefore = heard.points_.size();
        play.Hearts(3);
        RunGameSeconds(0.3f, [] { return false; });
        EXPECT_EQ(heard.points_.size(), pointsBefore);
        // The tally's Continue leads to the challenge's results in the browser, whose Back
        // leads back to the park.
        SampleMovieInput input(game);
        ASSERT_TRUE(input.Click("TallyScreen", 320.0f, 430.0f));
        EXPECT_FALSE(input.IsOpen("TallyScreen"));
        ASSERT_TRUE(input.IsOpen("ChallengeBrowser"));
        const std::string results = input.Text("ChallengeBrowser", "detail");
        EXPECT_NE(results.find("{id:UI_MEDAL_BRONZE}"), std::string::npos) << results;
        EXPECT_NE(results.find("{id:UI_CH_LAST_SCORE}: 12"), std::string::npos) << results;
        EXPECT_NE(results.find("{id:UI_CH_BEST_SCORES}: 12  "), std::string::npos) << results;
        ASSERT_TRUE(input.Click("ChallengeBrowser", 110.0f, 430.0f));
        EXPECT_FALSE(input.IsOpen("ChallengeBrowser"));
    }

    // Again: thirty points reach gold within ten seconds, and the fifty or so seconds left
    // are its bonus.
    {
        ChallengeEars heard(game.GetMessageManager());
        play.Start();
        RunGameSeconds(0.3f, [] { return false; });
        ASSERT_FALSE(heard.points_.empty());
        EXPECT_EQ(heard.points_.front(), 0);
        for (int i = 0; i < 10; ++i) {
            play.Hearts(3);
            RunGameSeconds(0.9f, [] { return false; });
        }
        RunGameSeconds(1.0f, [&] { return heard.completed > 0; });
        EXPECT_EQ(heard.completed, 1);
        ASSERT_FALSE(heard.points_.empty());
        EXPECT_EQ(heard.points_.back(), 30);
        ASSERT_FALSE(heard.seconds_.empty());
        const int32_t left = heard.seconds_.back();
        EXPECT_GE(left, 48);
        EXPECT_LE(left, 55);
        EXPECT_EQ(play.Text("ToolWellPanel", "challengeDone"), "{id:UI_CH_COMPLETE}");
        RunGameSeconds(4.0f, [&] { return heard.tallied > 0; });
        RunGameSeconds(0.3f, [] { return false; });
        EXPECT_EQ(play.Text("TallyScreen", "stats"),
                  "{id:CH_POINTS}: 30\n{id:CH_TIME_BONUS}: " + std::to_string(left) +
                      "\n{id:CH_TOTAL_POINTS}: " + std::to_string(30 + left));
        EXPECT_EQ(play.Text("TallyScreen", "medal"), "{id:UI_MEDAL_GOLD}");
        // From bronze to gold: two medals more, the second and the third.
        EXPECT_EQ(heard.medals,
                  (std::vector<std::string>{"gold", "total 2", "medal 2", "medal 3"}));
        EXPECT_EQ(heard.sounds, std::vector<std::string>{"Play_UI_Challenge_Medal_Gold"});
        const ChallengeMedalRecord& record = tasks->GetGalleryItems().Find(id);
        EXPECT_EQ(record.GetLastScore(), 30 + left);
        EXPECT_EQ(record.GetCurrentMedal(), 3);
        SampleMovieInput input(game);
        ASSERT_TRUE(input.Click("TallyScreen", 320.0f, 430.0f));
        EXPECT_FALSE(input.IsOpen("TallyScreen"));
        EXPECT_NE(input.Text("ChallengeBrowser", "detail").find("{id:UI_MEDAL_GOLD}"),
                  std::string::npos);
        ASSERT_TRUE(input.Click("ChallengeBrowser", 110.0f, 430.0f));
        EXPECT_FALSE(input.IsOpen("ChallengeBrowser"));
    }

    // The statistics count the gold medal, on the zoo's page against the one challenge.
    StatTextFactory texts(nullptr, &tasks->GetDataSources(), tasks,
                          &game.GetTokenEconomy()->GetUnlockRegistry());
    ZooStatPage zoo(texts, game.GetResourceSystem());
    ExhibitStatPage exhibit(texts, nullptr);
    const std::vector<std::string> zooRows = FixedRows(zoo);
    const std::vector<std::string> exhibitRows = FixedRows(exhibit);
    ASSERT_EQ(zooRows.size(), 5u);
    ASSERT_EQ(exhibitRows.size(), 5u);
    EXPECT_EQ(zooRows[3], "3 1/1");
    EXPECT_EQ(exhibitRows[3], "3 1");
    ReleaseClock();
}

} // namespace
