#include "SampleGameTest.h"

#include "app/CommandLine.h"
#include "app/GameApplication.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "core/refs/EntityHandle.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/gpu/Device.h"
#include "properties/KRPropertyMap.h"
#include "render/lighting/LightRig.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/system/RenderSystem.h"
#include "tests/support/RecordingLog.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/controllers/ControllerManager.h"
#include "world/controllers/MagicMomentControllers.h"
#include "world/controllers/MotionEffectControllers.h"
#include "world/controllers/PhysicsReactionControllers.h"
#include "world/controllers/ToyControllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The game's start-up stories over the sample park, as the game's start runs them. Apart from
// the other sample-data cases: it waits for the storm in the game's own time.
namespace {

class SampleSettingTest : public SampleGameTest {};

amv::gpu::Device* StoryDevice() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice() : nullptr;
}

} // namespace

namespace {

// Hears, in order, the light blends, the smart balls' reactions and the cleaning of the two
// sample animals.
class ParkControllerEchoes final : public KRUListener {
public:
    explicit ParkControllerEchoes(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::InteroplateLight, this);
        manager->Subscribe(MsgType::SmartBallReactionOccurred, this);
    }
    // The animals' GUIDs come with the park.
    void WatchAnimal(uint32_t guid) {
        GetManager()->SubscribeTarget(static_cast<int32_t>(guid),
                                      MsgType::SubtractFromEntityDirtLevel, this);
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::SmartBallReactionOccurred) {
            ++reactions;
        } else if (const auto* amount = dynamic_cast<const IntMessage*>(message)) {
            // Only the storm's: an animal is washed a little by other things in the park too.
            if (!heard.empty()) {
                heard.push_back("clean " + std::to_string(amount->GetValue()));
            }
        } else if (const auto* blend = dynamic_cast<KRPropertyMapMessage*>(message)) {
            const StringToken* name = blend->GetPayload() != nullptr
                                          ? blend->GetPayload()->GetValueOrDefault<StringToken>(
                                                StringToken("LightName"), nullptr)
                                          : nullptr;
            heard.push_back(std::string("light ") + (name != nullptr ? name->CStr() : "?"));
        }
    }
    int32_t reactions = 0;
    std::vector<std::string> heard;
};

// A controller of the type made for the entity by the setting's controller manager, as its
// description would; null when none was made.
KRController* MakeParkController(SettingContent& content, Entity* owner,
                                 KRPropertyMap& description) {
    auto* controllers = dynamic_cast<ControllerManager*>(content.GetEntityDeletion());
    if (controllers == nullptr || owner == nullptr) {
        return nullptr;
    }
    return controllers->CreateController(EntityHandle(owner, nullptr), description);
}

// The mean of the colour channels of the frame the game presented last, over the rows from
// the fraction `top` of its height to `bottom`; 0 without a frame.
double MeanPresentedBrightness(double top = 0.0, double bottom = 1.0) {
    amv::gpu::Device* device = StoryDevice();
    if (device == nullptr || device->GetPresentedFrame().empty()) {
        return 0.0;
    }
    const std::vector<uint8_t>& frame = device->GetPresentedFrame();
    const size_t rows = static_cast<size_t>(device->GetSwapSettings().height);
    const size_t rowBytes = rows > 0 ? frame.size() / rows : 0;
    const auto first = static_cast<size_t>(top * static_cast<double>(rows));
    const auto last = static_cast<size_t>(bottom * static_cast<double>(rows));
    double sum = 0.0;
    size_t pixels = 0;
    for (size_t i = first * rowBytes; i < last * rowBytes && i + 3 < frame.size(); i += 4) {
        sum += frame[i] + frame[i + 1] + frame[i + 2];
        ++pixels;
    }
    return pixels > 0 ? sum / (3.0 * static_cast<double>(pixels)) : 0.0;
}

// The sky is the top of the park's view, the park the band under the horizon and above the
// tool well.
constexpr double kSkyBottom = 0.1;
constexpr double kParkTop = 0.2;
constexpr double kParkBottom = 0.38;

