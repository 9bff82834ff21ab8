#include "ByteVectorStream.h"
#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "audio/wwise/WwiseSoundSystem.h"

#include "animation/scene/FastMeshGeometry.h"
#include "animation/scene/MeshRenderModel.h"
#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "boot/BootstrapStandIns.h"
#include "boot/GameBootstrap.h"
#include "boot/GameDefinition.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/rules/DelayTimer.h"
#include "messages/rules/DelayedMessageCallback.h"
#include "physics/PhysicsWorld.h"
#include "platform/asset/AssetFile.h"
#include "platform/gpu/FaultPlan.h"
#include "platform/os/Signals.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/InputModeConverter.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleServices.h"
#include "render/morph/MorphSpaceLoader.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderMaterial.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"
#include "render/texgen/TextureAnimation.h"
#include "render/util/VertexStreamLayout.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"
#include "resources/system/ResourceSaver.h"
#include "resources/system/ResourceSystem.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

std::vector<int> Numbers(const char* text) {
    std::vector<int> out;
    std::istringstream stream(text);
    int value = 0;
    while (stream >> value) {
        out.push_back(value);
    }
    return out;
}

// The game's definition, watched: the packages it is asked for, and a render device that
// fails on request.
class RecordingDefinition final : public GameDefinition {
public:
    void AddResourceBundle(KRMessageManager* manager, const UnicodeStringToken& name) override {
        packages.push_back("add " + Narrow(name));
        GameDefinition::AddResourceBundle(manager, name);
    }
    void RemoveResourceBundle(KRMessageManager* manager, const UnicodeStringToken& name) override {
        packages.push_back("remove " + Narrow(name));
        GameDefinition::RemoveResourceBundle(manager, name);
    }
    RenderSystem* CreateDevice(KRMessageManager* manager, ResourceDatabase* database,
                               ParamBlockIdAllocator* allocator, FrameClock* gameClock,
                               bool forceWindow, const StartupConfig& config,
                               RALDeviceSettings& settings, WALWindowWin32* window,
                               RenderModeTable* modes, RenderLoaderSupport* support,
                               ResourceSystem* resourceSystem) override {
        // What the packages read before the device find.
        const LoaderEntry* particles = database != nullptr ? database->FindLoader(13) : nullptr;
        particleLoaderBeforeDevice =
            particles != nullptr &&
            dynamic_cast<const ParticleSystemLoader*>(particles->loader.get()) != nullptr;
        return GameDefinition::CreateDevice(manager, database, allocator, gameClock, forceWindow,
                                            config, settings, window, modes, support,
                                            resourceSystem);
    }
    uint32_t InitRenderSystem(RALDeviceSettings& settings, RenderSystem* renderSystem,
                              WALWindowWin32* window) override {
        madeWidth = settings.backBufferWidth;
        return deviceFails ? 0x28002u
                           : GameDefinition::InitRenderSystem(settings, renderSystem, window);
    }
    static std::string Narrow(const UnicodeStringToken& name) {
        KRString text;
        text.AssignWide(name.CStr());
        return text.CStr();
    }
    std::vector<std::string> packages;
    bool particleLoaderBeforeDevice = false;
    bool deviceFails = false;
    int32_t madeWidth = 0;
};

// What program entry has set up by the time the bootstrap runs: the platform, the loose-file
// services and a configuration (the defaults: windowed, no packages, no start-up setting).
class GameBootstrapTest : public ::testing::Test {
protected:
    GameBootstrapTest() {
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
        config.width = 640;
        config.height = 480;
        // Sound renders into memory, whatever devices the machine has.
        WwiseSoundSystem::UseLoopbackOutput(true);
    }
    ~GameBootstrapTest() override {
        UninstallFileServices();
        SetPlatform(nullptr);
    }

    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment m_audio{"SDL_AUDIODRIVER", "dummy"};
    // The player's files of each case start afresh.
    TempFolder m_userData;
    ScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_userData.Path().c_str()};
    // The console channel's name is the game's: concurrent runs must not share it.
    PrivateRuntimeFolder m_runtime;
    KRPlatform m_platform;
    LooseFileDeviceTable m_files;

public:
    CommandLine commandLine;
    StartupConfig config;
    RecordingLog log;
};

