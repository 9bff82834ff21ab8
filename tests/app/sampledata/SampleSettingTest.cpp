/*
 * Runs the real game over the sample data and checks what it does from outside: the messages it
 * sends, the lines it logs, the state of its entities and the pixels it presents. A case reads the
 * start-up configuration, builds the bootstrap and, where it needs the park, puts its listeners on
 * the message bus before asking for the load, because they hear nothing sent earlier. It then
 * steps frames by hand and looks at the result. Log checks depend on exact wording and sometimes
 * on line order. One case boots no game: it rebuilds the sample packages and compares their bytes
 * with those kept in the data.
 */
#include "PrivateRuntimeFolder.h"
#include "SampleGameTest.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "app/CommandLine.h"
#include "app/GameApplication.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/StoryDataReads.h"
#include "app/services/ObjectList.h"
#include "boot/GameBootstrap.h"
#include "boot/world/SpawnBootParts.h"
#include "core/math/Matrix44.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/PhysicsWorld.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavSphere.h"
#include "platform/gpu/Device.h"
#include "platform/physics/World.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/enums/KRUResourceType.h"
#include "properties/rules/RuleWorldServices.h"
#include "render/lighting/LightRig.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/RenderModeTable.h"
#include "render/system/DevTextWriter.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"
#include "resources/system/ResourceSystem.h"
#include "tests/support/RecordingLog.h"
#include "tools/pkgwrite/PackageWriterCommand.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/WaterVolumes.h"
#include "world/attach/AttachmentFactories.h"
#include "world/attach/AttachmentManager.h"
#include "world/controllers/ControllerManager.h"
#include "world/controllers/MagicMomentControllers.h"
#include "world/controllers/MotionEffectControllers.h"
#include "world/controllers/PhysicsReactionControllers.h"
#include "world/controllers/ToyControllers.h"
#include "world/spawn/InstanceCapPool.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Gives the whole file as it lies on disk; binary mode keeps line ends untranslated, which a
// byte-for-byte comparison of packages needs. A file that cannot be opened gives an empty string
// rather than an error, so a caller has to test for that itself.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Prints the developer text's lines every frame, as a diagnostic of the game would.
class DevTextPrinter final : public KRUListener {
public:
    // Subscribes as it is built, so constructing the printer is all a case has to do; it must stay
    // in scope for as long as frames are expected to show its lines.
    explicit DevTextPrinter(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::PrintDevText, this);
    }
    void OnMessage(KRMessage* message) override {
        // The lines go into the object the message carries, so they have to be printed again for
        // each message. A message of another class is passed over.
        if (auto* print = dynamic_cast<PrintDevTextMessage*>(message)) {
            // These strings are part of the picture in frame_devtext.png: changing a letter or the
            // order here means writing that PNG again.
            print->GetLines()->Print("Ambervale Demo");
            print->GetLines()->PrintSeparator();
            print->GetLines()->Print("SampleMeadow 1024x768");
        }
    }
};

// The native device behind the renderer, or null when there is no render system yet or its device
// is of another class. It is looked up anew on each call, so nothing is held from one bootstrap to
// the next.
amv::gpu::Device* GameDevice() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice() : nullptr;
}

// The frame the game presented last against a PNG under fixtures/, colour channels only. Set
// AMV_UPDATE_GOLDENS=1 to write the PNG again after a deliberate change, and look at it before
// checking it in.
void ComparePresentedFrame(const char* name) {
    amv::gpu::Device* device = GameDevice();
    // A fatal assertion in a helper leaves the helper alone: the calling test is marked as failed
    // but runs on with its next statement.
    ASSERT_NE(device, nullptr);
    const uint32_t width = device->GetSwapSettings().width;
    const uint32_t height = device->GetSwapSettings().height;
    // A reference to the device's own buffer, not a copy: it shows the last presented frame as
    // long as no further frame is run.
    const std::vector<uint8_t>& frame = device->GetPresentedFrame();
    ASSERT_EQ(frame.size(), size_t{width} * height * 4);
    const std::string path = std::string(AMV_TEST_FIXTURES) + "/" + name;
    // The value has to be exactly "1"; unset or set to anything else, the comparison runs. When
    // writing, the helper returns before comparing, so such a run says nothing about whether the
    // old picture still matched.
    const char* update = std::getenv("AMV_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(device->SavePresentedFrame(path.c_str()));
        return;
    }
    png_image image{};
    // libpng's simplified interface refuses an image whose version is not set, so this comes
    // before the first call. On failure it leaves its reason in image.message, which the
    // assertions print.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()))
        << path << ": " << image.message << " (AMV_UPDATE_GOLDENS=1 writes it)";
    // Asks libpng to convert whatever the PNG holds to the byte order of the presented frame:
    // blue, green, red, alpha. Without it the channels could not be compared index by index.
    image.format = PNG_FORMAT_BGRA;
    // Both sizes have to agree before any pixels are read: the buffer below is sized from the
    // frame, not from the PNG, and a larger picture would be written past its end.
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    std::vector<uint8_t> golden(frame.size(), 0);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), width * 4, nullptr))
        << image.message;
    // Counts each differing pixel but reports just the first five, since && leaves the counter
    // alone for equal pixels. With 7 wrong pixels there are five messages, and the last check
    // still shows 7 against 0.
    int wrong = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        const bool same =
            frame[i] == golden[i] && frame[i + 1] == golden[i + 1] && frame[i + 2] == golden[i + 2];
        if (!same && wrong++ < 5) {
            // Turns the byte offset back into a column and row. At a width of 320, offset 1288 is
            // pixel 322, reported as 2,1. The colours are printed from index 2 down to 0, so the
            // message reads red, green, blue.
            ADD_FAILURE() << name << " pixel " << (i / 4) % width << "," << (i / 4) / width << ": "
                          << int{frame[i + 2]} << "," << int{frame[i + 1]} << "," << int{frame[i]}
                          << " golden " << int{golden[i + 2]} << "," << int{golden[i + 1]} << ","
                          << int{golden[i]};
        }
    }
    EXPECT_EQ(wrong, 0) << name;
}

