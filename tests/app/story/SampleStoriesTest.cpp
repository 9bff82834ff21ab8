#include "../../resources/system/SystemTestSupport.h"
#include "StoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace story_test;

// The sample data set's loose-file folder, as the game finds it below its working folder.
std::string SampleDataFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(AMV_TEST_FIXTURES) / ".." / ".." / ".." / ".." / "data" / "data";
    return std::filesystem::weakly_canonical(folder).string();
}

TEST(SampleStories, TheBootStoryLoadsTheSampleSettingAndStartsThePlayStoryOnceItIsActive) {
    amv_test::SystemWorld resources({"Retail"}, 0, [](ResourceSystemSetup& setup) {
        setup.dataFolder = amv_test::WideText(SampleDataFolder() + "/");
    });
    KRMessageManager bus;
    StoryFactory factory(&bus, &KRMessageFactory::Instance());
    MessageRecorder recorder(&bus, FollowedMessages());
    StoryManager manager(&bus, resources.system.get(), &factory);

    manager.Init(StringToken("ToolStartupGameStories"));
    std::vector<StringToken> ids;
    manager.GetStoryIDs(ids);
    const std::vector<StringToken> expected = {StringToken("BootStory"),
                                               StringToken("PlayStory"),
                                               StringToken("MainMenu"),
                                               StringToken("TransitionToEnclosureExhibitView"),
                                               StringToken("TransitionToZooHub"),
                                               StringToken("UIFamilyHub"),
                                               StringToken("UIExhibitHub"),
                                               StringToken("UIPhotoGallery"),
                                               StringToken("UITutorialHub"),
                                               StringToken("ViewAchievements"),
                                               StringToken("Exhibit"),
                                               StringToken("UILanguageSelection"),
                                               StringToken("ExitToZooHub"),
                                               StringToken("ExitToExhibitHub"),
                                               StringToken("ExitToTutorialHub"),
                                               StringToken("IntroStory")};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(recorder.Take(),
              (Lines{"StartGameSimulation", "LoadSetting Setting=Settings/Sample/SampleSetting.xml "
                                            "InstanceName=SampleMeadow_Exhibit"}));

    KRMessage activated(MsgType::SettingActivated);
    bus.Send(&activated);
    EXPECT_EQ(recorder.Take(), (Lines{"StartStory StoryID=PlayStory", "StartGameSimulation",
                                      "StartGameSimulation"}));
    EXPECT_EQ(manager.FindStory(StringToken("BootStory"))->GetCurrentStateID(), 2);
    EXPECT_TRUE(manager.FindStory(StringToken("PlayStory"))->IsRunning());

    // A start at a location loads the setting at once through the boot story.
    StoryManager again(&bus, resources.system.get(), &factory);
    again.Init(StringToken("ToolStartupGameStories"));
    EXPECT_EQ(recorder.Take(),
              (Lines{"StartGameSimulation", "LoadSetting Setting=Settings/Sample/SampleSetting.xml "
                                            "InstanceName=SampleMeadow_Exhibit"}));
}

