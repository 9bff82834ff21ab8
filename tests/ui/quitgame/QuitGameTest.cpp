#include "MovieInput.h"
#include "SampleGameTest.h"

#include "app/CommandLine.h"
#include "app/GameApplication.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "input/InputConfiguration.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/os/Signals.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/KRPropertyMap.h"
#include "tests/support/RecordingLog.h"
#include "ui/IGuiManager.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// However the player quits the park (a quit signal or the window's close, at any moment of the
// park's play, its leaving or its loading), the next start shows what was shown before.
namespace {

// What the player sees of the play: each animal's hearts, the exhibit's hearts and rank, and
// the tokens.
struct Earned {
    uint32_t pip = 0;
    uint32_t bramble = 0;
    uint32_t exhibitHearts = 0;
    int32_t rank = 0;
    uint32_t tokens = 0;
    bool operator==(const Earned& other) const {
        return pip == other.pip && bramble == other.bramble &&
               exhibitHearts == other.exhibitHearts && rank == other.rank && tokens == other.tokens;
    }
};

void PrintTo(const Earned& e, std::ostream* out) {
    *out << "Pip " << e.pip << ", Bramble " << e.bramble << ", exhibit " << e.exhibitHearts
         << " hearts at rank " << e.rank << ", " << e.tokens << " tokens";
}

// Hears the exhibit hub's play: the park's load for play follows.
class Played final : public KRUListener {
public:
    explicit Played(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::ExhibitHubGUIAction, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        const StringToken* action =
            payload != nullptr
                ? payload->GetValueOrDefault<StringToken>(StringToken("UIAction"), nullptr)
                : nullptr;
        clicked = clicked || (action != nullptr && *action == StringToken("playClicked"));
    }
    bool clicked = false;
};

constexpr float kToolWellPauseX = 597.0f;
constexpr float kToolWellPauseY = 428.0f;

class QuitGame : public SampleGameTest {
protected:
    QuitGame() { SetPlatform(&m_clock); }
    ~QuitGame() override {
        End();
        SetPlatform(&m_platform);
    }

    // Boots and walks from the main menu into the park (the saved one when there is one);
    // stopAt, when given, is asked after every frame of the walk and ends it early.
    bool Start(const std::function<bool()>& stopAt = nullptr) {
        if (!BootOwnSampleGame(m_commandLine, m_config, m_log, m_game)) {
            return false;
        }
        m_chooser = std::make_unique<SampleParkChooser>(m_game->GetMessageManager());
        m_game->GetApplication()->Start(m_config);
        const bool done = RunUntil([&] { return m_chooser->InPark() || (stopAt && stopAt()); });
        m_chooser.reset();
        return done;
    }
    void End() {
        m_chooser.reset();
        m_game.reset();
        amv::os::RestoreQuitSignalHandlers();
    }

    template <class Done>
    bool RunUntil(Done done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            m_clock.RunAhead(100);
            m_game->RunOneFrame();
        }
        return done();
    }
    void RunFrames(int32_t frames) {
        RunUntil([&] { return frames-- <= 0; });
    }