// Keeps the milestones of a setting's load in the order they arrive, as text, so that a whole load
// can be compared with one list.
class Recorder final : public KRUListener {
public:
    explicit Recorder(KRMessageManager* manager) : KRUListener(manager) {
        // The last branch of OnMessage takes whatever is not one of the first three types for
        // SettingFullyLoaded. A type added to this list needs a branch of its own there, or it is
        // recorded under the wrong name.
        for (int32_t type : {MsgType::SettingIsChanging, MsgType::ExhibitPlayReset,
                             MsgType::SettingActivated, MsgType::SettingFullyLoaded}) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::SettingActivated) {
            // The activation carries the setting's name. If the message were of another class, the
            // entry would end after the space, and the comparison with "SettingActivated
            // SampleMeadow" would fail instead of crashing.
            const auto* id = dynamic_cast<const StringTokenMessage*>(message);
            seen.push_back(std::string("SettingActivated ") +
                           (id != nullptr ? id->GetValue().CStr() : ""));
        } else if (type == MsgType::ExhibitPlayReset) {
            seen.push_back("ExhibitPlayReset");
        } else if (type == MsgType::SettingIsChanging) {
            seen.push_back("SettingIsChanging");
        } else {
            seen.push_back("SettingFullyLoaded");
        }
    }
    std::vector<std::string> seen;
};

// The park's own instance, as the boot story loads it: its build slots are filled.
constexpr const char* kParkInstance = "SampleMeadow_Exhibit";

class SampleSettingTest : public SampleGameTest {};

// The placed instances of a particle system, by its (normalised) name.
int32_t CountParticleSystems(const char16_t* name) {
    // Without a render system the count is simply 0, so a check for "none yet" passes in that
    // state, while a check for one instance fails.
    ParticleManager* particles = RenderSystem::GetInstance() != nullptr
                                     ? RenderSystem::GetInstance()->GetParticles()
                                     : nullptr;
    int32_t count = 0;
    if (particles != nullptr) {
        for (const auto& instance : particles->GetInstances()) {
            // The null test comes first because && binds tighter than the conditional: an empty
            // slot adds 0 and its name is not read. Both names are compared as tokens, so the path
            // given must reduce to the same token as the instance's.
            count += instance && instance->GetName() == UnicodeStringToken(name) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(SampleSettingTest, TheSampleSettingLoadsThroughEveryStepAndFramesGoOn) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    // Declared before the bootstrap that writes to it: locals are destroyed in reverse order, so
    // the log is still there while the game shuts down.
    RecordingLog log;
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    // Has to be subscribed before the load is asked for, or the first milestones would be lost.
    // The result of the load call is not looked at; a load that stops early shows as a shorter
    // list in the comparison that follows.
    Recorder recorder(bootstrap.GetMessageManager());
    LoadSampleSetting(bootstrap, kParkInstance);
    // Compares the whole sequence, so a repeated or swapped milestone fails as well as an absent
    // one. The setting activates as SampleMeadow although the load named the instance
    // SampleMeadow_Exhibit.
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"SettingIsChanging", "ExhibitPlayReset",
                                        "SettingActivated SampleMeadow", "SettingFullyLoaded"}));
    DrawFrames(bootstrap, false);
    // Frames go on over the active setting.
    for (int32_t i = 0; i < 3; ++i) {
        bootstrap.RunOneFrame();
    }
    std::vector<std::string> states;
    for (const std::string& line : log.lines) {
        // A find from the end limited to position 0 is a test for "starts with". The prefix is 14
        // characters long, so "setting state 13" leaves "13".
        if (line.rfind("setting state ", 0) == 0) {
            states.push_back(line.substr(14));
        }
    }
    // State 13 waits for the setting's package, as a player's game does.
    const std::vector<std::string> expected = {"1",  "2",  "3",  "4",  "5",  "6",  "7",
                                               "8",  "9",  "11", "12", "13", "14", "15",
                                               "16", "17", "18", "19", "20", "0"};
    // The numbers are kept as the log has them, in order: the list passes from 9 straight to 11
    // and closes with 0. A state entered twice would appear twice and fail here.
    EXPECT_EQ(states, expected);
    // The inventory has no loose copy: it comes from data/Packfiles/, found in the SKU folder.
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("SampleSetting.pkg"), std::string::npos) << line;
    }
    // The synchronous flag makes the answer available on return, so no frames have to be run
    // between asking and checking.
    EXPECT_NE(
        bootstrap.GetResourceSystem()->RequestPropertyMap(
            UnicodeStringToken(u"Settings/Sample/SampleInventory.xml"), kResourceLoadSynchronous),
        nullptr);
    // Completes the proof that the inventory came out of the package: the request above succeeded
    // although no loose file lies at this path. The path is relative and so resolves against the
    // current working directory.
    EXPECT_FALSE(std::filesystem::exists("data/Retail/Settings/Sample/Retail/SampleInventory.xml"));
    // The setting's package list asked for its one package and heard it mounted; the keys star
    // animals keep on leaving a setting are in the data.
    EXPECT_EQ(log.With("setting packages "), (std::vector<std::string>{"asked: 1", "mounted: 1"}));
    KRIntrusivePointer<IKRPropertyContainer> kept =
        bootstrap.GetResourceSystem()->RequestPropertyMap(
            UnicodeStringToken(u"Actors/Animal/Data/StarAnimalSaveToInstanceData.dsc"),
            kResourceLoadSynchronous);
    ASSERT_NE(kept, nullptr);
    // The container alone is not enough: the list of keys has to be present in it as a vector
    // under this name.
    EXPECT_NE(story_data::VectorAt(*kept, StringToken("StarAnimalSaveToInstanceData")), nullptr);
    // The entity group mapper reads its groups with the group reader.
    EXPECT_EQ(log.With("wire 150 "), std::vector<std::string>{"EntityGroupIdMapper 1 groups"});
    // Footsteps on each ground of the sample raise that ground's own particles.
    EXPECT_EQ(log.With("wire 151 "),
              std::vector<std::string>{"SurfaceTypeTable 3 surfaces described"});
    KRIntrusivePointer<IKRPropertyContainer> surfaces =
        bootstrap.GetResourceSystem()->RequestPropertyMap(
            UnicodeStringToken(u"Scripts/SurfaceProperties.xml"), kResourceLoadSynchronous);
    ASSERT_NE(surfaces, nullptr);
    for (const char* ground : {"Dirt", "Grass", "Water"}) {
        KRIntrusivePointer<IKRPropertyContainer> surface;
        // The pointer is declared inside the loop, so each ground starts with an empty one and
        // cannot pass on the map found for the ground before it. The assertion is fatal because
        // the next lines read through it.
        ASSERT_TRUE(surfaces->GetMapOr(surface, StringToken(ground), nullptr)) << ground;
        EXPECT_TRUE(surface->Get(StringToken("FootstepParticles"))->HasValue()) << ground;
        // The footstep controller finds that system.
        ParticleSystemCache particles(&bootstrap.GetResourceSystem()->GetDatabase());
        EXPECT_NE(particles.Get(ReadEffectName(*surface, StringToken("FootstepParticles"))),
                  nullptr)
            << ground;
    }

    // The active sample setting is lit by the data's own default rig.
    auto* rig = dynamic_cast<LightRig*>(bootstrap.GetSettingManager()->GetLightRig());
    ASSERT_NE(rig, nullptr) << "Environments/Lights/Data/default did not load";
    EXPECT_EQ(rig->GetHandles().size(), 1u);

    // Two seconds after the setting became active the crate's delayed effect starts its
    // sparkle, placed where the crate lies.
    const char16_t* sparkle = u"particles/sparkle.psys";
    // Checked before the wait so that the loop below measures something: were the sparkle already
    // placed, the loop would end at once and the delay would go unnoticed.
    EXPECT_EQ(CountParticleSystems(sparkle), 0) << "not before the delay";
    // Undrawn frames are quick: each is held to 10 ms, so that 400 of them span the delay.
    int32_t frames = 0;
    // Stops at the first frame that shows the sparkle. The upper limit gives 400 frames of at
    // least 10 ms, or 4 seconds, twice the delay of two seconds, so an effect that fails to start
    // ends the wait instead of hanging the test.
    for (; frames < 400 && CountParticleSystems(sparkle) == 0; ++frames) {
        // The deadline is taken before the frame is run, so the frame's own time counts towards
        // the 10 ms: one that took 3 ms sleeps about 7 more, and one that took 12 ms does not
        // sleep.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        bootstrap.RunOneFrame();
        std::this_thread::sleep_until(until);
    }
    // Fatal, and exactly one: the position checks below sit inside a search over the instances and
    // would pass without comparing anything if none were there.
    ASSERT_EQ(CountParticleSystems(sparkle), 1) << "after " << frames << " frames";
    SettingContent* content = bootstrap.GetSettingManager()->GetSettingContent();
    auto* entities = dynamic_cast<EntityManager*>(content->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    Entity* crate = entities->FindEntityByName(StringToken("SampleCrate")).Get();
    ASSERT_NE(crate, nullptr);
    for (const auto& instance : RenderSystem::GetInstance()->GetParticles()->GetInstances()) {
        if (instance && instance->GetName() == UnicodeStringToken(sparkle)) {
            // Row 3 of a world matrix holds the position, with x, y and z in columns 0 to 2. The
            // ground position is compared here, not the height.
            EXPECT_NEAR(instance->GetWorldMatrix().At(3, 0), crate->GetWorldMatrix().At(3, 0),
                        0.01f);
            EXPECT_NEAR(instance->GetWorldMatrix().At(3, 2), crate->GetWorldMatrix().At(3, 2),
                        0.01f);
        }
    }
}