TEST_F(GameBootstrapTest, BuildsWiresAndTearsDownInTheFixedOrders) {
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_TRUE(bootstrap.IsBuilt());
        EXPECT_FALSE(bootstrap.IsStandIn(10));
        EXPECT_FALSE(bootstrap.IsStandIn(62));
        EXPECT_FALSE(bootstrap.IsStandIn(95));
        EXPECT_STREQ(bootstrap.GetStepName(145), "FullscreenToggle");
        // The message manager is the process's and knows every module's names.
        ASSERT_EQ(KRMessageManager::GetInstance(), bootstrap.GetMessageManager());
        const KRMessageTypeRegistry& names = KRMessageTypeRegistry::Instance();
        EXPECT_EQ(names.FindIdByName(StringToken("TeleportAgent")), 1);
        EXPECT_EQ(names.FindIdByName(StringToken("OpenGUI")), 10001);
        EXPECT_EQ(names.FindIdByName(StringToken("WorldWasTapped")), 11042);
        EXPECT_EQ(names.FindIdByName(StringToken("ThrowItem")), 11112);
        EXPECT_EQ(names.FindIdByName(StringToken("DrawBounds")), 13005);
        EXPECT_EQ(names.FindIdByName(StringToken("DeviceLostOrReset")), 16000);
        // Property-map messages read their payload from XML through the map loader.
        EXPECT_NE(GetPropertyMapXmlReader(), nullptr);
    }
    EXPECT_EQ(GetPropertyMapXmlReader(), nullptr);
    // The steps whose objects nothing here calls make nothing, and keep their numbers.
    const std::vector<int> empty = Numbers("17 35 38 39 60 80 92 107 122 123 133 138");
    std::vector<int> created;
    for (int step = 1; step <= 145; ++step) {
        if (std::find(empty.begin(), empty.end(), step) == empty.end()) {
            created.push_back(step);
        }
    }
    EXPECT_EQ(log.Steps("create "), created);
    EXPECT_EQ(log.Steps("wire "), Numbers("146 147 148 149 150 151 153 154 155 156 157"));
    // The interface tells what it made; without a data folder, no movies and no renderer.
    EXPECT_EQ(log.With("gui: "),
              std::vector<std::string>{"0 movies, 0 text tables, language US, renderer not ready"});
    // The screen registry builds the screens that exist so far; the picture sources whose
    // owners have not landed are named.
    EXPECT_EQ(log.With("GUIScreenRegistry "), std::vector<std::string>{"43 of 53 members"});
    EXPECT_EQ(log.With("ui: "), std::vector<std::string>{});
    // The save sections whose owners have not landed are kept byte for byte.
    EXPECT_EQ(log.With("user files: "), (std::vector<std::string>{"no saved zoo"}));
    // The photo album keeps its defaults without its config; the exporters write below the
    // player's files.
    EXPECT_EQ(log.With("photos: "),
              (std::vector<std::string>{"album of 44 (exhibit 10), 320x240 at quality 70 in 20480 "
                                        "bytes (no PhotoConfig.xml)"}));
    EXPECT_EQ(log.With("exports: ").size(), 1u);
    // Not a plain reverse: the order the subsystems borrow from each other allows. The
    // light-rig factory (53) is the resource database's, and step 102 leaves nothing.
    EXPECT_EQ(log.Steps("delete "),
              Numbers("145 144 143 49 140 141 142 135 136 132 139 137 131 130 129 128 "
                      "127 125 126 124 100 121 120 119 118 117 116 115 114 78 77 "
                      "112 111 110 109 70 108 106 105 90 89 88 85 73 72 113 84 83 82 81 79 74 "
                      "22 69 68 67 66 99 98 97 96 95 65 64 63 62 61 45 104 103 76 101 86 58 "
                      "57 56 55 52 51 50 93 91 23 6 5 54 48 47 46 9 8 7 44 43 94 42 "
                      "41 40 37 36 87 34 59 16 13 31 18 2 26 25 24 30 21 3 19 20 1 33 32 "
                      "29 28 27 14 15 12 11 10 4 134 75 71"));
    EXPECT_EQ(log.With("teardown "),
              (std::vector<std::string>{
                  "FinishGame", "UnregisterEditorVoiceResponder", "DeleteApplication",
                  "ClearErrorTextProvider", "StopSoundPlayer", "FinishGameAgain",
                  "TerminateSoundSystem", "DestroyMessageTables", "ClearPhysicsWorld",
                  "ClearMessageManager", "ReleaseDefaultMapName", "ClearPropertyMapPool"}));
    EXPECT_EQ(KRMessageManager::GetInstance(), nullptr);
}

TEST_F(GameBootstrapTest, ShowsTheLoadingPackagesInTheirOrder) {
    RecordingDefinition definition;
    { GameBootstrap bootstrap(commandLine, config, &log, &definition); }
    EXPECT_EQ(definition.packages,
              (std::vector<std::string>{
                  "remove Loading1.pkg", "add Loading2.pkg", "add PropertyKeys.pkg",
                  "remove PropertyKeys.pkg", "add Loading3.pkg", "add Loading3Transient.pkg",
                  "add LanguageStartup.pkg", "remove Loading3Transient.pkg", "add Loading4.pkg"}));
    // A particle system in a package read before the device finds its loader.
    EXPECT_TRUE(definition.particleLoaderBeforeDevice);
    // Every load is finished before the bootstrap hands over: the last thing it does.
    const auto flush = std::find(log.lines.begin(), log.lines.end(), "wire 157");
    ASSERT_NE(flush, log.lines.end());
    EXPECT_EQ(*(flush + 1), "flush");
}

TEST_F(GameBootstrapTest, BootsHeadlessWithoutASettingAndShutsDownWhenAskedToQuit) {
    RecordingDefinition definition;
    GameBootstrap bootstrap(commandLine, config, &log, &definition);
    EXPECT_EQ(definition.madeWidth, 640);
    ASSERT_TRUE(bootstrap.CreateApplication());
    // The first frame runs the whole per-frame order over the built objects.
    bootstrap.RunOneFrame();
    KRIntrusivePointer<KRMessage> quit(new KRMessage(MsgType::ExitApp));
    bootstrap.GetMessageManager()->Post(quit.Get());
    EXPECT_EQ(bootstrap.Run(), 0);
}

TEST_F(GameBootstrapTest, TheRenderersLoadersAndBlocksWorkOverTheRenderSystem) {
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_TRUE(bootstrap.IsBuilt());
        const ResourceDatabase& database = bootstrap.GetResourceSystem()->GetDatabase();
        // Effects, light rigs, materials, parameter translations, morph spaces, particle
        // systems, textures.
        for (const int32_t type : {6, 7, 8, 9, 10, 13, 15}) {
            EXPECT_NE(database.FindLoader(type), nullptr) << type;
        }
        const LoaderEntry* morphs = database.FindLoader(10);
        ASSERT_NE(morphs, nullptr);
        EXPECT_NE(dynamic_cast<const MorphSpaceLoader*>(morphs->loader.get()), nullptr);
        // The steps this program has every owner of.
        for (const int32_t step : {19, 29, 32, 46,  47,  48,  52,  53,  67,  69,  70,
                                   74, 79, 97, 109, 110, 125, 126, 127, 128, 129, 130}) {
            EXPECT_FALSE(bootstrap.IsStandIn(step)) << step;
        }
        // The physics world is published for the running game.
        EXPECT_NE(GetPhysicsWorld(), nullptr);
        RenderSystem* renderSystem = RenderSystem::GetInstance();
        ASSERT_NE(renderSystem, nullptr);
        const std::vector<ParamBlock*>& blocks =
            renderSystem->GetSceneParameters().GetObjectBlocks().GetBlocks();
        EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(),
                                [](ParamBlock* block) {
                                    return dynamic_cast<EnvMapTransformBlock*>(block) != nullptr;
                                }),
                  1);
        bootstrap.RunOneFrame();
    }
    EXPECT_EQ(RenderSystem::GetInstance(), nullptr);
    EXPECT_EQ(GetPhysicsWorld(), nullptr);
    // What the wiring connected, and what still stands in for owners the game lacks.
    EXPECT_EQ(log.With("wire 154 "), std::vector<std::string>{"LightRigLoader; MorphSpaceLoader"});
    // This test's data root has neither the group configuration nor the surface properties.
    EXPECT_EQ(log.With("wire 150 "), std::vector<std::string>{"EntityGroupIdMapper 0 groups"});
    EXPECT_EQ(log.With("wire 151 "),
              std::vector<std::string>{"SurfaceTypeTable 0 surfaces described"});
    EXPECT_EQ(log.With("sound: "), std::vector<std::string>{"loopback device"});
    EXPECT_EQ(log.With("wire 153 "), std::vector<std::string>{"SettingManager; SoundBankStatus"});
    EXPECT_EQ(log.With("wire 149 "), std::vector<std::string>{"AnimalFamilyCatalog 0 families"});
    EXPECT_EQ(log.With("wire 147 "), std::vector<std::string>{"EditorVoiceResponder"});
    // The setting content had everything wire 152 would hand it from steps 83 and 120.
    EXPECT_TRUE(log.With("wire 152").empty());
}

