#include "../../resources/system/SystemTestSupport.h"
#include "StoryTestSupport.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids[0], StringToken("BootStory"));
    EXPECT_EQ(ids[1], StringToken("PlayStory"));
    EXPECT_EQ(ids[2], StringToken("MainMenu"));
    EXPECT_EQ(ids[3], StringToken("ZooEntryStory"));
    EXPECT_EQ(ids[4], StringToken("UILanguageSelection"));
    EXPECT_EQ(ids[5], StringToken("ExitToZooHub"));
    EXPECT_EQ(ids[6], StringToken("IntroStory"));
    EXPECT_EQ(recorder.Take(), (Lines{"StartGameSimulation",
                                      "LoadSetting Setting=Settings/Sample/SampleSetting.xml"}));

    KRMessage activated(MsgType::SettingActivated);
    bus.Send(&activated);
    EXPECT_EQ(recorder.Take(), (Lines{"StartStory StoryID=PlayStory", "StartGameSimulation",
                                      "StartGameSimulation"}));
    EXPECT_EQ(manager.FindStory(StringToken("BootStory"))->GetCurrentStateID(), 2);
    EXPECT_TRUE(manager.FindStory(StringToken("PlayStory"))->IsRunning());

    // A start at a location loads the setting at once through the boot story.
    StoryManager again(&bus, resources.system.get(), &factory);
    again.Init(StringToken("ToolStartupGameStories"));
    EXPECT_EQ(recorder.Take(), (Lines{"StartGameSimulation",
                                      "LoadSetting Setting=Settings/Sample/SampleSetting.xml"}));
}

TEST(SampleStories, TheMainMenuOpensAndTheZooEntryStoryLoadsTheParkOnceOneIsChosen) {
    amv_test::SystemWorld resources({"Retail"}, 0, [](ResourceSystemSetup& setup) {
        setup.dataFolder = amv_test::WideText(SampleDataFolder() + "/");
    });
    KRMessageManager bus;
    StoryFactory factory(&bus, &KRMessageFactory::Instance());
    std::vector<std::string> followed = FollowedMessages();
    followed.push_back("ActivateMainMenu");
    MessageRecorder recorder(&bus, followed);
    MessageRecorder intro(&bus, {"StartIntroMovie"});
    // The player's start-up lists open the main menu and wait for a park; the retail list plays
    // the intro movie first.
    for (const char* list : {"RetailStartupGameStories", "FastIntroGameStories"}) {
        StoryManager other(&bus, resources.system.get(), &factory);
        other.Init(StringToken(list));
        if (std::string(list) == "RetailStartupGameStories") {
            EXPECT_EQ(intro.Take().size(), 1u);
            EXPECT_EQ(recorder.Take(), (Lines{"StartGameSimulation"}));
            KRMessage over(MsgType::MovieNowOver);
            bus.Send(&over);
            EXPECT_EQ(
                recorder.Take(),
                (Lines{"StartStory StoryID=MainMenu", "StartGameSimulation", "ActivateMainMenu",
                       "StartStory StoryID=ZooEntryStory", "StartGameSimulation"}));
            continue;
        }
        EXPECT_TRUE(intro.Take().empty());
        EXPECT_EQ(recorder.Take(),
                  (Lines{"StartGameSimulation", "ActivateMainMenu", "StartGameSimulation"}))
            << list;
    }
    StoryManager manager(&bus, resources.system.get(), &factory);
    manager.Init(StringToken("NoStartupList"));
    recorder.Take();

    manager.StartStory(StringToken("MainMenu"));
    manager.StartStory(StringToken("ZooEntryStory"));
    EXPECT_EQ(recorder.Take(),
              (Lines{"StartGameSimulation", "ActivateMainMenu", "StartGameSimulation"}));
    // Nothing loads until a park is chosen.
    KRMessage activated(MsgType::SettingActivated);
    bus.Send(&activated);
    EXPECT_TRUE(recorder.Take().empty());

    KRMessage hub(
        KRMessageTypeRegistry::Instance().FindIdByName(StringToken("ActivateZooHubScreen")));
    bus.Send(&hub);
    EXPECT_EQ(recorder.Take(), (Lines{"LoadSetting Setting=Settings/Sample/SampleSetting.xml"}));
    bus.Send(&activated);
    EXPECT_EQ(recorder.Take(), (Lines{"StartStory StoryID=PlayStory", "StartGameSimulation",
                                      "StartGameSimulation"}));
    EXPECT_EQ(manager.FindStory(StringToken("ZooEntryStory"))->GetCurrentStateID(), 2);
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
    landed("ZooEntryStory");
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