// Hears the light blends the weather machine asks for, by light name.
class LightBlendLog final : public KRUListener {
public:
    explicit LightBlendLog(KRMessageManager* manager) : KRUListener(manager) {
        // The type's name is spelled this way in MsgType as well; the subscription depends on that
        // constant.
        manager->Subscribe(MsgType::InteroplateLight, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* blend = dynamic_cast<KRPropertyMapMessage*>(message);
        const StringToken* name = blend != nullptr && blend->GetPayload() != nullptr
                                      ? blend->GetPayload()->GetValueOrDefault<StringToken>(
                                            StringToken("LightName"), nullptr)
                                      : nullptr;
        // A blend without a payload or without a name still leaves an entry, "?", so it cannot
        // slip by: the list gets longer and no longer matches the expected names.
        names.emplace_back(name != nullptr ? name->CStr() : "?");
    }
    std::vector<std::string> names;
};

TEST_F(SampleSettingTest, TheDayLayerLoadsAndTheWeatherMachineBlendsTheLightToTheStorm) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    RecordingLog log;
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    ASSERT_TRUE(LoadSampleSetting(bootstrap, kParkInstance));
    SettingContent* content = bootstrap.GetSettingManager()->GetSettingContent();
    ASSERT_NE(content, nullptr);
    IKRPropertyContainer* map = content->GetSettingMap();
    ASSERT_NE(map, nullptr);
    // The file the day layer came from is noted in a map nested in the setting's own map; each
    // level is asserted before the next is read through it.
    KRIntrusivePointer<IKRPropertyContainer> behaviors;
    ASSERT_TRUE(map->GetMapOr(behaviors, StringToken("SettingBehaviorMap"), nullptr));
    const auto* loaded =
        behaviors->GetValueOrDefault<KRUnicodeString>(StringToken("LoadedSettingFile"), nullptr);
    ASSERT_NE(loaded, nullptr);
    // Wrapped in a u16string so that the characters are compared; two raw char16_t pointers would
    // be compared as addresses.
    EXPECT_EQ(std::u16string(loaded->CStr()), u"Settings/Sample/SampleDay.xml");
    // Read from the setting's top-level map, not from the nested behaviour map: the day's value
    // has to be visible where the rest of the game looks up the setting's values.
    const StringToken* fromDay =
        map->GetValueOrDefault<StringToken>(StringToken("TimeOfDayName"), nullptr);
    ASSERT_NE(fromDay, nullptr);
    EXPECT_EQ(*fromDay, StringToken("day"));

    // Built after the load on purpose of the check below: blends sent while the setting was
    // loading are not in its list, which therefore starts empty.
    LightBlendLog blends(bootstrap.GetMessageManager());
    auto* rig = dynamic_cast<LightRig*>(bootstrap.GetSettingManager()->GetLightRig());
    ASSERT_NE(rig, nullptr);
    // The rig starts at the day: a blend to the storm has somewhere to go.
    EXPECT_EQ(rig->currentTimeOfDay, rig->FindTimeOfDay("day"));
    KRIntrusivePointer<KRMessage> on(new KRMessage(MsgType::ActivateWeatherMachine));
    // No frame is run between sending and checking, so the blend request and the rig's change of
    // time of day both have to happen within this call.
    bootstrap.GetMessageManager()->Send(on.Get());
    EXPECT_EQ(blends.names, std::vector<std::string>{"storm"});
    EXPECT_EQ(rig->currentTimeOfDay, rig->FindTimeOfDay("storm"));
    KRIntrusivePointer<KRMessage> off(new BoolMessage(MsgType::DeactivateWeatherMachine, true));
    bootstrap.GetMessageManager()->Send(off.Get());
    // The list keeps growing across both messages, so the storm is still its first entry; the
    // return to the day is the second.
    EXPECT_EQ(blends.names, (std::vector<std::string>{"storm", "day"}));
    EXPECT_EQ(rig->currentTimeOfDay, rig->FindTimeOfDay("day"));
}