TEST_F(GameBootstrapTest, NoSoundRunsTheSilentSystem) {
    config.loadWithNoSound = true;
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_TRUE(bootstrap.IsBuilt());
    }
    EXPECT_EQ(log.With("sound: "), std::vector<std::string>{"off (loadWithNoSound)"});
}

// SDL's dummy audio driver asks for no sound: no device is probed, and the log says so once.
TEST_F(GameBootstrapTest, TheDummyAudioDriverRunsSilentWithoutProbingADevice) {
    WwiseSoundSystem::UseLoopbackOutput(false);
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_TRUE(bootstrap.IsBuilt());
    }
    WwiseSoundSystem::UseLoopbackOutput(true);
    EXPECT_EQ(log.With("sound: "), std::vector<std::string>{"dummy audio driver, running silent"});
}

TEST_F(GameBootstrapTest, TheLogSaysWhichStepsStandInAndWhichAreBorrowed) {
    std::vector<int> standIns;
    std::vector<int> borrowed;
    std::vector<std::string> named(GameBootstrap::kStepCount + 1);
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_TRUE(bootstrap.IsBuilt());
        for (int step = 1; step <= GameBootstrap::kStepCount; ++step) {
            named[step] = bootstrap.GetStepName(step);
            if (bootstrap.IsStandIn(step)) {
                standIns.push_back(step);
            }
            if (bootstrap.IsBorrowed(step)) {
                borrowed.push_back(step);
            }
        }
    }
    // The log's own words: a reader of the log alone tells every stand-in and every object
    // that program entry made from one this run built.
    std::vector<int> saidStandIn;
    std::vector<int> saidBorrowed;
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    for (const std::string& line : log.With("create ")) {
        // Step 102 runs loaders and keeps nothing; its line counts the tasks they made (none
        // without a data folder).
        if (std::stoi(line) == 102) {
            EXPECT_EQ(line, "102 StartupDataLoaders TokenConstants; GameTaskDataLoaders 0 tasks");
        } else if (endsWith(line, " (stand-in)")) {
            saidStandIn.push_back(std::stoi(line));
        } else if (endsWith(line, " (borrowed)")) {
            saidBorrowed.push_back(std::stoi(line));
        }
    }
    EXPECT_EQ(saidStandIn, standIns);
    EXPECT_EQ(saidBorrowed, borrowed);
    EXPECT_EQ(borrowed, (std::vector<int>{1, 2}));
    // The steps that make nothing keep their names, and the log has no line of them.
    for (const int step : {17, 35, 38, 39, 60, 80, 92, 107, 122, 123, 133, 138}) {
        EXPECT_FALSE(named[step].empty()) << step;
        for (const std::string& line : log.With("create ")) {
            EXPECT_NE(std::stoi(line), step) << line;
        }
    }
    // The camera factory and the appearance store, mesh modification, the entity view, the
    // camera holder, the attachment manager, the camera switcher, build feedback, the sound
    // emitters, collision sounds and sound player, the selection graphics, the animal AI's
    // builders, variable tables and hand-feeding tracker, the input configuration, the animal
    // families with their name generator, the token economy, its family trackers and the
    // gallery fact sheets, the pictures of the park, the photo capture and its listener, the
    // editor's thumbnails and voice responder, the movie player and its controller are the
    // game's own.
    for (const int step : {37,  41,  42,  55,  56,  57,  58,  59,  65,  66,  71,  73,  76,
                           82,  85,  88,  97,  98,  99,  101, 103, 111, 112, 113, 114, 115,
                           116, 117, 118, 120, 124, 125, 126, 127, 128, 129, 137, 143, 144}) {
        EXPECT_EQ(std::find(saidStandIn.begin(), saidStandIn.end(), step), saidStandIn.end())
            << step;
    }
}

TEST_F(GameBootstrapTest, TheResourceSystemsLogGoesToTheDebugLog) {
    // Packages on: the start-up packages are looked for in the one SKU folder, where only a
    // broken "Loading2.pkg" lies.
    TempFolder packages;
    std::filesystem::create_directories(packages.Path() + "/Retail");
    std::ofstream(packages.Path() + "/Retail/Loading2.pkg", std::ios::binary) << "not a package";
    config.precacheMode = 1;
    config.packfilesFolder.AssignNarrow((packages.Path() + "/").c_str());
    config.skus = {KRUnicodeString(u"Retail"), KRUnicodeString(u"../up")};
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        // The list of open packages, asked for by message, ends its block with "End".
        KRMessage list(MsgType::LogLoadedResourceBundles);
        bootstrap.GetMessageManager()->Send(&list);
    }
    const std::string folder = packages.Path() + "/";
    const auto has = [this](const std::string& line) {
        return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
    };
    EXPECT_TRUE(has("Resource bundle not found: Loading3.pkg (tried " + folder +
                    "Retail/Loading3.pkg " + folder + "Retail_US/Loading3.pkg)"));
    EXPECT_TRUE(has("Packfile could not be opened: " + folder + "Retail/Loading2.pkg"));
    EXPECT_TRUE(has("Resource bundle SKU folder refused (not a plain folder name): ../up"));
    EXPECT_TRUE(has("End"));
}