TEST(SampleStories, TheMainMenuOpensAndTheHubsStoriesLeadIntoTheExhibit) {
    amv_test::SystemWorld resources({"Retail"}, 0, [](ResourceSystemSetup& setup) {
        setup.dataFolder = amv_test::WideText(SampleDataFolder() + "/");
    });
    KRMessageManager bus;
    StoryFactory factory(&bus, &KRMessageFactory::Instance());
    std::vector<std::string> followed = FollowedMessages();
    for (const char* name :
         {"ActivateMainMenu", "ActivateZooHubScreen", "ActivateFamilyHubScreen",
          "ActivateExhibitHubScreen", "ActivateTutorialHubScreen", "ActivateLoadingScreen",
          "CloseGUI", "StopStory", "UnloadSettingAndSaveToExit"}) {
        followed.push_back(name);
    }
    MessageRecorder recorder(&bus, followed);
    MessageRecorder intro(&bus, {"StartIntroMovie"});
    // The player's start-up lists open the main menu; the retail list plays the intro movie
    // first.
    for (const char* list : {"RetailStartupGameStories", "FastIntroGameStories"}) {
        StoryManager other(&bus, resources.system.get(), &factory);
        other.Init(StringToken(list));
        if (std::string(list) == "RetailStartupGameStories") {
            EXPECT_EQ(intro.Take().size(), 1u);
            EXPECT_EQ(recorder.Take(), (Lines{"StartGameSimulation"}));
            KRMessage over(MsgType::MovieNowOver);
            bus.Send(&over);
            EXPECT_EQ(recorder.Take(), (Lines{"StartStory StoryID=MainMenu", "StartGameSimulation",
                                              "ActivateMainMenu"}));
            continue;
        }
        EXPECT_TRUE(intro.Take().empty());
        EXPECT_EQ(recorder.Take(), (Lines{"StartGameSimulation", "ActivateMainMenu"})) << list;
    }
    StoryManager manager(&bus, resources.system.get(), &factory);
    manager.Init(StringToken("NoStartupList"));
    recorder.Take();

    // The zoo hub enters the family: the setting loads, then the story it named starts.
    KRIntrusivePointer<KRPropertyMap> start(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*start, StringToken("StoryID"),
                                  StringToken("TransitionToEnclosureExhibitView"));
    KRPropertyMap::SetStringToken(*start, StringToken("InstanceName"),
                                  StringToken("UI_Animal_Viewing_Pen"));
    KRPropertyMap::SetStringToken(*start, StringToken("NextStoryID"), StringToken("UIFamilyHub"));
    KRPropertyMapMessage startMessage(MsgType::StartStory, start.Get());
    bus.Send(&startMessage);
    // The load waits for the story's start data: it goes out with the next delivery of posted
    // messages, for the instance it was given (whose own setting the setting manager loads).
    recorder.Take();
    bus.Update();
    const Lines loading = recorder.Take();
    ASSERT_FALSE(loading.empty());
    EXPECT_NE(std::find(loading.begin(), loading.end(), "ActivateLoadingScreen"), loading.end());
    EXPECT_EQ(loading.back(), "LoadSetting Setting=Settings/Sample/SampleSetting.xml "
                              "InstanceName=UI_Animal_Viewing_Pen");
    KRMessage activated(MsgType::SettingActivated);
    bus.Send(&activated);
    const Lines family = recorder.Take();
    ASSERT_GE(family.size(), 2u);
    EXPECT_EQ(family.back(), "ActivateFamilyHubScreen");
    // The family hub's choices are its screen's: its story goes nowhere on them.
    KRMessage choice(
        KRMessageTypeRegistry::Instance().FindIdByName(StringToken("FamilyHubGUIAction")));
    bus.Send(&choice);
    EXPECT_FALSE(manager.FindStory(StringToken("PlayStory"))->IsRunning());
    // The exhibit hub's play enters the exhibit: it loads, then its play starts.
    KRPropertyMap::SetStringToken(*start, StringToken("InstanceName"),
                                  StringToken("SampleMeadow_Exhibit"));
    KRPropertyMap::SetStringToken(*start, StringToken("NextStoryID"), StringToken("Exhibit"));
    bus.Send(&startMessage);
    bus.Update();
    EXPECT_EQ(recorder.Take().back(), "LoadSetting Setting=Settings/Sample/SampleSetting.xml "
                                      "InstanceName=SampleMeadow_Exhibit");
    bus.Send(&activated);
    EXPECT_TRUE(manager.FindStory(StringToken("PlayStory"))->IsRunning());

    // The way back from the hubs' screens opens the zoo hub at once; leaving the exhibit for it
    // ends the play, leaves the park for the exit setting (saving the zoo on the way) and opens
    // the zoo hub once the exit setting is active.
    recorder.Take();
    manager.StartStory(StringToken("TransitionToZooHub"));
    Lines hub = recorder.Take();
    EXPECT_EQ(std::count(hub.begin(), hub.end(), "ActivateZooHubScreen"), 1);
    manager.StartStory(StringToken("ExitToZooHub"));
    hub = recorder.Take();
    EXPECT_EQ(std::count(hub.begin(), hub.end(), "ActivateZooHubScreen"), 0);
    EXPECT_EQ(std::count(hub.begin(), hub.end(), "UnloadSettingAndSaveToExit"), 1);
    EXPECT_FALSE(manager.FindStory(StringToken("PlayStory"))->IsRunning());
    bus.Send(&activated);
    hub = recorder.Take();
    EXPECT_EQ(std::count(hub.begin(), hub.end(), "ActivateZooHubScreen"), 1);

    // The pause menu's other ways out of the exhibit end the play and go by the transition into
    // the family's viewing pen, where the exhibit hub or the tutorial hub opens.
    const struct {
        const char* story;
        const char* screen;
    } exits[] = {{"ExitToExhibitHub", "ActivateExhibitHubScreen"},
                 {"ExitToTutorialHub", "ActivateTutorialHubScreen"}};
    for (const auto& exit : exits) {
        SCOPED_TRACE(exit.story);
        bus.Send(&startMessage);
        bus.Update();
        bus.Send(&activated);
        ASSERT_TRUE(manager.FindStory(StringToken("PlayStory"))->IsRunning());
        recorder.Take();
        manager.StartStory(StringToken(exit.story));
        bus.Update();
        const Lines leaving = recorder.Take();
        EXPECT_FALSE(manager.FindStory(StringToken("PlayStory"))->IsRunning());
        EXPECT_EQ(std::count(leaving.begin(), leaving.end(), exit.screen), 0);
        ASSERT_FALSE(leaving.empty());
        EXPECT_EQ(leaving.back(), "LoadSetting Setting=Settings/Sample/SampleSetting.xml "
                                  "InstanceName=UI_Animal_Viewing_Pen");
        bus.Send(&activated);
        const Lines opened = recorder.Take();
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), exit.screen);
    }
}