TEST_F(SampleSettingTest, TheSampleEntitiesEnterTheWorldAndLeaveThroughTheGraveyard) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    RecordingLog log;
    {
        // The bootstrap lives in an inner block while the log lives outside it. Leaving the block
        // destroys the game and unloads the setting, and the lines written on the way out are
        // checked after it.
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_TRUE(bootstrap.CreateApplication());
        Recorder recorder(bootstrap.GetMessageManager());
        LoadSampleSetting(bootstrap, kParkInstance);
        // Tested before the last entry is read, since back() on an empty vector is undefined.
        ASSERT_FALSE(recorder.seen.empty());
        ASSERT_EQ(recorder.seen.back(), "SettingFullyLoaded");
        DrawFrames(bootstrap, false);

        // Matches whole lines, not parts of them, so names, GUIDs and numbers in the text have to
        // be exact. It tells that a line is there, not when it was written.
        auto has = [&log](const std::string& text) {
            return std::find(log.lines.begin(), log.lines.end(), text) != log.lines.end();
        };
        EXPECT_TRUE(has("entity added SampleTerrain GUID 1001"));
        EXPECT_TRUE(has("entity added SampleRock GUID 1002"));
        EXPECT_TRUE(has("entity added SampleCrate GUID 1003"));
        for (const char* line :
             {"entity added SampleFence GUID 1005", "entity added SamplePlinth GUID 1007",
              "entity added SamplePond GUID 1010"}) {
            EXPECT_TRUE(has(line)) << line;
        }
        // The animals come from the park's instance, once each, with the GUIDs the new game
        // gave them.
        for (const char* animal : {"SampleAnimal ", "SampleAnimalElder "}) {
            // The space that ends each name matters: without it "SampleAnimal" would also match
            // the lines of SampleAnimalElder and the count would come out as 2.
            EXPECT_EQ(log.With(std::string("entity added ") + animal).size(), 1u) << animal;
        }
        // One behaviour character for the two animals: the elder's is a clone of the first.
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                             "behaviour character loaded "
                             "Actors/SampleAnimal/Behavior/SampleAnimal.hkx"),
                  1);
        EXPECT_TRUE(has("behaviour character cloned for SampleAnimalElder"));
        // The backdrop loads before the setting's entities, with its own scenery.
        EXPECT_TRUE(has("entity added backdrop GUID 1900"));
        EXPECT_TRUE(has("backdrop loaded SampleMeadow Backdrops/Sample/SampleBackdrop.xml"));
        // The setting's inventory kinds are capped in its pool.
        EXPECT_TRUE(has("InstanceCapPool total 20"));
        EXPECT_TRUE(
            has("InstanceCapPool kind Objects/Sample/Data/SampleApple.dsc category 0 cap 3"));
        EXPECT_TRUE(
            has("InstanceCapPool kind Objects/Sample/Data/SampleBall.dsc category 1 cap 2"));
        // The award's ball is a kind of its own, not the plain ball's second cap.
        EXPECT_TRUE(
            has("InstanceCapPool kind Objects/Sample/Data/SampleGoldenBall.dsc category 1 cap 1"));

        SettingContent* content = bootstrap.GetSettingManager()->GetSettingContent();
        ASSERT_NE(content, nullptr);
        auto* entities = dynamic_cast<EntityManager*>(content->GetEntityManager());
        ASSERT_NE(entities, nullptr);
        // The plinth is a build slot: on the park's first run its default hut is built on it.
        bootstrap.RunOneFrame();
        Entity* plinth = entities->FindEntityByName(StringToken("SamplePlinth")).Get();
        ASSERT_NE(plinth, nullptr);
        const EntityHandle* built =
            plinth->GetValueOrDefault<EntityHandle>(StringToken("SpawnedEntity"), nullptr);
        ASSERT_NE(built, nullptr);
        // The plinth keeps a handle to what was built on it, not the entity itself. The handle can
        // be present and yet lead to nothing, so both the value and the resolved entity are
        // asserted.
        Entity* hut = entities->ResolveHandle(*built);
        ASSERT_NE(hut, nullptr);
        const KRUnicodeString* hutName =
            hut->GetValueOrDefault<KRUnicodeString>(StringToken("DescriptionName"), nullptr);
        ASSERT_NE(hutName, nullptr);
        EXPECT_EQ(hutName->Compare(u"Objects/Sample/Data/SampleHut.dsc"), 0);
        EXPECT_EQ(hut->GetWorldMatrix().At(3, 0), plinth->GetWorldMatrix().At(3, 0));

        // Kept as a handle because this crate is deleted further down while the variable is still
        // in use: the handle then gives null, where a plain pointer would be left dangling.
        const EntityHandle crate = entities->FindEntityByName(StringToken("SampleCrate"));
        ASSERT_NE(crate.Get(), nullptr);
        for (const char* name : {"SampleTerrain", "SampleRock", "SampleCrate"}) {
            Entity* entity = entities->FindEntityByName(StringToken(name)).Get();
            ASSERT_NE(entity, nullptr) << name;
            // The terrain, the rock and the crate each need a physics component, whether or not
            // they are meant to move.
            EXPECT_NE(entity->GetPhysicsComponent(), nullptr) << name;
        }
        // Placed on the ground from the setting's "Position".
        EXPECT_FLOAT_EQ(crate.Get()->GetWorldMatrix().At(3, 1), 0.5f);

        // The setting's water tracker marks an animal that touched water.
        Entity* animal = entities->FindEntityByName(StringToken("SampleAnimal")).Get();
        ASSERT_NE(animal, nullptr);
        GuidMessage splash(MsgType::EntityCollidesWithWaterVolume, animal->GetGUID());
        bootstrap.GetMessageManager()->Send(&splash);
        // Looked up right after the send, with no frame between, so the tracker has to mark the
        // animal while the message is being delivered.
        const bool* inWater = KRPropertyMap::FindValue<bool>(*animal, StringToken("InWater"));
        ASSERT_NE(inWater, nullptr);
        EXPECT_TRUE(*inWater);

        // A single-frame interaction runs until the end of the setting's next frame.
        auto* interactions = dynamic_cast<IEntityInteractionService*>(content->GetInteractions());
        ASSERT_NE(interactions, nullptr);
        const EntityHandle animalHandle = entities->HandleOf(animal);
        const EntityHandle rockHandle = entities->FindEntityByName(StringToken("SampleRock"));
        KRIntrusivePointer<KRPropertyMap> play(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*play, StringToken("FirstEntity"), animalHandle);
        KRPropertyMap::SetEntityHandle(*play, StringToken("SecondEntity"), rockHandle);
        // The same number is asked for in HasInteraction below: an interaction is identified by
        // its two entities and its type together.
        KRPropertyMap::SetInt(*play, StringToken("EntityInteractionType"), 3);
        KRPropertyMap::SetBool(*play, StringToken("SingleFrame"), true);
        KRPropertyMapMessage begin(MsgType::BeginEntityInteraction, play.Get());
        bootstrap.GetMessageManager()->Send(&begin);
        // This check has to come before the frame is run, as the end of that frame is what closes
        // the interaction. The check after it is wider: the animal may not be the initiator of any
        // interaction, whatever the partner or type.
        EXPECT_TRUE(interactions->HasInteraction(animalHandle, rockHandle, 3));
        bootstrap.RunOneFrame();
        EXPECT_FALSE(interactions->HasInteractionAsInitiator(animalHandle));
        EXPECT_FALSE(has("world touch: interactable test (stand-in)"));
        // The models' climbing edges, the cursor's contacts and the backdrop's air are the
        // real ones: the backdrop's air resistance is the physics world's.
        for (const char* real :
             {"entity world: model values and curves (stand-in)",
              "controllers: cursor contacts (stand-in)",
              "backdrops: environment parameters kept, not applied (stand-in)"}) {
            EXPECT_FALSE(has(real)) << real;
        }
        ASSERT_NE(GetPhysicsWorld(), nullptr);
        // Read back from the physics world itself, which shows that the backdrop's value was
        // handed over and not merely loaded.
        EXPECT_FLOAT_EQ(GetPhysicsWorld()->GetHavokWorld()->GetAirResistance(), 0.02f);

        // The setting's water-occlusion colour is in the scene parameters' block, switched on.
        ASSERT_NE(RenderSystem::GetInstance(), nullptr);
        // Blocks are told apart by their class, so the search tries each one with a cast. The
        // pointer stays null if no block is of this class, and the assertion after the loop
        // catches that.
        const WaterOcclusionSettings* occlusion = nullptr;
        for (ParamBlock* block :
             RenderSystem::GetInstance()->GetSceneParameters().GetSceneBlocks().GetBlocks()) {
            if (const auto* found = dynamic_cast<const WaterOcclusionSettings*>(block)) {
                occlusion = found;
            }
        }
        ASSERT_NE(occlusion, nullptr);
        EXPECT_TRUE(occlusion->IsEnabled());
        const float expected[4] = {0.0f, 0.2f, 0.6f, 1.0f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(occlusion->GetColour()[i], expected[i]) << i;
        }

        // The rock sways and pulses: its own render transform changes from frame to frame.
        Entity* rock = entities->FindEntityByName(StringToken("SampleRock")).Get();
        ASSERT_NE(rock, nullptr);
        const StringToken renderTransform("RenderTransform");
        ASSERT_NE(KRPropertyMap::FindValue<Matrix44>(*rock, renderTransform), nullptr);
        // Copied by value: the entity's matrix is updated in place or replaced as frames run, and
        // a reference kept here could not show the earlier state.
        const Matrix44 before = *KRPropertyMap::FindValue<Matrix44>(*rock, renderTransform);
        // The game clock runs on real time, and a step of a few milliseconds moves nothing.
        bool moved = false;
        // Ends at the first change. In the worst case it sleeps 10 times 20 ms, so at least 200 ms
        // of game time pass before the rock is declared still.
        for (int32_t frame = 0; frame < 10 && !moved; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bootstrap.RunOneFrame();
            const Matrix44& now = *KRPropertyMap::FindValue<Matrix44>(*rock, renderTransform);
            // Any difference in any element counts, with no tolerance, since the question is
            // whether the matrix changes at all and not by how much.
            moved = !std::equal(std::begin(before.m), std::end(before.m), std::begin(now.m));
        }
        EXPECT_TRUE(moved);

        // A spawn through the setting's cap pool builds through its entity manager, and a
        // fourth of a kind capped at three takes the place of the oldest.
        auto* logged = dynamic_cast<LoggedInstanceCapPool*>(content->GetInstanceCapPool());
        ASSERT_NE(logged, nullptr);
        InstanceCapPool* pool = &logged->GetPool();
        std::vector<uint32_t> spawned;
        // The apples' cap is 3, so spawns 0 to 2 fit and spawn 3 goes over it. The first one made
        // then has to go, while the entities at indexes 1 to 3 stay.
        for (int32_t i = 0; i < 4; ++i) {
            KRIntrusivePointer<KRPropertyMap> apple(new KRPropertyMap());
            KRPropertyMap::SetUnicodeString(*apple, StringToken("DescriptionName"),
                                            KRUnicodeString(u"Objects/Sample/Data/SampleRock.dsc"));
            KRPropertyMap::SetStringToken(*apple, StringToken("Name"), StringToken("Windfall"));
            // The first argument is the kind whose cap is counted; the map says what to build.
            // Here they differ: a rock's description is built and counted as an apple, and the
            // apple's cap of 3 is the one that applies.
            Entity* made = pool->Spawn(StringToken("Objects/Sample/Data/SampleApple.dsc"), *apple);
            ASSERT_NE(made, nullptr) << i;
            // GUIDs are kept instead of pointers because one of these entities is about to be
            // deleted; looking up its GUID afterwards simply finds nothing.
            spawned.push_back(made->GetGUID());
        }
        bootstrap.RunOneFrame();
        EXPECT_EQ(entities->GetEntities().FindByGUID(spawned[0]), nullptr) << "evicted";
        for (size_t i = 1; i < spawned.size(); ++i) {
            EXPECT_NE(entities->GetEntities().FindByGUID(spawned[i]), nullptr) << i;
        }

        // Queued before the frame's flush, gone within the frame.
        entities->PutInGraveyard(crate.Get());
        bootstrap.RunOneFrame();
        // The handle taken earlier now gives null, which shows that the entity is really gone and
        // not just out of the manager's lists.
        EXPECT_EQ(crate.Get(), nullptr);
        EXPECT_TRUE(has("graveyard flushed 1"));
        EXPECT_TRUE(has("entity deleted SampleCrate GUID 1003"));

        // A portable item just built meets its own footprint, yet stays.
        const EntityHandle toy = entities->FindEntityByName(StringToken("SampleToy"));
        ASSERT_NE(toy.Get(), nullptr);
        KRPropertyMap::SetBool(*toy.Get(), StringToken("PortableForNewConstruction"), true);
        // Upright: the bounds' corners are turned with the entity, and a turned box may not
        // meet even itself.
        const Matrix44& turned = toy.Get()->GetWorldMatrix();
        Matrix44 upright;
        // Takes over the position alone and leaves the turn behind. The new matrix is filled in
        // before it is set, since "turned" refers to the entity's own matrix, which the next call
        // changes.
        upright.Translation(turned.At(3, 0), turned.At(3, 1), turned.At(3, 2));
        toy.Get()->SetWorldMatrix(upright, true);
        KRIntrusivePointer<KRPropertyMap> raised(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*raised, StringToken("EntityHandle"), toy);
        // This type's number is found through the registry by its name, unlike the others in this
        // case, which use constants. The text has to match the registered name exactly.
        KRPropertyMapMessage entityBuilt(
            KRMessageTypeRegistry::Instance().FindIdByName(StringToken("EntityBuilt")),
            raised.Get());
        bootstrap.GetMessageManager()->Send(&entityBuilt);
        // The frame is needed for the check to mean anything: a deletion is queued first and
        // carried out in a frame, so the toy would still be there right after the message in
        // either case.
        bootstrap.RunOneFrame();
        EXPECT_NE(toy.Get(), nullptr);

        // Two more crates, far off: each has a model asset of its own over the model's one set of
        // template bodies.
        std::vector<IPhysicsBodyContainer*> models;
        for (const float x : {40.0f, 44.0f}) {
            KRIntrusivePointer<KRPropertyMap> extra(new KRPropertyMap());
            KRPropertyMap::SetUnicodeString(
                *extra, StringToken("DescriptionName"),
                KRUnicodeString(u"Objects/Sample/Data/SampleCrate.dsc"));
            KRPropertyMap::SetStringToken(*extra, StringToken("Name"), StringToken("SpareCrate"));
            KRPropertyMap::SetVector3(*extra, StringToken("Position"), Vector3(x, 0.5f, 40.0f));
            // Made by the entity manager directly and not through the cap pool, so no kind's cap
            // can evict one of the two crates while they are compared.
            Entity* made = entities->CreateEntity(*extra);
            ASSERT_NE(made, nullptr);
            ASSERT_NE(made->GetPhysicsComponent(), nullptr);
            models.push_back(made->GetPhysicsComponent()->GetBodyContainer());
            ASSERT_NE(models.back(), nullptr);
        }
        // The two crates have different containers but, as the check two lines down shows, the
        // same body object at index 0. Whoever changes a template body through one container
        // changes it for the other as well.
        EXPECT_NE(models[0], models[1]);
        ASSERT_EQ(models[0]->GetBodyCount(), 1);
        EXPECT_EQ(models[0]->GetBody(0), models[1]->GetBody(0));
    }
    // The setting's unload saves and deletes the rest.
    EXPECT_NE(
        std::find(log.lines.begin(), log.lines.end(), "entity deleted SampleTerrain GUID 1001"),
        log.lines.end());
    bool saved = false;
    for (const std::string& line : log.lines) {
        // Matches the start of the line and accepts whatever follows, so the test does not depend
        // on how many entities were left to save.
        saved = saved || line.rfind("entities saved", 0) == 0;
    }
    EXPECT_TRUE(saved);
}