// Swallows the property system's data-fault reports while it lives.
class QuietPropertyErrors final : public IPropertyErrorSink {
public:
    QuietPropertyErrors() : m_previous(SetPropertyErrorSink(this)) {}
    ~QuietPropertyErrors() override { SetPropertyErrorSink(m_previous); }
    QuietPropertyErrors(const QuietPropertyErrors&) = delete;
    QuietPropertyErrors& operator=(const QuietPropertyErrors&) = delete;
    void ReportPropertyError(const char* /*text*/) override {}

private:
    IPropertyErrorSink* m_previous;
};

// A rule kind made from a description that names an entity no setting has, the current
// animal's data source and a targeted message: the roads where a kind asks the world.
KRIntrusivePointer<KRPropertyMap> WorldAskingDescription(const char* typeKey, int32_t type) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetInt(*description, StringToken(typeKey), type);
    EntityHandle entity;
    entity.Assign(7, nullptr);
    KRPropertyMap::SetEntityHandle(*description, StringToken("TransientEntityHandle"), entity);
    KRPropertyMap::SetInt(*description, StringToken("DataSource"), kDataSourceCurrentAnimal);
    KRPropertyMap::SetInt(*description, StringToken("SecondDataSource"), kDataSourceCurrentAnimal);
    KRPropertyMap::SetBool(*description, StringToken("Targeted"), true);
    // The keys the remaining kinds require.
    KRPropertyMap::SetInt(*description, StringToken("Direction"), 1);
    KRPropertyMap::SetBool(*description, StringToken("TestValueBool"), true);
    KRPropertyMap::SetInt(*description, StringToken("EntityInteractionType"), 1);
    KRPropertyMap::SetInt(*description, StringToken("EntityInteractionMessageType"), 0);
    KRPropertyMap::SetStringToken(*description, StringToken("SourceKey"), StringToken("Score"));
    return description;
}

TEST_F(GameBootstrapTest, EveryRuleKindIsMadeAndRunsOverTheBootstrapsOwnServices) {
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    ComparisonFactoryRegistry* comparisons = bootstrap.GetComparisons();
    ActionFactoryRegistry* actions = bootstrap.GetActions();
    PredicateRegistry* predicates = bootstrap.GetPredicates();
    ASSERT_TRUE(comparisons != nullptr && actions != nullptr && predicates != nullptr);

    // Under the sanitizers a service left unset is a null call here. The descriptions lack
    // what each kind needs, so the kinds report data faults: kept out of the test's output.
    const QuietPropertyErrors quiet;
    size_t comparisonKinds = 0;
    size_t actionKinds = 0;
    std::set<int32_t> madeComparisons;
    std::set<int32_t> madeActions;
    for (int32_t id = 0; id < 256; ++id) {
        if (comparisons->HasFactory(id)) {
            ++comparisonKinds;
            KRIntrusivePointer<KRPropertyMap> plain(new KRPropertyMap());
            KRPropertyMap::SetInt(*plain, StringToken("ComparisonType"), id);
            const KRIntrusivePointer<KRPropertyMap> asking =
                WorldAskingDescription("ComparisonType", id);
            for (KRPropertyMap* description : {plain.Get(), asking.Get()}) {
                std::unique_ptr<IComparison> comparison = comparisons->Create(*description);
                if (comparison != nullptr) {
                    madeComparisons.insert(id);
                    comparison->Evaluate();
                    comparison->Reset();
                }
            }
        }
        if (actions->HasFactory(id)) {
            ++actionKinds;
            KRIntrusivePointer<KRPropertyMap> plain(new KRPropertyMap());
            KRPropertyMap::SetInt(*plain, StringToken("ActionType"), id);
            const KRIntrusivePointer<KRPropertyMap> asking =
                WorldAskingDescription("ActionType", id);
            for (KRPropertyMap* description : {plain.Get(), asking.Get()}) {
                std::unique_ptr<IAction> action = actions->Create(*description);
                if (action != nullptr) {
                    madeActions.insert(id);
                    action->Execute();
                }
            }
        }
    }
    // Made kinds that listen for messages or time go through a frame.
    bootstrap.RunOneFrame();
    EXPECT_EQ(comparisonKinds, comparisons->GetFactoryCount());
    EXPECT_EQ(actionKinds, actions->GetFactoryCount());
    // Every kind was made from one of the two descriptions, so every kind ran.
    EXPECT_EQ(madeComparisons.size(), comparisonKinds);
    EXPECT_EQ(madeActions.size(), actionKinds);

    const char* const predicateKinds[] = {"FloatRange",
                                          "BoolTest",
                                          "PropertyMatch",
                                          "MatchTwoProperties",
                                          "Countdown",
                                          "HasProperty",
                                          "Random",
                                          "EntityMatchesBuildTag",
                                          "CollidingEntityMatchesPredicate"};
    EXPECT_EQ(predicates->GetFactoryCount(), std::size(predicateKinds));
    KRIntrusivePointer<KRPropertyMap> subject = WorldAskingDescription("Unused", 0);
    size_t madePredicates = 0;
    for (const char* kind : predicateKinds) {
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*description, StringToken("PredicateType"),
                                      StringToken(kind));
        for (const char* key :
             {"PropertyKey", "EntityKey", "FirstPropertyKey", "SecondPropertyKey"}) {
            KRPropertyMap::SetStringToken(*description, StringToken(key),
                                          StringToken("TransientEntityHandle"));
        }
        // What each kind requires, so that every kind is made and reaches the world.
        EntityHandle entity;
        entity.Assign(7, nullptr);
        KRPropertyMap::SetEntityHandle(*description, StringToken("TransientEntityHandle"), entity);
        KRPropertyMap::SetInt(*description, StringToken("IntValue"), 3);
        KRPropertyMap::SetInt(*description, StringToken("ChanceToHit"), 50);
        KRPropertyMap::SetInt(*description, StringToken("CollisionLayer"), 1);
        KRPropertyMap::SetStringToken(*description, StringToken("MatchingTag"),
                                      StringToken("Fence"));
        KRIntrusivePointer<KRPropertyMap> nested(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*nested, StringToken("PredicateType"),
                                      StringToken("HasProperty"));
        KRPropertyMap::SetStringToken(*nested, StringToken("PropertyKey"), StringToken("Name"));
        KRPropertyMap::SetMapValue(*description, StringToken("Predicate"), nested.Get());
        KRIntrusivePointer<IPredicate> predicate;
        predicates->Create(predicate, *description);
        if (predicate) {
            ++madePredicates;
            predicate->Evaluate(*subject);
        }
    }
    EXPECT_EQ(madePredicates, std::size(predicateKinds));
}