    SettingManager& Settings() { return *m_game->GetSettingManager(); }
    IEntityManager* ParkEntities() {
        SettingContent* content = Settings().GetSettingContent();
        return content != nullptr ? content->GetEntityManager() : nullptr;
    }
    uint32_t Hearts(const char* animal) {
        auto* entities = dynamic_cast<EntityManager*>(ParkEntities());
        Entity* found =
            entities != nullptr ? entities->FindEntityByName(StringToken(animal)).Get() : nullptr;
        const uint32_t none = 0;
        return found != nullptr
                   ? *found->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), &none)
                   : 0;
    }
    Earned Shown() {
        Earned e;
        e.pip = Hearts("SampleAnimal");
        e.bramble = Hearts("SampleAnimalElder");
        TokenEconomy& economy = *m_game->GetTokenEconomy();
        e.exhibitHearts = economy.GetCurrentSettingProgress().GetHeartCounter().GetAccumulated();
        e.rank = economy.GetCurrentSettingProgress().GetRankIndex();
        e.tokens = economy.GetTokenBalance();
        return e;
    }
    // The animal is cared for as its needs' care pays: the hearts go to it and to the exhibit.
    void Earn(const char* animal, int32_t hearts) {
        auto* entities = dynamic_cast<EntityManager*>(ParkEntities());
        ASSERT_NE(entities, nullptr);
        KRIntrusivePointer<KRPropertyMap> earned(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*earned, StringToken("EntityHandle"),
                                       entities->FindEntityByName(StringToken(animal)));
        KRPropertyMap::SetInt(*earned, StringToken("IntValue"), hearts);
        KRPropertyMapMessage message(MsgType::EarnedHearts, earned.Get());
        m_game->GetMessageManager()->Send(&message);
    }

    // The pause menu from the tool well, by its button.
    bool OpenPause() {
        const bool taken = movie_input::Click(m_game->GetGuiManager(), "ToolWellPanel",
                                              kToolWellPauseX, kToolWellPauseY);
        RunFrames(2);
        return taken && movie_input::IsOpen(m_game->GetGuiManager(), "ExhibitPauseScreen");
    }
    // The pause menu's button of that label; no frame runs after the click.
    bool ClickPause(const char* label) {
        IGuiManager* gui = m_game->GetGuiManager();
        const std::string button = movie_input::ControlLabelled(gui, "ExhibitPauseScreen", label);
        return !button.empty() && movie_input::ClickControl(gui, "ExhibitPauseScreen", button);
    }

    // A quit signal, as the system's kill sends it.
    static void Signal() {
        ASSERT_TRUE(amv::os::InstallQuitSignalHandlers());
        ASSERT_EQ(std::raise(SIGTERM), 0);
    }
    // The window's close button.
    void CloseWindow() {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = m_game->GetInputConfiguration()
                                    ->GetWindow()
                                    ->GetPlatformWindow()
                                    ->GetOsWindow()
                                    .GetId();
        ASSERT_EQ(SDL_PushEvent(&close), 1);
    }
    // Passes of the main loop, which takes the quit, until the game ends.
    bool RunToTheEnd() {
        GameApplication* application = m_game->GetApplication();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!application->IsQuitRequested() && std::chrono::steady_clock::now() < giveUp) {
            application->RunPass();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return application->IsQuitRequested();
    }
    // Whether the park's welcome shows within the frames (a tenth of a second each); it comes
    // a second after the entry.
    bool WelcomedWithin(int32_t frames) {
        IGuiManager* gui = m_game->GetGuiManager();
        bool welcomed = false;
        RunUntil([&] {
            welcomed = movie_input::IsOpen(gui, "TextPopUp") &&
                       movie_input::Text(gui, "TextPopUp", "_root.dialog.message") ==
                           "{id:UI_SAMPLE_WELCOME}";
            return welcomed || frames-- <= 0;
        });
        return welcomed;
    }
    // A quit signal, taken to the end of the game, which saves the zoo.
    void Quit() {
        Signal();
        ASSERT_TRUE(RunToTheEnd());
        End();
    }
    std::vector<std::string> QuitLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.lines) {
            if (line.rfind("quit: ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    SampleGamePlatform m_clock;
    TempFolder m_data;
    ScopedEnvironment m_dataFolder{"XDG_DATA_HOME", m_data.Path().c_str()};
    StartupConfig m_config;
    CommandLine m_commandLine;
    RecordingLog m_log;
    std::unique_ptr<GameBootstrap> m_game;
    std::unique_ptr<SampleParkChooser> m_chooser;
};

// One zoo through five starts, each quit at another moment; every start shows what the one
// before showed at its quit.
TEST_F(QuitGame, TheNextStartShowsWhatWasShownWhereverThePlayerQuit) {
    ASSERT_TRUE(Start());
    const Earned fresh = Shown();

    // A quit signal while the pause menu is open, hearts earned just before.
    Earn("SampleAnimal", 3);
    Earn("SampleAnimalElder", 2);
    Earned shown = Shown();
    ASSERT_EQ(shown.pip, fresh.pip + 3);
    ASSERT_TRUE(OpenPause());
    Signal();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(QuitLines(), (std::vector<std::string>{"quit: leaving the park first",
                                                     "quit: the zoo saved before the game ends"}));
    End();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Shown(), shown) << "quit with the pause menu open";

    // A quit signal in the frame the park begins to be left by the pause menu's way to the zoo
    // hub: its animals are not yet in the store.
    Earn("SampleAnimal", 10);
    Earn("SampleAnimalElder", 4);
    shown = Shown();
    ASSERT_GT(shown.rank, fresh.rank);
    ASSERT_TRUE(OpenPause());
    ASSERT_TRUE(ClickPause("{id:TO_MAN_ANIMALS}"));
    ASSERT_TRUE(RunUntil([&] { return Settings().GetState() == 3; }));
    Signal();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(QuitLines(), (std::vector<std::string>{"quit: the setting change ends first",
                                                     "quit: the zoo saved before the game ends"}));
    End();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Shown(), shown) << "quit as the park is left";

    // Two quits in a row: the window closed again while the way out leaves the park.
    Earn("SampleAnimal", 2);
    Earn("SampleAnimalElder", 1);
    shown = Shown();
    Signal();
    m_game->GetApplication()->RunPass();
    ASSERT_FALSE(m_game->GetApplication()->IsQuitRequested());
    CloseWindow();
    ASSERT_TRUE(RunToTheEnd());
    End();

    // Then a quit signal while the park loads for play, its animals spawning from the store.
    std::unique_ptr<Played> played;
    ASSERT_TRUE(Start([&] {
        if (played == nullptr) {
            played = std::make_unique<Played>(m_game->GetMessageManager());
        }
        return played->clicked && Settings().GetState() >= 17;
    }));
    played.reset();
    Signal();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(QuitLines(), (std::vector<std::string>{"quit: the setting change ends first",
                                                     "quit: the zoo saved before the game ends"}));
    End();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Shown(), shown) << "quit twice, then while the park loads";
}

// The park greets a zoo once: the zoo's save keeps that its player was welcomed, so the park
// entered after a restart does not greet again.
TEST_F(QuitGame, TheParkWelcomesAZooOnceAcrossStarts) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WelcomedWithin(60)) << "the zoo's first entry";
    Quit();
    ASSERT_TRUE(Start());
    EXPECT_FALSE(WelcomedWithin(60)) << "the same zoo after a restart";
    Quit();
    ASSERT_TRUE(Start());
    EXPECT_FALSE(WelcomedWithin(60)) << "the same zoo after a second restart";
}

} // namespace