TEST_F(SampleSettingTest, TheSampleParksSmokeDustAndNavigationGraphComeFromItsEntities) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    RecordingLog log;
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    Recorder recorder(bootstrap.GetMessageManager());
    LoadSampleSetting(bootstrap, kParkInstance);
    ASSERT_EQ(recorder.seen.back(), "SettingFullyLoaded");
    DrawFrames(bootstrap, false);
    // One frame of the running park, which the hut needs: it is built on the plinth in the park's
    // first run and looked up further down.
    bootstrap.RunOneFrame();
    NavRepService* navigation = bootstrap.GetNavigation();
    ASSERT_NE(navigation, nullptr);
    // By now the graph has to be up to date with the entities, or the nodes counted below could
    // still belong to an earlier state.
    EXPECT_FALSE(navigation->IsDirty());

    // The terrain's nine spheres are the nodes; the rock's culling sphere, placed with the
    // rock, cuts those under it into children around the rock; the nodes are linked.
    ASSERT_EQ(navigation->GetCullingSpheres().size(), 1u);
    // A copy of the centre, used as the fixed point for each distance below. The exact values that
    // follow show that the sphere was moved to where the rock stands.
    const Vector3 rock = navigation->GetCullingSpheres()[0]->centre;
    EXPECT_FLOAT_EQ(rock.x, -2.5f);
    EXPECT_FLOAT_EQ(rock.y, 0.4f);
    EXPECT_FLOAT_EQ(rock.z, -1.5f);
    size_t authored = 0;
    size_t cut = 0;
    size_t children = 0;
    size_t edges = 0;
    for (const auto& node : navigation->GetNodes()) {
        // Nodes that were not generated are the terrain's own; those among them with children are
        // the ones the rock cut. Edges are added up per node, so a link held at both of its ends
        // counts twice; for that reason the total is just checked to be above 0.
        authored += node->generated ? 0 : 1;
        cut += !node->generated && !node->children.empty() ? 1 : 0;
        edges += node->edges.size();
        for (const NavSphere* child : node->children) {
            ++children;
            // A child holds the rock's centre when the distance to it is less than the child's
            // radius: a radius of 0.5 at a distance of 0.3 would fail, while the same radius at
            // 0.7 passes.
            EXPECT_GE(Vector3Distance(child->centre, rock), child->radius)
                << "a child holds the rock";
        }
    }
    // The number of authored spheres is fixed by the data and compared exactly. How many are cut,
    // and into how many children, follows from the cutting, so those checks set a lower limit
    // only.
    EXPECT_EQ(authored, 9u);
    EXPECT_GE(cut, 1u);
    EXPECT_GT(children, 0u);
    EXPECT_GT(edges, 0u);

    // The hut carries its smoke, loaded and placed; the fence's dust sits below its offset.
    auto* entities = dynamic_cast<EntityManager*>(
        bootstrap.GetSettingManager()->GetSettingContent()->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    // The hut stands on the plinth, built there on the park's first run.
    Entity* plinth = entities->FindEntityByName(StringToken("SamplePlinth")).Get();
    ASSERT_NE(plinth, nullptr);
    const EntityHandle* built =
        plinth->GetValueOrDefault<EntityHandle>(StringToken("SpawnedEntity"), nullptr);
    ASSERT_NE(built, nullptr);
    Entity* hut = entities->ResolveHandle(*built);
    ASSERT_NE(hut, nullptr);
    AttachmentComponent* attachments = FindOwnAttachmentComponent(hut);
    ASSERT_NE(attachments, nullptr);
    // A null from the search passes through the cast as null, so the one assertion covers both an
    // absent particle attachment and a record of another class.
    auto* smoke = dynamic_cast<ParticleAttachmentRecord*>(
        attachments->FindFirstOfKind(IAttachment::kKindParticle));
    ASSERT_NE(smoke, nullptr);
    ASSERT_NE(smoke->GetInstance(), nullptr);
    // The smoke is compared with the plinth rather than with the hut it hangs on, which ties the
    // whole chain together: plinth, hut and smoke share one x position.
    EXPECT_FLOAT_EQ(smoke->GetInstance()->GetWorldMatrix().At(3, 0),
                    plinth->GetWorldMatrix().At(3, 0));
    EXPECT_EQ(smoke->GetBone(), StringToken("Roof"));
    Entity* fence = entities->FindEntityByName(StringToken("SampleFence")).Get();
    ASSERT_NE(fence, nullptr);
    KRPropertyVector* effects =
        story_data::VectorAt(*fence, StringToken("EffectsOnMeshModification"));
    ASSERT_NE(effects, nullptr);
    // Looks at the first effect in the list, so the dust has to stay first in the fence's data.
    // The result is null if that entry holds no map.
    IKRPropertyContainer* dust = story_data::MapOf(effects->HolderAt(0));
    ASSERT_NE(dust, nullptr);
    const Matrix44* offset =
        dust->GetValueOrDefault<Matrix44>(StringToken("OffsetTransform"), nullptr);
    ASSERT_NE(offset, nullptr);
    // Row 3, column 1 is the offset's height; the negative value puts the dust below the point it
    // is attached to.
    EXPECT_FLOAT_EQ(offset->At(3, 1), -2.5f);
}