// The run's working folder while it lives: the game reads "data/" below it.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

// The sample effects with a material and a light rig of the fixtures, in the SKU folders the
// game reads below root/data.
void WriteMaterialData(const std::string& root) {
    const std::filesystem::path data = std::filesystem::path(root) / "data";
    const std::filesystem::path fixtures(AMV_TEST_FIXTURES);
    const std::filesystem::path sample = fixtures / "../../../../data/data/Retail/Effects/Retail";
    // A loose file F/N of the one SKU lives at retail/F/retail/N, in lower case.
    for (const auto& [source, folderName, fileName] :
         {std::tuple{sample / "Default.fx", "effects", "default.fx"},
          std::tuple{sample / "Common.fxh", "effects", "common.fxh"},
          std::tuple{sample / "ParamTrans.trn", "effects", "paramtrans.trn"},
          std::tuple{fixtures / "materials/default.krmat", "materials", "default.krmat"},
          std::tuple{fixtures / "lighting/default.lightrig", "lighting", "default.lightrig"}}) {
        const std::filesystem::path target = data / "retail" / folderName / "retail";
        std::filesystem::create_directories(target);
        std::filesystem::copy_file(source, target / fileName);
    }
}

// A loose file F/N of the run's one SKU, below the run's working folder.
void WriteSkuFile(const std::string& root, const char* folderName, const char* fileName,
                  const std::string& text) {
    const std::filesystem::path target =
        std::filesystem::path(root) / "data" / "retail" / folderName / "retail";
    std::filesystem::create_directories(target);
    std::ofstream file(target / fileName, std::ios::binary);
    file << text;
}

// An uncompressed 24-bit image one pixel high.
std::string Tga(uint8_t width) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = static_cast<char>(width);
    out[14] = 1;
    out[16] = 24;
    out[17] = 0x20;
    out.append(3u * width, '\x40');
    return out;
}

// Counts "ParticleTriggerAtTransformEvent".
class TriggerRecorder final : public KRUListener {
public:
    explicit TriggerRecorder(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    ~TriggerRecorder() override {
        GetManager()->Unsubscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage*) override { ++count; }
    int count = 0;
};

// A run's working folder holding that data, with the configuration's one SKU: loose files are
// found for the configured SKUs only.
class MaterialDataRun {
public:
    explicit MaterialDataRun(StartupConfig& config) {
        WriteMaterialData(m_folder.Path());
        m_working = std::make_unique<WorkingFolder>(m_folder.Path());
        config.defaultSku = KRUnicodeString(u"Retail");
        config.skus = {KRUnicodeString(u"Retail")};
    }

private:
    TempFolder m_folder;
    std::unique_ptr<WorkingFolder> m_working;
};

TEST_F(GameBootstrapTest, TheDefaultMaterialLoadsOverTheRenderDeviceAndGoesInOrder) {
    const MaterialDataRun data(config);
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_TRUE(bootstrap.IsBuilt());
        auto* material = dynamic_cast<RenderMaterial*>(GetDefaultMaterial());
        ASSERT_NE(material, nullptr);
        EXPECT_FALSE(material->IsEffectMissing());
        // A texture the data lacks is drawn with the placeholder.
        auto* diffuse = dynamic_cast<ProceduralTexture*>(
            material->GetTexture(material->FindTextureSlot(StringToken("DiffuseMap"))));
        ASSERT_NE(diffuse, nullptr);
        EXPECT_EQ(diffuse->GetName(), UnicodeStringToken(u"Missing Texture"));
        // Light rigs come through the loader the wiring registered, over the render system's
        // rigs.
        ResourceHandle rig;
        bootstrap.GetResourceSystem()->Request(
            rig, UnicodeStringToken(u"Lighting/default.lightrig"), true, 7);
        EXPECT_NE(rig.AsResource(), nullptr);
        rig.Reset();
        // The application lets the material go when its main loop ends.
        ASSERT_TRUE(bootstrap.CreateApplication());
        bootstrap.RunOneFrame();
        KRIntrusivePointer<KRMessage> quit(new KRMessage(MsgType::ExitApp));
        bootstrap.GetMessageManager()->Post(quit.Get());
        EXPECT_EQ(bootstrap.Run(), 0);
    }
    EXPECT_EQ(GetDefaultMaterial(), nullptr);
}

TEST_F(GameBootstrapTest, KratFilesLoadAsAnimationsOfTheirFrames) {
    const MaterialDataRun data(config);
    const std::string root = std::filesystem::current_path().string();
    WriteSkuFile(root, "textures", "one.tga", Tga(2));
    WriteSkuFile(root, "textures", "two.tga", Tga(4));
    WriteSkuFile(root, "textures", "water.krat",
                 "<anim time=\"400\"><frames><f>Textures/one.tga</f><f>Textures/none.tga</f>"
                 "<f>Textures/two.tga</f></frames></anim>");
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.IsBuilt());
    ResourceHandle handle;
    bootstrap.GetResourceSystem()->Request(handle, UnicodeStringToken(u"Textures/water.krat"), true,
                                           15);
    auto* animation = dynamic_cast<TextureAnimation*>(handle.AsResource());
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->GetDuration(), 400u);
    // A frame the data lacks is left out.
    EXPECT_EQ(animation->GetFrameCount(), 2u);
    ASSERT_NE(animation->GetTexture(), nullptr);
    EXPECT_EQ(animation->GetTexture()->GetDesc().width, 2u);
}