KRIntrusivePointer<KRPropertyMap> ControllerOfType(int32_t type) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetInt(*description, StringToken("ControllerFactoryType"), type);
    return description;
}

} // namespace

// The play story brings a storm over the park by the delay timer a while into the visit and
// lets it pass, and the park's controllers reach the setting's services: the storm's rain washes
// animals of the setting's animal list, a smart ball finds an animal through the proximity finders,
// a bubble floats by the physics scene's anti-gravity, and a magic moment holds its state queue.
TEST_F(SampleSettingTest, ThePlayStoryBringsTheStormAndTheControllersReachTheSettingsServices) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    config.width = 160;
    config.height = 120;
    CommandLine commandLine;
    RecordingLog log;
    // The park's clock runs ahead of the wall clock once the park is entered: the storm is half
    // a minute away.
    SampleGamePlatform platform;
    SetPlatform(&platform);
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    ParkControllerEchoes echoes(bootstrap.GetMessageManager());
    // The start-up stories run as the game's start runs them: the main menu opens, the player
    // picks the park and the family in the zoo hub, the family's park loads behind the hubs,
    // and the exhibit hub's play loads it again and starts the play story once it is active.
    SampleParkChooser player(bootstrap.GetMessageManager());
    bootstrap.GetApplication()->Start(config);
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    // The game's time runs at most as fast as the wall clock's and a frame is at most 100 ms of
    // it. The park is drawn for five frames once it has loaded, for its brightness by day (the
    // load leaves a frame to skip, and a frame shows at the start of the next); the frames
    // before and after those go undrawn: drawn under the sanitizers, five seconds of the game
    // took minutes on a busy machine.
    int32_t dayFrames = 0;
    double dayBrightness = 0.0;
    double daySky = 0.0;
    double dayPark = 0.0;
    bool watching = false;
    // Frames in the park, each 0.1 s or more of the game's time.
    int32_t parkFrames = 0;
    while (echoes.heard.empty() && seconds() < 400.0) {
        dayBrightness = MeanPresentedBrightness();
        daySky = MeanPresentedBrightness(0.0, kSkyBottom);
        dayPark = MeanPresentedBrightness(kParkTop, kParkBottom);
        const bool loaded = player.InPark();
        DrawFrames(bootstrap, loaded && dayFrames < 5);
        dayFrames += loaded && dayFrames < 5 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (loaded && dayFrames >= 5) {
            platform.RunAhead(100);
            ++parkFrames;
        }
        bootstrap.RunOneFrame();
        // The park behind the hubs, loaded first, is not the one played in.
        if (!player.InPark()) {
            echoes.heard.clear();
            parkFrames = 0;
        } else if (!watching) {
            watching = true;
            for (const char* animal : {"SampleAnimal", "SampleAnimalElder"}) {
                for (uint32_t guid : SampleEntityGUIDs(bootstrap, animal)) {
                    echoes.WatchAnimal(guid);
                }
            }
        }
    }
    EXPECT_EQ(log.With("story PlayStory enters state "), std::vector<std::string>{"1"});
    // The play story gave the player the hand.
    EXPECT_EQ(bootstrap.GetInputConfiguration()->GetHandlerSet(0)->GetMode(0), 2);
    ASSERT_FALSE(echoes.heard.empty()) << "no storm after " << seconds() << " s";
    EXPECT_EQ(echoes.heard[0], "light storm");
    // The visit starts by day: the storm comes once the player has been in the park a while,
    // not as the park is first seen.
    EXPECT_GE(parkFrames, 250) << "the storm came " << parkFrames / 10 << " s into the visit";
    auto* rig = dynamic_cast<LightRig*>(bootstrap.GetSettingManager()->GetLightRig());
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->currentTimeOfDay, rig->FindTimeOfDay("storm"));
    SettingContent* content = bootstrap.GetSettingManager()->GetSettingContent();
    ASSERT_NE(content, nullptr);
    auto* entities = dynamic_cast<EntityManager*>(content->GetEntityManager());
    ASSERT_NE(entities, nullptr);

    // A ball on the crate, the rock a bubble, a magic moment for the elder animal.
    Entity* crate = entities->FindEntityByName(StringToken("SampleCrate")).Get();
    Entity* rock = entities->FindEntityByName(StringToken("SampleRock")).Get();
    Entity* elder = entities->FindEntityByName(StringToken("SampleAnimalElder")).Get();
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(rock, nullptr);
    ASSERT_NE(elder, nullptr);
    // Wherever the crate came to lie: the ground probe is not the question here.
    KRIntrusivePointer<KRPropertyMap> ball = ControllerOfType(30);
    KRPropertyMap::SetBool(*ball, StringToken("AllowFlying"), true);
    ASSERT_NE(dynamic_cast<SmartBallController*>(MakeParkController(*content, crate, *ball)),
              nullptr);
    auto* bubble = dynamic_cast<FloatingBubbleController*>(
        MakeParkController(*content, rock, *ControllerOfType(32)));
    ASSERT_NE(bubble, nullptr);
    auto* floating = dynamic_cast<AntiGravityController*>(bubble->GetAntiGravity());
    ASSERT_NE(floating, nullptr);
    EXPECT_NE(floating->GetAction(), nullptr) << "the scene's anti-gravity made no action";
    auto* stage = dynamic_cast<MagicMomentController*>(
        MakeParkController(*content, elder, *ControllerOfType(29)));
    ASSERT_NE(stage, nullptr);
    EXPECT_NE(dynamic_cast<MagicMomentQueue*>(stage->GetTasks()), nullptr);
    // The elder has a task scope of its own to mirror its properties into.
    EXPECT_NE(dynamic_cast<TrackedPropertySync*>(stage->GetTracking()), nullptr);

    const auto storm = std::chrono::steady_clock::now();
    const auto washed = [&echoes] {
        return std::find(echoes.heard.begin(), echoes.heard.end(), "clean 10") !=
               echoes.heard.end();
    };
    while ((echoes.reactions == 0 || !washed()) &&
           std::chrono::steady_clock::now() - storm < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bootstrap.RunOneFrame();
    }
    // The park is drawn darker under the storm's light, and the sky with it. (A frame
    // shows at the start of the next.)
    DrawFrames(bootstrap, true);
    for (int32_t i = 0; i < 3; ++i) {
        bootstrap.RunOneFrame();
    }
    EXPECT_GT(dayBrightness, 0.0);
    EXPECT_LT(MeanPresentedBrightness(), 0.75 * dayBrightness);
    // The sky darkens with the park: by day it is the full sky, under the storm it keeps to the
    // park's share of its day light rather than shining on over a dark park.
    const double skyShare = MeanPresentedBrightness(0.0, kSkyBottom) / daySky;
    const double parkShare = MeanPresentedBrightness(kParkTop, kParkBottom) / dayPark;
    EXPECT_GT(daySky, 80.0);
    EXPECT_LT(skyShare, 0.6);
    EXPECT_NEAR(skyShare, parkShare, 0.25);
    EXPECT_GT(echoes.reactions, 0) << "the ball found no animal";
    EXPECT_TRUE(washed()) << ::testing::PrintToString(echoes.heard);

    // The storm passes: the park is lit by day again.
    for (int32_t frame = 0; frame < 400 && echoes.heard.back() != "light day"; ++frame) {
        platform.RunAhead(100);
        bootstrap.RunOneFrame();
    }
    EXPECT_EQ(echoes.heard.back(), "light day");
    EXPECT_EQ(rig->currentTimeOfDay, rig->FindTimeOfDay("day"));

    // The controllers' neighbours, told at each of the two loads; none stands in.
    const std::vector<std::string> told = log.With("controllers: ");
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()),
              (std::set<std::string>{"AI sets (AIController, SimpleAIController)", "day and night",
                                     "touch reactions, contact messages, behaviour responses",
                                     "symptoms and scanner"}));
}