TEST_F(SampleSettingTest, TheFrameIsClearedToBlueAndShowsTheDeveloperText) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());
    EXPECT_EQ(bootstrap.GetApplication()->GetBootstrapObjects()->Count(), 1)
        << "the application keeps the object list with the movie player";
    for (int32_t step : {86, 131, 132}) {
        EXPECT_FALSE(bootstrap.IsStandIn(step)) << step;
    }
    // What the frame is drawn with: the shadow pass's mode and the frame-time block.
    ASSERT_NE(bootstrap.GetRenderModes(), nullptr);
    // The search gives an index, so 0 is a valid find and a negative number means that the mode is
    // not in the table.
    EXPECT_GE(bootstrap.GetRenderModes()->FindMode("shadowDepthMap"), 0);
    // Counted rather than merely found, so that a frame-time block added twice fails just like one
    // that was left out.
    int32_t frameTimeBlocks = 0;
    for (ParamBlock* block :
         RenderSystem::GetInstance()->GetSceneParameters().GetSceneBlocks().GetBlocks()) {
        frameTimeBlocks += dynamic_cast<FrameTimeBlock*>(block) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(frameTimeBlocks, 1);

    // A frame shows at the start of the next.
    for (int32_t i = 0; i < 3; ++i) {
        // Three frames, because each is presented when the next one starts: the start of the third
        // presents the second, which gives the two presents asked for below.
        bootstrap.RunOneFrame();
    }
    ASSERT_GE(GameDevice()->GetPresentCount(), 2u);
    ComparePresentedFrame("frame_blue.png");

    // Comes after the first comparison, so that the plain blue frame is taken before any text can
    // appear. Both the printer and the message are needed: one supplies the lines, the other
    // switches their display on.
    DevTextPrinter printer(bootstrap.GetMessageManager());
    KRIntrusivePointer<KRMessage> show(new BoolMessage(MsgType::DisplayDevText, true));
    bootstrap.GetMessageManager()->Send(show.Get());
    // The first of these frames draws the text and the start of the second presents it; after a
    // single frame the comparison would still see a picture without text.
    for (int32_t i = 0; i < 2; ++i) {
        bootstrap.RunOneFrame();
    }
    ComparePresentedFrame("frame_devtext.png");
}