// A model file loads as a render model of its sections; its material file is missing, so the
// section draws with a copy of the default material.
TEST_F(GameBootstrapTest, ModelFilesLoadAsRenderModelsOfTheirSections) {
    const MaterialDataRun data(config);
    const std::string root = std::filesystem::current_path().string();
    namespace asset = amv::asset;
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    VertexStreamLayout layout;
    std::memset(&layout, 0, sizeof(layout));
    layout.vertexCount = layout.vertexCapacity = 4;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.Arrange(VertexArrangement::Interleaved, 4);
    layout.dataWord = kPackedDataWord;
    std::vector<uint8_t> block(kPackedBlockHeader + 4 * 12, 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    asset::AssetFile file;
    asset::Object material = asset::MakeObject(kinds, "material");
    material.payload.Set("name", std::string("Wood"));
    asset::Object section = asset::MakeObject(kinds, "section");
    section.payload.Set("vertices", block);
    section.payload.Set("indices", std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
    section.payload.Set("material", uint32_t{0});
    asset::Object mesh = asset::MakeObject(kinds, "mesh");
    mesh.payload.Set("sections", std::vector<uint32_t>{1});
    asset::Object scene = asset::MakeObject(kinds, "scene");
    const asset::FieldSpec* nodes = nullptr;
    for (const asset::FieldSpec& fieldSpec : kinds.Find("scene")->fields) {
        nodes = fieldSpec.name == "nodes" ? &fieldSpec : nodes;
    }
    ASSERT_NE(nodes, nullptr);
    asset::Record node = asset::MakeRecord(nodes->fields);
    node.Set("name", std::string("crate"));
    node.Set("parent", int32_t{-1});
    node.Set("object", uint32_t{2});
    scene.payload.Set("nodes", std::vector<asset::Record>{node});
    file.objects = {material, section, mesh, scene};
    const std::vector<uint8_t> bytes = asset::WriteAsset(kinds, file);
    WriteSkuFile(root, "objects", "crate.hkx", std::string(bytes.begin(), bytes.end()));

    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.IsBuilt());
    ResourceHandle handle;
    bootstrap.GetResourceSystem()->Request(handle, UnicodeStringToken(u"Objects/crate"), true, 12);
    auto* model = dynamic_cast<MeshRenderModel*>(handle.AsResource());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->MeshCount(), 1u);
    auto* instance = dynamic_cast<MeshInstance*>(model->GetMesh(0).Get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetVertexCount(), 4);
    ASSERT_NE(instance->GetMaterial(), nullptr);
    EXPECT_NE(instance->GetMaterial(), GetDefaultMaterial()) << "a copy of its own";
}

// A texture named in a property-map file is requested from the resource system when the file
// loads; it once stayed unmade.
TEST_F(GameBootstrapTest, TexturesNamedInPropertyMapsLoadAsTextures) {
    const MaterialDataRun data(config);
    const std::string root = std::filesystem::current_path().string();
    WriteSkuFile(root, "textures", "one.tga", Tga(2));
    WriteSkuFile(root, "maps", "textured.xml",
                 "<Property type=\"propertymap\">"
                 "<Property name=\"FoundTexture\" type=\"Texture\" val=\"Textures/one.tga\"/>"
                 "<Property name=\"LostTexture\" type=\"Texture\" val=\"Textures/none.tga\"/>"
                 "</Property>");
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.IsBuilt());
    KRIntrusivePointer<IKRPropertyContainer> map =
        bootstrap.GetResourceSystem()->RequestPropertyMap(UnicodeStringToken(u"Maps/textured.xml"),
                                                          kResourceLoadSynchronous);
    ASSERT_NE(map, nullptr);
    const auto texture = [&map](const char* key) -> KRURefCounted* {
        const KRPropertyValueRef* holder = map->Find(StringToken(key));
        const auto* value = holder != nullptr
                                ? dynamic_cast<const TexturePropertyValue*>(holder->GetValue())
                                : nullptr;
        return value != nullptr ? value->Get<KRURefCounted>() : nullptr;
    };
    auto* found = dynamic_cast<KRUResource*>(texture("FoundTexture"));
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->GetName().IsEmpty());
    // A texture the data lacks still makes the entry, holding none.
    EXPECT_NE(map->Find(StringToken("LostTexture")), nullptr);
    EXPECT_EQ(texture("LostTexture"), nullptr);
}

// A texture entry saved to XML names the texture it was loaded from, also where the name keeps
// a dot of a folder or of the file's stem: such names are found only as written.
TEST_F(GameBootstrapTest, SavedTextureEntriesLoadTheirTexturesBack) {
    const MaterialDataRun data(config);
    const std::string root = std::filesystem::current_path().string();
    WriteSkuFile(root, "textures/v1.2", "coat.tga", Tga(2));
    WriteSkuFile(root, "textures/v1.2", "bare", Tga(2));
    WriteSkuFile(root, "textures", "coat.v2.tga", Tga(2));
    WriteSkuFile(root, "textures", "plain.tga", Tga(2));
    WriteSkuFile(
        root, "maps", "textures.xml",
        "<Property type=\"propertymap\">"
        "<Property name=\"DirtyTexture\" type=\"Texture\" val=\"Textures/v1.2/coat.tga\"/>"
        "<Property name=\"FullyDirtyTexture\" type=\"Texture\" val=\"Textures/v1.2/bare\"/>"
        "<Property name=\"CompletelyDirtyTexture\" type=\"Texture\" "
        "val=\"Textures/coat.v2.tga\"/>"
        "<Property name=\"SensitivityMap\" type=\"Texture\" val=\"Textures/plain.tga\"/>"
        "</Property>");
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.IsBuilt());
    ResourceSystem& resources = *bootstrap.GetResourceSystem();
    KRIntrusivePointer<IKRPropertyContainer> map = resources.RequestPropertyMap(
        UnicodeStringToken(u"Maps/textures.xml"), kResourceLoadSynchronous);
    ASSERT_NE(map, nullptr);
    ByteVectorStream stream;
    ASSERT_TRUE(resources.SaveToStream(*map, stream, ResourceSaver::kFormatXml));
    WriteSkuFile(root, "maps", "saved.xml", std::string(stream.bytes.begin(), stream.bytes.end()));
    KRIntrusivePointer<IKRPropertyContainer> saved = resources.RequestPropertyMap(
        UnicodeStringToken(u"Maps/saved.xml"), kResourceLoadSynchronous);
    ASSERT_NE(saved, nullptr);
    const auto texture = [](IKRPropertyContainer& from, const char* key) -> KRUResource* {
        const KRPropertyValueRef* holder = from.Find(StringToken(key));
        const auto* value = holder != nullptr
                                ? dynamic_cast<const TexturePropertyValue*>(holder->GetValue())
                                : nullptr;
        return value != nullptr ? dynamic_cast<KRUResource*>(value->Get<KRURefCounted>()) : nullptr;
    };
    for (const char* key : {"DirtyTexture", "FullyDirtyTexture", "CompletelyDirtyTexture"}) {
        ASSERT_NE(texture(*map, key), nullptr) << key;
        EXPECT_EQ(texture(*saved, key), texture(*map, key)) << key;
    }
    // A name with one dot is saved without its extension and found through the extensions.
    KRUResource* plain = texture(*saved, "SensitivityMap");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->GetName() == UnicodeStringToken(u"textures/plain"));
}