TEST(SampleStories, ThePlayStoryAnswersTheArrivalFlightsLandingWithTheStageView) {
    amv_test::SystemWorld resources({"Retail"}, 0, [](ResourceSystemSetup& setup) {
        setup.dataFolder = amv_test::WideText(SampleDataFolder() + "/");
    });
    KRMessageManager bus;
    StoryFactory factory(&bus, &KRMessageFactory::Instance());
    std::vector<std::string> followed = FollowedMessages();
    followed.push_back("SwitchCamera");
    MessageRecorder recorder(&bus, followed);
    // The cameras the story switches to, by name.
    class CameraSwitches final : public KRUListener {
    public:
        explicit CameraSwitches(KRMessageManager* messages) : KRUListener(messages) {
            messages->Subscribe(MsgType::SwitchCamera, this);
        }
        void OnMessage(KRMessage* message) override {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            StringToken name;
            story_data::NameOf(payload->Get(StringToken("CameraName")), name);
            names.emplace_back(name.CStr());
        }
        std::vector<std::string> names;
    };
    CameraSwitches switches(&bus);
    StoryManager manager(&bus, resources.system.get(), &factory);
    manager.Init(StringToken("NoStartupList"));
    manager.StartStory(StringToken("PlayStory"));
    recorder.Take();
    // The landing as the flight tells it: another story's, then the play story's.
    const auto landed = [&bus](const char* story) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("StoryID"), StringToken(story));
        KRPropertyMap::SetStringToken(*payload, StringToken("StoryStateAction"),
                                      StringToken("ArrivedFromAbove"));
        KRPropertyMapMessage message(MsgType::GoToStoryState, payload.Get());
        bus.Send(&message);
    };
    landed("Exhibit");
    EXPECT_EQ(manager.FindStory(StringToken("PlayStory"))->GetCurrentStateID(), 1);
    recorder.Take();
    landed("PlayStory");
    EXPECT_EQ(manager.FindStory(StringToken("PlayStory"))->GetCurrentStateID(), 2);
    EXPECT_EQ(recorder.Take(),
              (Lines{"GoToStoryState StoryID=PlayStory StoryStateAction=ArrivedFromAbove",
                     "SwitchCamera"}));
    EXPECT_EQ(switches.names, std::vector<std::string>{"Default"});
}

} // namespace