TEST_F(SampleSettingTest, TheSamplePackageRedirectsTheRocksMaterial) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());
    Recorder recorder(bootstrap.GetMessageManager());
    LoadSampleSetting(bootstrap, kParkInstance);
    ASSERT_FALSE(recorder.seen.empty());
    ASSERT_EQ(recorder.seen.back(), "SettingFullyLoaded");

    // Opening the setting's package read its table: the rock's material, as its model names
    // it, is the weathered one.
    ResourceDatabase& database = bootstrap.GetResourceSystem()->GetDatabase();
    // Exactly one redirection: a second entry in the package's table would fail here even if the
    // rock's own material still resolved correctly.
    EXPECT_EQ(database.GetMaterialRemapCount(), 1u);
    // The name is tried with and without its extension, since both spellings have to lead to the
    // same replacement.
    for (const char16_t* name :
         {u"Objects/SampleRock/samplerock", u"Objects/SampleRock/samplerock.krmat"}) {
        ResourceHandle material;
        database.Lookup(material, UnicodeStringToken(name), true, KRUResourceType::Mat, nullptr);
        ASSERT_TRUE(material);
        KRString resolved;
        resolved.AssignWide(material.Get()->GetName().CStr());
        // The resolved name is narrowed first so that it can be searched and printed. Looking for
        // a part of it leaves the folder and the extension open.
        EXPECT_NE(std::string(resolved.CStr()).find("samplerock_weathered"), std::string::npos)
            << resolved.CStr();
    }
}

TEST_F(SampleSettingTest, TheDefaultMaterialDrawsWithTheSampleEffect) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    // CreateApplication is not called in this case: the default material has to be in place as
    // soon as the bootstrap has been constructed.
    ASSERT_TRUE(bootstrap.IsBuilt());
    auto* material = dynamic_cast<RenderMaterial*>(GetDefaultMaterial());
    ASSERT_NE(material, nullptr) << "the sample's default material was not found";
    // A material can be found and still lack its effect, so the two are checked separately, each
    // with its own message.
    EXPECT_FALSE(material->IsEffectMissing()) << "the sample's default effect was not found";
}