TEST_F(GameBootstrapTest, ParticleTriggersInADirectionBecomeTriggersAtATransform) {
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.IsBuilt());
    KRMessageManager* manager = bootstrap.GetMessageManager();
    TriggerRecorder triggers(manager);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    Matrix44 transform;
    transform.Translation(1.0f, 2.0f, 3.0f);
    KRPropertyMap::SetTransform(*payload, "Transform", transform);
    KRPropertyMap::SetVector3(*payload, "DirectionVector", Vector3(0.0f, 1.0f, 0.0f));
    KRPropertyMapMessage message(MsgType::ParticleTriggerInDirection, payload.Get());
    manager->Send(&message);
    EXPECT_EQ(triggers.count, 1);
}

TEST_F(GameBootstrapTest, ARunThatNeverReachedTheMainLoopLetsTheDefaultMaterialGoToo) {
    const MaterialDataRun data(config);
    {
        GameBootstrap bootstrap(commandLine, config, &log);
        ASSERT_NE(GetDefaultMaterial(), nullptr);
    }
    EXPECT_EQ(GetDefaultMaterial(), nullptr);
}

TEST_F(GameBootstrapTest, BinaryMapsKeepValuesThatOnlyTheValueFactoriesKnow) {
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.IsBuilt());
    ResourceSystem& resources = *bootstrap.GetResourceSystem();
    const InputModeConverter modes;
    const int32_t groom = modes.GetValue(StringToken("KRIM_GROOM"));
    ASSERT_NE(groom, 0);
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    // "InputMode" values have no table of their own: the enum registration names them for
    // the writer, the value factories make them again from the name.
    KRPropertyMap::SetInt(*map, StringToken("InputMode"), groom);
    KRPropertyMap::SetInt(*map, StringToken("PreviousInputMode"), 0);
    ByteVectorStream stream;
    ASSERT_TRUE(resources.SaveToStream(*map, stream, ResourceSaver::kFormatBinary));
    const std::string bytes(stream.bytes.begin(), stream.bytes.end());
    EXPECT_NE(bytes.find("KRIM_GROOM"), std::string::npos);
    EXPECT_NE(bytes.find("KRIM_MODAL"), std::string::npos);

    stream.position = 0;
    ResourceHandle read;
    resources.ReadFromStream(read, stream, static_cast<uint32_t>(stream.bytes.size()), 0);
    IKRPropertyContainer* copy = read.AsPropertyContainer();
    ASSERT_NE(copy, nullptr);
    for (const auto& [key, value] :
         {std::pair{"InputMode", groom}, std::pair{"PreviousInputMode", 0}}) {
        const KRPropertyValueRef* holder = copy->Find(StringToken(key));
        ASSERT_NE(holder, nullptr) << key;
        const int32_t* number = PayloadAs<IntPropertyValue>(holder->GetValue());
        ASSERT_NE(number, nullptr) << key;
        EXPECT_EQ(*number, value) << key;
    }
}

class CountingCallback final : public IDelayCallback {
public:
    void Fire(uint32_t /*now*/) override { ++fired; }
    int fired = 0;
};

TEST_F(GameBootstrapTest, TheDelayTimerRunsCallbacksInTheFramesOfTheMainLoop) {
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    CountingCallback callback;
    KRIntrusivePointer<KRMessage> request(
        new DelayCallbackMessage(MsgType::RegisterDelayCallback, &callback, 0));
    bootstrap.GetMessageManager()->Send(request.Get());
    for (int frame = 0; frame < 200 && callback.fired == 0; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bootstrap.RunOneFrame();
    }
    EXPECT_EQ(callback.fired, 1);
}

TEST_F(GameBootstrapTest, ARenderDeviceThatCannotBeMadeEndsTheRunInOrder) {
    RecordingDefinition definition;
    definition.deviceFails = true;
    {
        GameBootstrap bootstrap(commandLine, config, &log, &definition);
        EXPECT_FALSE(bootstrap.IsBuilt());
        EXPECT_FALSE(bootstrap.CreateApplication());
        EXPECT_EQ(bootstrap.Run(), GameBootstrap::kExitDeviceFailed);
    }
    const std::vector<int> created = log.Steps("create ");
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.back(), 50);
    EXPECT_TRUE(log.Steps("wire ").empty());
    // What was made is taken down in the teardown's order, nothing else.
    std::vector<int> deleted = log.Steps("delete ");
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, created);
    EXPECT_EQ(log.Steps("delete ").front(), 49);
    EXPECT_EQ(KRMessageManager::GetInstance(), nullptr);
}