// A plain test without the game fixture, as no game is started. It writes each package anew from
// its loose files and expects the kept one to be identical, which requires the writer to give the
// same bytes for the same input.
TEST(SamplePackages, HoldExactlyWhatThePackageWriterMakesOfTheirLooseFiles) {
    TempFolder folder;
    // The family's masks are staged under the names the game asks for them by.
    const std::string staged = folder.Path() + "/family";
    std::filesystem::create_directories(staged + "/Textures");
    for (const char* mask : {"EditorCoatBase.dds", "EditorCoatPatches.dds"}) {
        std::filesystem::copy_file(SampleRepositoryRoot() + "/data/data/Retail/Textures/Retail/" +
                                       mask,
                                   staged + "/Textures/" + mask);
    }
    // What one run of the writer needs: the folder its entries are relative to, passed with -C,
    // and the entries themselves, each a path and a resource type joined by "=".
    struct Package {
        const char* name;
        std::string loose;
        std::vector<const char*> entries;
    };
    const Package packages[] = {
        {"SampleSetting.pkg",
         SampleRepositoryRoot() + "/tools/pkgwrite/samples/SampleSetting",
         {"Settings/Sample/SampleInventory.xml=PMap"}},
        {"SampleAnimal.pkg",
         staged,
         {"Textures/EditorCoatBase.dds=texture", "Textures/EditorCoatPatches.dds=texture"}},
    };
    for (const Package& package : packages) {
        const std::string made = folder.Path() + "/" + package.name;
        // The list holds pointers into "package.loose" and "made", so both strings have to stay
        // alive and unchanged until the writer has returned.
        std::vector<const char*> argv = {"pkgwrite", "-C", package.loose.c_str(), "-o",
                                         made.c_str()};
        argv.insert(argv.end(), package.entries.begin(), package.entries.end());
        // Takes the writer's normal and error output together, which keeps it out of the test's
        // own; the temporary file disappears when it is closed.
        std::FILE* sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(RunPackageWriter(static_cast<int>(argv.size()), argv.data(), sink, sink), 0)
            << package.name;
        std::fclose(sink);
        const std::string kept =
            ReadBytes(SampleRepositoryRoot() + "/data/Packfiles/Retail/" + package.name);
        // Keeps two failures apart: an absent package reads as an empty string and is reported
        // here, before it could be called stale below.
        ASSERT_FALSE(kept.empty()) << package.name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the hint about the build target
        // and not the binary contents of two packages.
        EXPECT_TRUE(ReadBytes(made) == kept) << "data/Packfiles/Retail/" << package.name
                                             << " is stale: build the target sample_packages";
    }
}

TEST_F(SampleSettingTest, TheParkSpawnsItsBallAfterItsEntitiesAndPutsTheAnimalsAtTheirPoints) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    RecordingLog log;
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    Recorder recorder(bootstrap.GetMessageManager());
    LoadSampleSetting(bootstrap, kParkInstance);
    ASSERT_FALSE(recorder.seen.empty());
    ASSERT_EQ(recorder.seen.back(), "SettingFullyLoaded");
    DrawFrames(bootstrap, false);
    // Gives the index of a line, or the number of lines when it is not there. "Less than the line
    // count" therefore means present, and two indexes can be compared to see which line came
    // first.
    auto at = [&log](const std::string& text) {
        return std::find(log.lines.begin(), log.lines.end(), text) - log.lines.begin();
    };
    // The count at this moment. It holds for the checks up to the next frame; once the game runs
    // on, the log grows and the count has to be taken again.
    const auto lines = static_cast<std::ptrdiff_t>(log.lines.size());
    ASSERT_LT(at("entity added SampleGrazeSpot GUID 1015"), lines);
    // Searched by its beginning, because the ball is spawned by the park and its GUID is not
    // written into the test.
    const std::ptrdiff_t ball =
        std::find_if(
            log.lines.begin(), log.lines.end(),
            [](const std::string& line) { return line.rfind("entity added SampleBall", 0) == 0; }) -
        log.lines.begin();
    // Has to come before the order check: an absent ball would have the line count as its index,
    // and that is greater than the index of any line found.
    ASSERT_LT(ball, lines);
    EXPECT_GT(ball, at("entity added SampleGrazeSpot GUID 1015"));
    // The lazy elder goes to the spot where it may sleep; the playful animal finds no point to
    // play at and stays where the park puts it.
    EXPECT_LT(at("placed SampleAnimalElder at SampleGrazeSpot (-2.50, 0.00, -6.00)"), lines);
    EXPECT_EQ(std::find_if(log.lines.begin(), log.lines.end(),
                           [](const std::string& line) {
                               // The " at" in the text is what keeps SampleAnimalElder, which is
                               // placed, from matching the search for the animal that is not.
                               return line.rfind("placed SampleAnimal at", 0) == 0;
                           }),
              log.lines.end());

    SettingContent* content = bootstrap.GetSettingManager()->GetSettingContent();
    ASSERT_NE(content, nullptr);
    auto* entities = dynamic_cast<EntityManager*>(content->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    const EntityHandle spawned = entities->FindEntityByName(StringToken("SampleBall"));
    ASSERT_NE(spawned.Get(), nullptr);
    // Noted while the ball still exists: after the deletion the handle gives null, yet the GUID is
    // still needed to find the line in the log.
    const uint32_t guid = spawned.Get()->GetGUID();
    // A removal queues the ball; the frame's flush deletes it.
    KRIntrusivePointer<GuidMessage> remove(
        new GuidMessage(MsgType::RemoveSpawnedEntity, static_cast<int32_t>(guid)));
    bootstrap.GetMessageManager()->Send(remove.Get());
    EXPECT_NE(spawned.Get(), nullptr);
    // Exactly one entity is waiting, so the message queued the ball and nothing along with it; the
    // handle still works until the frame's flush.
    EXPECT_EQ(entities->GraveyardSize(), 1u);
    bootstrap.RunOneFrame();
    EXPECT_EQ(spawned.Get(), nullptr);
    // Uses the log's present size and not the count taken earlier: the deletion was logged after
    // that, so its index lies at or beyond the old count and would be taken for absent.
    EXPECT_LT(at("entity deleted SampleBall GUID " + std::to_string(guid)),
              static_cast<std::ptrdiff_t>(log.lines.size()));
}

} // namespace