// The step log, which asks the game to quit as a user's SIGTERM does once a line that starts
// with the given text is written.
class QuitAtLine final : public IMemoryReportSink {
public:
    QuitAtLine(RecordingLog& log, std::string at) : m_log(log), m_at(std::move(at)) {}
    void Write(const char* text) override {
        m_log.Write(text);
        m_line += text;
    }
    void EndLine() override {
        m_log.EndLine();
        if (!m_raised && m_line.rfind(m_at, 0) == 0) {
            m_raised = true;
            std::raise(SIGTERM);
        }
        m_line.clear();
    }

private:
    RecordingLog& m_log;
    std::string m_at;
    std::string m_line;
    bool m_raised = false;
};

// A graphics card that stays busy: the device is refused every time, and the game waits its
// two seconds between attempts. The user asks the game to quit 300 ms into the first pause.
class BusyDeviceDefinition final : public GameDefinition {
public:
    ~BusyDeviceDefinition() override {
        if (user.joinable()) {
            user.join();
        }
    }
    RenderSystem* CreateRenderSystem(KRMessageManager* manager, ResourceDatabase* database,
                                     ParamBlockIdAllocator* allocator,
                                     const FrameClock* clock) override {
        auto* device = new RALDeviceD3D();
        device->SetResourceDatabase(database);
        amv::gpu::FaultPlan plan;
        plan.failDeviceCreations = 100;
        device->SetFaultPlan(plan);
        return new RenderSystem(manager, device, allocator, clock);
    }
    uint32_t InitRenderSystem(RALDeviceSettings& settings, RenderSystem* renderSystem,
                              WALWindowWin32* window) override {
        user = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            asked = std::chrono::steady_clock::now();
            std::raise(SIGTERM);
        });
        return GameDefinition::InitRenderSystem(settings, renderSystem, window);
    }
    std::thread user;
    std::chrono::steady_clock::time_point asked;
};

class StartupStopTest : public GameBootstrapTest {
protected:
    StartupStopTest() { EXPECT_TRUE(amv::os::InstallQuitSignalHandlers()); }
    ~StartupStopTest() override { amv::os::RestoreQuitSignalHandlers(); }

    // What a stopped start-up leaves: every step it made taken down in the teardown's order,
    // the request answered, and the run ended as after its main loop.
    void ExpectStoppedInOrder(int32_t code, int32_t stoppedAt) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(log.Steps("stop "), std::vector<int>{stoppedAt});
        std::vector<int> created = log.Steps("create ");
        ASSERT_FALSE(created.empty());
        if (stoppedAt <= GameBootstrap::kStepCount) {
            EXPECT_EQ(created.back(), stoppedAt);
            EXPECT_TRUE(log.Steps("wire ").empty());
        }
        std::vector<int> deleted = log.Steps("delete ");
        // The light-rig factory (53) is the resource database's, and step 102's loaders are
        // temporaries: neither leaves a step to delete.
        for (const int kept : {53, 102}) {
            created.erase(std::remove(created.begin(), created.end(), kept), created.end());
        }
        std::sort(created.begin(), created.end());
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(deleted, created);
        const std::vector<std::string> teardown = log.With("teardown ");
        ASSERT_FALSE(teardown.empty());
        EXPECT_EQ(teardown.back(), "ClearPropertyMapPool");
        EXPECT_EQ(KRMessageManager::GetInstance(), nullptr);
        EXPECT_FALSE(amv::os::IsQuitSignalPending());
        EXPECT_EQ(amv::os::GetLastQuitSignal(), SIGTERM);
    }
};

// Asked to quit anywhere in the start-up, the game stops at the next step it checks: what it
// made goes in order, and nothing more is built.
TEST_F(StartupStopTest, AQuitSignalDuringTheStartUpStopsItAfterTheStepInOrder) {
    const struct {
        const char* line;
        int32_t stoppedAt;
    } cases[] = {{"create 20 ", 26},   {"create 45 ", 49},
                 {"create 93 ", 94},   {"package add Loading3.pkg", 95},
                 {"create 101 ", 102}, {"create 110 ", 119},
                 {"create 140 ", 145}, {"wire 150", 157}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh process's handlers: a signal a second after the last case's would end it.
        amv::os::RestoreQuitSignalHandlers();
        ASSERT_TRUE(amv::os::InstallQuitSignalHandlers());
        log.lines.clear();
        QuitAtLine quitting(log, c.line);
        int32_t code = -2;
        {
            GameBootstrap bootstrap(commandLine, config, &quitting);
            EXPECT_TRUE(bootstrap.IsStopped() || c.stoppedAt > GameBootstrap::kStepCount);
            code = bootstrap.Run();
            EXPECT_TRUE(bootstrap.IsStopped());
            EXPECT_EQ(bootstrap.GetApplication(), nullptr);
        }
        ExpectStoppedInOrder(code, c.stoppedAt);
    }
}

// A start-up held by its data (here a device that stays refused, 2 s between attempts) ends
// within a second of the request, without the box that would wait for a click.
TEST_F(StartupStopTest, AStartUpHeldByTheDeviceRetriesStopsWithinASecond) {
    BusyDeviceDefinition definition;
    int32_t code = -2;
    {
        GameBootstrap bootstrap(commandLine, config, &log, &definition);
        const auto stopped = std::chrono::steady_clock::now();
        definition.user.join();
        EXPECT_LT(stopped - definition.asked, std::chrono::seconds(1));
        EXPECT_TRUE(bootstrap.IsStopped());
        code = bootstrap.Run();
    }
    ExpectStoppedInOrder(code, 50);
}

TEST_F(GameBootstrapTest, TwoFullScreenTogglesBringTheGameBackToItsWindow) {
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    for (int i = 0; i < 2; ++i) {
        KRIntrusivePointer<KRMessage> toggle(new KRMessage(MsgType::ToggleFullscreen));
        bootstrap.GetMessageManager()->Send(toggle.Get());
    }
    // Both switches came back: the run goes on to its normal end.
    KRIntrusivePointer<KRMessage> quit(new KRMessage(MsgType::ExitApp));
    bootstrap.GetMessageManager()->Post(quit.Get());
    EXPECT_EQ(bootstrap.Run(), 0);
}

} // namespace
