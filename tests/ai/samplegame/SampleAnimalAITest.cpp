/*
 * Boots the sample game once and checks how the two animals of its park behave: their variable
 * tables, AI sets, greeting, trust, illness, attention, needs and petting. The cases share that
 * one game, so a change made by one can reach the next, and several put back what they altered. A
 * case usually finds an entity by name, subscribes a recording listener to the message manager,
 * then sends a message or steps frames on a clock it can run ahead. It then compares tables,
 * behaviour graphs, screens and log lines with what the park's data should produce.
 */
#include "RecordingLog.h"
#include "SampleGameTest.h"

#include "ai/attention/AttentionController.h"
#include "ai/health/ScannerDisplay.h"
#include "ai/health/SymptomManagerController.h"
#include "ai/health/SymptomServices.h"
#include "ai/health/SymptomState.h"
#include "ai/perception/PerceptionSet.h"
#include "ai/perception/PerceptionSlotTable.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "animation/component/BehaviorComponent.h"
#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "boot/world/AnimalAIBoot.h"
#include "core/math/Matrix44.h"
#include "core/util/RandomGenerator.h"
#include "messages/AnimalMessages.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieView.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "tests/ai/perception/PerceptionDoubles.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"
#include "world/controllers/ControllerBuildingBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One boot of the sample game for every case of the program, the park loaded undrawn.
class SampleAnimalAI : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_host = new Host();
        // A clock the cases may run ahead of the wall clock.
        s_platform = new SampleGamePlatform();
        // The platform is installed before the configuration loads and the game is built, so both
        // run on the clock the cases control.
        SetPlatform(s_platform);
        s_log = new RecordingLog();
        s_config = new StartupConfig();
        ASSERT_TRUE(s_config->Load());
        // Set after Load so that these values win over whatever was loaded.
        s_config->fastIntro = true;
        s_config->width = 160;
        s_config->height = 120;
        s_commandLine = new CommandLine();
        s_game = new GameBootstrap(*s_commandLine, *s_config, s_log);
        ASSERT_TRUE(s_game->CreateApplication());
        ASSERT_TRUE(LoadSampleSetting(*s_game));
    }
    static void TearDownTestSuite() {
        // The game goes first because it was built on the command line, the configuration and the
        // log. The platform is uninstalled before it is deleted, so the global pointer does not
        // outlive its object.
        delete s_game;
        delete s_commandLine;
        delete s_config;
        delete s_log;
        SetPlatform(nullptr);
        delete s_platform;
        delete s_host;
        s_game = nullptr;
    }
    // An ASSERT that fails in SetUpTestSuite returns from that function alone. If the
    // configuration did not load, s_game is still null, and this check fails the case before it
    // can dereference it.
    void SetUp() override { ASSERT_NE(s_game, nullptr); }

    static EntityManager& Entities() {
        // Needs the setting to be loaded: each link of this chain is dereferenced directly.
        return *dynamic_cast<EntityManager*>(
            s_game->GetSettingManager()->GetSettingContent()->GetEntityManager());
    }
    static Entity* Find(const char* name) {
        return Entities().FindEntityByName(StringToken(name)).Get();
    }
    // The park's timed symptoms come within a long case; later cases start healthy.
    static void ClearSymptoms() {
        SymptomServices* symptoms = s_game->GetCurrentSymptoms();
        for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
            // The && binds tighter than the conditional, so the registry is asked only when both
            // the services and the animal exist. An animal without a symptom state is skipped,
            // which lets a case call this whatever state the park is in.
            if (SymptomState* state = symptoms != nullptr && Find(name) != nullptr
                                          ? symptoms->GetRegistry().Find(Find(name))
                                          : nullptr) {
                state->ClearAll();
            }
        }
    }
    static bool Logged(const std::string& line) {
        // Compares whole lines, and the log reaches back to the boot, so a line written before the
        // running case counts too.
        return std::find(s_log->lines.begin(), s_log->lines.end(), line) != s_log->lines.end();
    }

    // The sample game's surroundings, kept for the whole program.
    class Host final : public SampleGameTest {
        // TestBody is pure virtual in ::testing::Test. Defining it empty lets the suite construct
        // a Host by hand, and since the framework does not run that object, only its constructor
        // and destructor take effect.
        void TestBody() override {}
    };
    static inline Host* s_host = nullptr;
    static inline SampleGamePlatform* s_platform = nullptr;
    static inline RecordingLog* s_log = nullptr;
    static inline StartupConfig* s_config = nullptr;
    static inline CommandLine* s_commandLine = nullptr;
    static inline GameBootstrap* s_game = nullptr;
};

float Variable(IKRPropertyContainer& table, const char* key) {
    const float* value = table.GetValueOrDefault<float>(StringToken(key), nullptr);
    // A missing variable reads as -1, which differs from the values expected in these cases, so
    // the check fails with a readable number and nothing dereferences null.
    return value != nullptr ? *value : -1.0f;
}

TEST_F(SampleAnimalAI, TheAnimalsTablesReadEachOfTheirLayers) {
    Entity* animal = Find("SampleAnimal");
    Entity* elder = Find("SampleAnimalElder");
    ASSERT_NE(animal, nullptr);
    ASSERT_NE(elder, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> table;
    ASSERT_TRUE(animal->GetMapOr(table, StringToken("VariableTable"), nullptr));
    // Its own; play comes first for it, so hunger starts as a second need.
    EXPECT_FLOAT_EQ(Variable(*table, "HungerNeed"), 0.3f);
    EXPECT_FLOAT_EQ(Variable(*table, "trustBaselineNeutral"), 0.4f); // the setting's
    EXPECT_FLOAT_EQ(Variable(*table, "personalitySpeed"), 1.2f);     // its personality's
    EXPECT_FLOAT_EQ(Variable(*table, "trustDeltaPerSecUp"), 0.02f);  // its family's
    EXPECT_FLOAT_EQ(Variable(*table, "NurseryAnimalScale"), 0.6f);   // its kind's

    // The elder stands elsewhere in the park and keeps needs of its own.
    KRIntrusivePointer<IKRPropertyContainer> elderTable;
    ASSERT_TRUE(elder->GetMapOr(elderTable, StringToken("VariableTable"), nullptr));
    EXPECT_FLOAT_EQ(Variable(*elderTable, "trustBaselineNeutral"), 0.5f);
    // Writing 0.9 into one table and still reading 0.3 from the other shows that the animals do
    // not share the layer that hunger is written to. The value is set back to 0.3 two lines on,
    // for the cases that follow.
    KRPropertyMap::SetFloat(*table, StringToken("HungerNeed"), 0.9f);
    EXPECT_FLOAT_EQ(Variable(*elderTable, "HungerNeed"), 0.3f);
    KRPropertyMap::SetFloat(*table, StringToken("HungerNeed"), 0.3f);
    // Their sizes within the family's adult range of 0.8 to 1.2: the elder, at 1.5, is large.
    const int32_t* size = table->GetValueOrDefault<int32_t>(StringToken("AnimalSize"), nullptr);
    const int32_t* elderSize =
        elderTable->GetValueOrDefault<int32_t>(StringToken("AnimalSize"), nullptr);
    // The pointers are null when the key is missing, so they have to be checked before the values
    // are read.
    ASSERT_TRUE(size != nullptr && elderSize != nullptr);
    EXPECT_EQ(*size, 1);
    EXPECT_EQ(*elderSize, 2);

    // The steps and members the AI supplies are the game's own.
    for (const char* line :
         {"create 37 AIFactory", "create 41 AIContextFactory", "create 42 AIContext",
          "create 66 PersonalityCheck", "create 103 AIFeedingListener",
          "animal AI world: performance points, AI controller factories",
          "controllers: touch reactions, contact messages, behaviour responses",
          "controllers: symptoms and scanner", "location proxies: 2 spawned",
          "animal care: performances, thought bubbles, responders, AI set container"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
    // The thought bubbles ask the economy's unlocks.
    EXPECT_FALSE(Logged("thought bubbles: unlocks (stand-in)"));
}

TEST_F(SampleAnimalAI, BothAnimalsHaveTheirAISets) {
    for (const char* line :
         {"controllers: AI sets (AIController, SimpleAIController)", "controllers: day and night",
          "animal senses: perception, attention, droppings pool, water surface"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
    // Day and night, the senses and the physics world name nothing as standing in.
    for (const std::string& line : s_log->lines) {
        for (const char* area : {"controllers: day", "animal senses: ", "physics world: "}) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test.
            if (line.rfind(area, 0) == 0) {
                EXPECT_EQ(line.find("(stand-in)"), std::string::npos) << line;
            }
        }
    }
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        Entity* animal = Find(name);
        ASSERT_NE(animal, nullptr);
        // For a GUID of 7 this gives "AI set of SampleAnimal (7): ". The space and bracket after
        // the name keep SampleAnimal from also matching the lines of SampleAnimalElder.
        const std::string prefix =
            std::string("AI set of ") + name + " (" + std::to_string(animal->GetGUID()) + "): ";
        // Eight members always, and the reactions and head-look its description names.
        KRIntrusivePointer<KRPropertyVector> controllers;
        ASSERT_TRUE(
            animal->GetVectorOr(controllers, StringToken("ControllerDescription"), nullptr));
        size_t members = 0;
        for (int32_t i = 0; i < controllers->Count(); ++i) {
            IKRPropertyContainer* description = rule_description::HeldMap(controllers->HolderAt(i));
            if (description != nullptr &&
                rule_description::ReadInt(*description, StringToken("ControllerFactoryType"), 0) ==
                    16) {
                // Only the entry with factory type 16 sets the count. It starts at 8 and gains one
                // for each optional description present: 8 + 1 + 1 = 10. If no entry had that
                // type, members would stay 0 and the check against 10 would fail.
                members = 8;
                for (const char* optional : {"AttentionEventReactionControllerDescription",
                                             "HeadlookControllerDescription"}) {
                    members +=
                        rule_description::ReadMap(*description, StringToken(optional)) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(members, 10u) << "the sample animal reacts to attention events and looks";
        int sets = 0;
        for (const std::string& line : s_log->lines) {
            if (line.rfind(prefix, 0) == 0) {
                ++sets;
                // The count worked out from the description is compared with the count the game
                // logged, so data and running game have to agree.
                EXPECT_EQ(line.substr(prefix.size()), std::to_string(members) + " members") << line;
            }
        }
        // Zero would mean the set was not logged for this animal, and two that it was logged
        // twice.
        EXPECT_EQ(sets, 1) << name;
    }
}

// What one animal is told, and the trackings, hearts and particles of the park, while a case
// runs.
class ParkLife final : public KRUListener {
public:
    ParkLife(KRMessageManager* bus, int32_t animal) : KRUListener(bus), m_animal(animal) {
        for (const int32_t type :
             {MsgType::ReevaluateNeeds, MsgType::AdjustNeed, MsgType::SetSoundPropertyForEntity,
              MsgType::PettingCycleComplete}) {
            // These four types are heard only when addressed to the one animal. The three
            // subscribed below are heard from the whole park, so OnMessage has to sort out whose
            // they are where that matters.
            bus->SubscribeTarget(animal, type, this);
        }
        for (const int32_t type : {MsgType::TrackedBehavior, MsgType::EarnedHearts,
                                   MsgType::ParticleTriggerAtTransformEvent}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::ReevaluateNeeds) {
            ++reevaluations;
        } else if (type == MsgType::SetSoundPropertyForEntity) {
            // The type id alone does not prove the class of the message, so the cast is checked
            // and a message of another class is passed over.
            if (const auto* sound = dynamic_cast<SetSoundPropertyMessage*>(message)) {
                if (sound->GetPropertyName() == StringToken("Animal_Emote")) {
                    emotes.emplace_back(sound->GetValueToken().CStr());
                }
            }
        } else if (type == MsgType::PettingCycleComplete) {
            ++pettingCycles;
        } else if (type == MsgType::ParticleTriggerAtTransformEvent) {
            if (const auto* particles =
                    dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message)) {
                const UnicodeStringToken name = particles->GetParticleSystem();
                std::string text;
                for (const char16_t* c = name.CStr(); c != nullptr && *c != 0; ++c) {
                    // Narrows each UTF-16 unit to one char, which keeps plain ASCII names such as
                    // the particle paths intact and would garble others.
                    text += static_cast<char>(*c);
                }
                particleSystems.push_back(text);
            }
        } else if (message->IsPropertyMapMessage()) {
            // The static cast rests on the IsPropertyMapMessage test just above. The payload may
            // still be null and is checked before it is read.
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            if (payload == nullptr) {
                return;
            }
            if (type == MsgType::TrackedBehavior) {
                // Kept for every animal in the park, with 0 standing in the list when the payload
                // has no GUID.
                tracked.push_back(rule_description::ReadInt(*payload, StringToken("GUID"), 0));
            } else if (type == MsgType::EarnedHearts) {
                const EntityHandle* who =
                    KRPropertyMap::FindValue<EntityHandle>(*payload, StringToken("EntityHandle"));
                // Hearts are announced to the whole park, so the entity handle in the payload
                // decides whether they belong to this animal. A message without a handle is
                // ignored.
                if (who != nullptr && static_cast<int32_t>(who->GetId()) == m_animal) {
                    hearts.push_back(
                        rule_description::ReadInt(*payload, StringToken("IntValue"), 0));
                }
            } else if (type == MsgType::AdjustNeed &&
                       rule_description::ReadInt(*payload, StringToken("NeedToAdjust"), 0) == 3) {
                // Need 3 is the one counted as rest; adjustments of other needs fall through
                // unrecorded.
                ++restAdjustments;
            }
        }
    }
    int32_t reevaluations = 0;
    int32_t restAdjustments = 0;
    int32_t pettingCycles = 0;
    std::vector<std::string> emotes;
    std::vector<int32_t> tracked;
    std::vector<int32_t> hearts;
    std::vector<std::string> particleSystems;

private:
    int32_t m_animal;
};

KRIntrusivePointer<IKRPropertyContainer> TableOf(Entity& animal) {
    KRIntrusivePointer<IKRPropertyContainer> table;
    // The boolean result is dropped because the default is null: callers that doubt the table test
    // the returned pointer. Returning a counted pointer keeps the table alive through an
    // expression such as *TableOf(animal).
    animal.GetMapOr(table, StringToken("VariableTable"), nullptr);
    return table;
}

int32_t GraphInt(Entity& animal, const char* name) {
    int32_t value = -1;
    IBehaviorComponent* graph = FindBehaviorComponent(&animal);
    // Gives -1 both when the animal has no behaviour graph and when the graph has no such
    // variable.
    return graph != nullptr && graph->GetInt(StringToken(name), value) ? value : -1;
}

// The state the graph's top machine is in.
std::string LocomotionState(Entity& animal) {
    // Each step may yield null: no graph, a graph of another class, no node of that name, no
    // current state. All of them end as an empty string, which differs from "Walk", so a caller
    // counting walks sees none.
    auto* graph = dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(&animal));
    auto* machine =
        graph != nullptr
            ? dynamic_cast<amv::behavior::StateMachine*>(graph->FindNodeByName("Locomotion"))
            : nullptr;
    const amv::behavior::State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return state != nullptr ? state->name : "";
}

// The park's night, once announced, reaches the animals' graphs and stays the setting's for
// the panels made later; the day comes back the same way.
TEST_F(SampleAnimalAI, TheParksTimeOfDayReachesTheGraphsAndTheSetting) {
    SettingContent* content = s_game->GetSettingManager()->GetSettingContent();
    auto* world = dynamic_cast<AnimalAIWorldMember*>(content->GetAIWorld());
    ASSERT_NE(world, nullptr);
    Entity* animal = Find("SampleAnimal");
    ASSERT_NE(animal, nullptr);
    // The loop below relies on the park starting in daylight; otherwise its first change would be
    // no change.
    EXPECT_FALSE(world->GetTimeOfDay().IsNight());
    EXPECT_EQ(GraphInt(*animal, "IsDay"), 1);
    // Night comes first and day last, which leaves the park as it was found for the cases after
    // this one.
    for (const bool day : {false, true}) {
        BoolMessage change(MsgType::TimeOfDayChange, day);
        s_game->GetMessageManager()->Send(&change);
        // The message carries true for day while the world answers for night, hence the negation.
        // No frame runs in between, so the change has to arrive during Send.
        EXPECT_EQ(world->GetTimeOfDay().IsNight(), !day);
        EXPECT_EQ(GraphInt(*animal, "IsDay"), day ? 1 : 0);
    }
}

TEST_F(SampleAnimalAI, TheAnimalsGreetThePlayerAndGreetAgainWhenCalled) {
    Entity* animal = Find("SampleAnimal");
    Entity* elder = Find("SampleAnimalElder");
    ASSERT_TRUE(animal != nullptr && elder != nullptr);
    // Both greeted as their behaviour states first ran, on their first frame in the park.
    s_game->RunOneFrame();
    for (Entity* each : {animal, elder}) {
        // The default is false, so a flag that was never written fails the check just as a false
        // one does.
        EXPECT_TRUE(rule_description::ReadBool(*TableOf(*each), StringToken("Greeted"), false))
            << each->GetName().CStr();
    }
    // The player calling the animal greets it again, tracked with its GUID.
    const auto guid = static_cast<int32_t>(animal->GetGUID());
    KRMessageManager* bus = s_game->GetMessageManager();
    ParkLife heard(bus, guid);
    // Cleared first, so that finding it true after the call proves that the call set it.
    KRPropertyMap::SetBool(*TableOf(*animal), StringToken("Greeted"), false);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("AttentionEventType"), 11);
    KRPropertyMap::SetEntityHandle(*payload, StringToken("Initiator"),
                                   EntityHandle(animal, nullptr));
    KRIntrusivePointer<KRMessage> called(
        new KRPropertyMapMessage(MsgType::AttentionEventGenerated, payload.Get()));
    // The results are read right after this line without stepping a frame, so the greeting has to
    // happen while the message is delivered.
    bus->SendToTarget(guid, called.Get());
    EXPECT_TRUE(rule_description::ReadBool(*TableOf(*animal), StringToken("Greeted"), false));
    // Compares the whole list: exactly one tracking, carrying this animal's GUID.
    EXPECT_EQ(heard.tracked, std::vector<int32_t>{guid});
    // Another event type has no response: nothing runs, nothing is tracked.
    KRPropertyMap::SetBool(*TableOf(*animal), StringToken("Greeted"), false);
    KRPropertyMap::SetInt(*payload, StringToken("AttentionEventType"), 15);
    bus->SendToTarget(guid, called.Get());
    // Here the default is true, so a missing flag cannot pass for one that stayed false.
    EXPECT_FALSE(rule_description::ReadBool(*TableOf(*animal), StringToken("Greeted"), true));
    EXPECT_EQ(heard.tracked.size(), 1u);
    // Set back to greeted, the state this case found, so that the cleared flag does not reach
    // later cases.
    KRPropertyMap::SetBool(*TableOf(*animal), StringToken("Greeted"), true);
}

// The animals' trust bars, by the animal id each names.
class TrustBars final : public KRUListener {
public:
    explicit TrustBars(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::ForceGUIAction, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* gui = dynamic_cast<KRPropertyMapMessage*>(message);
        KRPropertyMap* action = gui != nullptr ? gui->GetPayload() : nullptr;
        StringToken name;
        KRIntrusivePointer<KRPropertyVector> args;
        if (action == nullptr ||
            !KRPropertyMap::GetStringToken(*action, StringToken("GUIActionToForce"), name) ||
            name != StringToken("showTrustLevel") ||
            !KRPropertyMap::GetObjectRef(*action, StringToken("GUIActionToForceParameters"),
                                         args) ||
            args == nullptr || args->Count() != 10) {
            // Other GUI actions use the same message type, so whatever is not "showTrustLevel"
            // with ten arguments is passed over. The order of the tests matters: the payload is
            // checked for null before it is read, and the arguments before they are counted.
            return;
        }
        const auto* id = dynamic_cast<const IntPropertyValue*>(args->HolderAt(0)->GetValue());
        const auto* trust = dynamic_cast<const FloatPropertyValue*>(args->HolderAt(2)->GetValue());
        if (id != nullptr && trust != nullptr) {
            // A map entry starts at 0 when first touched, so the count needs no set-up. trusts
            // keeps just the latest value for each animal.
            ++counts[id->Payload()];
            trusts[id->Payload()] = trust->Payload();
        }
    }
    std::map<int32_t, int32_t> counts;
    std::map<int32_t, float> trusts;
};

TEST_F(SampleAnimalAI, TheTrustDisplayShowsEachAnimalEveryFrameAndTheAnimalsDrift) {
    Entity* animals[] = {Find("SampleAnimal"), Find("SampleAnimalElder")};
    float playBefore = -1.0f;
    for (Entity* animal : animals) {
        ASSERT_NE(animal, nullptr);
        KRIntrusivePointer<IKRPropertyContainer> table;
        ASSERT_TRUE(animal->GetMapOr(table, StringToken("VariableTable"), nullptr));
        if (animal == animals[0]) {
            playBefore = Variable(*table, "PlayNeed");
        }
    }
    // The tool well draws the bars.
    KRIntrusivePointer<KRMessage> activate(
        new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
    s_game->GetMessageManager()->Send(activate.Get());
    // The frame gives the tool well time to open before its movie is looked up.
    s_game->RunOneFrame();
    auto* well =
        dynamic_cast<GUIMovie*>(s_game->GetGuiManager()->FindMovie(StringToken("ToolWellPanel")));
    ASSERT_TRUE(well != nullptr && well->GetView() != nullptr);

    // Listens before the display is switched on, so that no bar is missed in the count at the end.
    TrustBars bars(s_game->GetMessageManager());
    BoolMessage on(MsgType::ShowTrustDisplay, true);
    s_game->GetMessageManager()->Send(&on);
    constexpr int32_t kFrames = 20;
    // The panel steps before trust does: a frame's bar shows the trust the frame began with.
    std::map<int32_t, float> trustsBefore;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        for (Entity* animal : animals) {
            KRIntrusivePointer<IKRPropertyContainer> table;
            ASSERT_TRUE(animal->GetMapOr(table, StringToken("VariableTable"), nullptr));
            // Overwritten before each step. After the loop it holds the trust that the last frame
            // began with, which is what the last bar should show.
            trustsBefore[static_cast<int32_t>(animal->GetGUID())] = Variable(*table, "Trust");
        }
        s_platform->RunAhead(100);
        s_game->RunOneFrame();
    }
    for (const char* bar : {"_root.trust0", "_root.trust1"}) {
        const amv::flash::ViewNode* node = well->GetView()->FindNode(bar);
        ASSERT_NE(node, nullptr) << bar;
        EXPECT_TRUE(node->visible) << bar;
    }
    const amv::flash::ViewNode* trustBar = well->GetView()->FindNode("_root.trust0.trust");
    ASSERT_NE(trustBar, nullptr);
    // The bar's width is its horizontal scale: above 0 as soon as there is some trust, and at most
    // 1 when full.
    EXPECT_GT(trustBar->scaleX, 0.0f);
    EXPECT_LE(trustBar->scaleX, 1.0f);
    for (Entity* animal : animals) {
        const auto id = static_cast<int32_t>(animal->GetGUID());
        EXPECT_FLOAT_EQ(bars.trusts[id], trustsBefore[id]) << animal->GetName().CStr();
    }
    BoolMessage off(MsgType::ShowTrustDisplay, false);
    s_game->GetMessageManager()->Send(&off);
    s_platform->RunAhead(100);
    // One more frame runs with the display off. The count staying at 20 shows both that each of
    // the 20 frames drew one bar per animal and that nothing is drawn after switching off.
    s_game->RunOneFrame();
    for (Entity* animal : animals) {
        EXPECT_EQ(bars.counts[static_cast<int32_t>(animal->GetGUID())], kFrames)
            << animal->GetName().CStr();
    }
    KRIntrusivePointer<IKRPropertyContainer> table;
    ASSERT_TRUE(animals[0]->GetMapOr(table, StringToken("VariableTable"), nullptr));
    // Only a change is asked for, as the direction depends on what the animal does meanwhile.
    EXPECT_NE(Variable(*table, "PlayNeed"), playBefore) << "the needs drift";
}

TEST_F(SampleAnimalAI, ATapMadeFromDataMovesTheTappedProxy) {
    class Touches final : public KRUListener {
    public:
        explicit Touches(KRMessageManager* bus) : KRUListener(bus) {
            bus->Subscribe(MsgType::WorldWasTouched, this);
        }
        void OnMessage(KRMessage* message) override {
            if (const auto* touched = dynamic_cast<WorldTouchedMessage*>(message)) {
                guids.push_back(touched->GetGUID());
                counts.push_back(touched->GetRecentTapCount());
            }
        }
        std::vector<int32_t> guids;
        std::vector<int32_t> counts;
    };
    KRMessageManager* bus = s_game->GetMessageManager();
    Touches touches(bus);

    // As a data file names it: the message's name and its payload.
    KRPropertyMap description;
    KRPropertyMap::SetStringToken(description, StringToken("type"), StringToken("WorldWasTapped"));
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    Matrix44 spot;
    // Row 3 of the matrix holds the position, as x, y and z in its first three columns. The values
    // differ from one another, so a swapped axis would show.
    spot.At(3, 0) = 1.5f;
    spot.At(3, 1) = 0.25f;
    spot.At(3, 2) = -2.0f;
    KRPropertyMap::SetTransform(*payload, StringToken("ClickTransform"), spot);
    KRPropertyMap::SetMapValue(description, StringToken("val"), payload.Get());
    KRIntrusivePointer<KRMessage> tap(
        KRMessageFactory::Instance().CreateFromPropertyMap(description));
    // The factory can answer null, so the message is checked before it is sent.
    ASSERT_NE(tap, nullptr);
    bus->Send(tap.Get());

    Entity* proxy = Find("TappedLocationProxy");
    ASSERT_NE(proxy, nullptr);
    // No frame has run since the tap was sent, so the proxy must have been moved during the
    // delivery itself.
    EXPECT_FLOAT_EQ(proxy->GetWorldMatrix().At(3, 0), 1.5f);
    EXPECT_FLOAT_EQ(proxy->GetWorldMatrix().At(3, 1), 0.25f);
    EXPECT_FLOAT_EQ(proxy->GetWorldMatrix().At(3, 2), -2.0f);
    ASSERT_EQ(touches.guids.size(), 1u);
    // The message carries the GUID as a signed number and the entity as an unsigned one, so one
    // side is cast.
    EXPECT_EQ(static_cast<uint32_t>(touches.guids[0]), proxy->GetGUID());
    EXPECT_EQ(touches.counts[0], 1);
    // The second of the two location proxies is there as well, though this tap does not concern
    // it.
    EXPECT_NE(Find("BashedLocationProxy"), nullptr);
}

// Hears the healing requests addressed to the animals and the scanner screen's messages.
class HealthHeard final : public KRUListener {
public:
    HealthHeard(KRMessageManager* bus, const std::vector<int32_t>& animals) : KRUListener(bus) {
        for (const int32_t guid : animals) {
            bus->SubscribeTarget(guid, MsgType::ForceMagicMoment, this);
        }
        for (const int32_t type : {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::ForceGUIAction}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        if (!message->IsPropertyMapMessage()) {
            return;
        }
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        StringToken state;
        StringToken screen;
        // The keys in the payload decide what is recorded, ahead of the message type: one with
        // "StateID" is a healing request, and one with "GUIName" a screen message. A payload with
        // neither leaves no trace.
        if (payload != nullptr &&
            KRPropertyMap::GetStringToken(*payload, StringToken("StateID"), state)) {
            const uint32_t* guid =
                KRPropertyMap::FindValue<uint32_t>(*payload, StringToken("GUID"));
            // A request naming state Healing for GUID 12 becomes "Healing 12", and one without a
            // GUID ends in 0.
            healing.push_back(std::string(state.CStr()) + " " +
                              std::to_string(guid != nullptr ? *guid : 0));
        } else if (payload != nullptr &&
                   KRPropertyMap::GetStringToken(*payload, StringToken("GUIName"), screen)) {
            const int32_t type = message->GetTypeId();
            screens.push_back(std::string(type == MsgType::OpenGUI    ? "OpenGUI "
                                          : type == MsgType::CloseGUI ? "CloseGUI "
                                                                      : "ForceGUIAction ") +
                              screen.CStr());
        }
    }
    std::vector<std::string> healing;
    std::vector<std::string> screens;
};

TEST_F(SampleAnimalAI, TheSampleAnimalsFallIllFromTheirDataAndAreHealed) {
    KRMessageManager* bus = s_game->GetMessageManager();
    Entity* animals[] = {Find("SampleAnimal"), Find("SampleAnimalElder")};
    ASSERT_NE(animals[0], nullptr);
    ASSERT_NE(animals[1], nullptr);
    // The states and managers are the ones each animal's touch reactions made; the park gives
    // no timed symptoms within a test's frames.
    SymptomServices* symptoms = s_game->GetCurrentSymptoms();
    ASSERT_NE(symptoms, nullptr);
    SymptomRegistry& registry = symptoms->GetRegistry();
    std::vector<int32_t> guids;
    for (Entity* animal : animals) {
        ASSERT_NE(registry.Find(animal), nullptr) << animal->GetName().CStr();
        // The case counts symptoms from zero, so it depends on earlier cases having cleared
        // theirs.
        EXPECT_TRUE(registry.Find(animal)->Current().empty());
        guids.push_back(static_cast<int32_t>(animal->GetGUID()));
    }
    HealthHeard heard(bus, guids);
    for (int i = 0; i < 3; ++i) {
        KRIntrusivePointer<KRMessage> give(new KRMessage(MsgType::TestGiveSymptom));
        // Sent to everyone three times, so each animal gains one symptom per round and ends with
        // three.
        bus->Send(give.Get());
    }
    for (Entity* animal : animals) {
        SymptomState* state = registry.Find(animal);
        ASSERT_EQ(state->Current().size(), 3u) << animal->GetName().CStr();
        EXPECT_EQ(state->Current()[2]->boneName, StringToken("Head"));
        // The third symptom, on the head, is the one held as the pending major one; the two before
        // it are minor. The steps below depend on that split.
        EXPECT_EQ(state->GetPendingMajor(), state->Current()[2]);
    }
    // One request for each animal although three symptoms were given, which ties the request to
    // the major symptom. The order follows the animals' order in the park.
    EXPECT_EQ(heard.healing, (std::vector<std::string>{"Healing " + std::to_string(guids[0]),
                                                       "Healing " + std::to_string(guids[1])}));
    EXPECT_TRUE(Logged("symptom SampleAnimal: Head given (3 of 3)"));

    // A cure addressed to one animal takes one of its minor symptoms only.
    KRIntrusivePointer<KRMessage> cure(new KRMessage(MsgType::CureAMinorSymptom));
    bus->SendToTarget(guids[0], cure.Get());
    // Three less one leaves two, and the head symptom is still pending, so the one removed was
    // minor. The elder keeps all three because the message was addressed to the other animal.
    EXPECT_EQ(registry.Find(animals[0])->Current().size(), 2u);
    EXPECT_EQ(registry.Find(animals[0])->GetPendingMajor()->boneName, StringToken("Head"));
    EXPECT_EQ(registry.Find(animals[1])->Current().size(), 3u);

    // The animal's touch reactions show its scanner, aimed at the major symptom.
    KRIntrusivePointer<KRMessage> choose(new KRMessage(MsgType::ChoosePrimaryBoneTouchTarget));
    bus->SendToTarget(guids[0], choose.Get());
    // The order counts: the screen is opened before an action is forced on it.
    EXPECT_EQ(heard.screens, (std::vector<std::string>{"OpenGUI InjuryMagicMoment",
                                                       "ForceGUIAction InjuryMagicMoment"}));
    // A scanner of the test's own follows the distance on the animal's own head bone.
    std::unique_ptr<ScannerDisplay> scanner =
        symptoms->CreateScanner(EntityHandle(animals[0], nullptr));
    ScannerDisplay& display = *scanner;
    // A scanner has no current bone to compare until it has chosen its target.
    display.ChooseTarget();
    EXPECT_EQ(display.GetCurrentBone(), StringToken("Head"));

    // The screen shows the symptom in the player's words, and the bar fills on the bone.
    GuiManager* gui = s_game->GetGuiManager();
    ASSERT_NE(gui, nullptr);
    auto* screen = dynamic_cast<GUIMovie*>(gui->FindMovie(StringToken("InjuryMagicMoment")));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->IsOpen());
    amv::flash::MovieView* view = screen->GetView();
    ASSERT_NE(view, nullptr);
    const amv::flash::ViewNode* panel = view->FindNode("_root.scanner");
    const amv::flash::ViewNode* symptom = view->FindNode("_root.scanner.symptom");
    const amv::flash::ViewNode* bar = view->FindNode("_root.scanner.bar");
    // The nodes are looked up once and kept as pointers, so the later reads of bar->scaleX see the
    // live value.
    ASSERT_TRUE(panel != nullptr && symptom != nullptr && bar != nullptr);
    EXPECT_TRUE(panel->visible);
    // The movie's translator turns the reference into the player's words when it draws.
    EXPECT_EQ(symptom->text, u"{id:SYMPTOM_FEVER}");
    Matrix44 head;
    ASSERT_TRUE(FindBehaviorBones(*animals[0]->GetPropertyMap())
                    ->GetBoneWorldTransformByName(StringToken("head"), head));
    // Puts the scan point exactly on the head bone. The distance is then zero, which is why the
    // bar is expected to be completely full.
    display.SetScanPoint({head.At(3, 0), head.At(3, 1), head.At(3, 2)});
    display.SetEnabled(true);
    display.UpdateDistance();
    EXPECT_FLOAT_EQ(bar->scaleX, 1.0f);
    // Disabling empties the bar at once; there is no second UpdateDistance before the check.
    display.SetEnabled(false);
    EXPECT_FLOAT_EQ(bar->scaleX, 0.0f);
    // Ends the test's own scanner before the healing step, which concerns the scanner of the
    // animal's touch reactions.
    scanner.reset();

    // Healed: the touch reactions cure the shown symptom and close the screen.
    KRIntrusivePointer<KRMessage> clear(new KRMessage(MsgType::ClearPrimaryBoneTouchTarget));
    bus->SendToTarget(guids[0], clear.Get());
    EXPECT_NE(std::find(heard.screens.begin(), heard.screens.end(), "CloseGUI InjuryMagicMoment"),
              heard.screens.end());
    // The minor cure had left two symptoms; curing the head now leaves one.
    EXPECT_EQ(registry.Find(animals[0])->Current().size(), 1u);
    EXPECT_TRUE(Logged("symptom SampleAnimal: Head cured"));
    for (Entity* animal : animals) {
        // Clears what is left, including the elder's untouched three, so that the next case finds
        // healthy animals.
        registry.Find(animal)->ClearAll();
    }
}

TEST_F(SampleAnimalAI, ASampleAnimalFallsIllOnItsOwnWithinFortySecondsOfPlay) {
    SymptomServices* symptoms = s_game->GetCurrentSymptoms();
    ASSERT_NE(symptoms, nullptr);
    Entity* animals[] = {Find("SampleAnimal"), Find("SampleAnimalElder")};
    auto ill = [&] {
        return std::any_of(std::begin(animals), std::end(animals), [&](Entity* animal) {
            // Looked up again on each call, so the answer reflects the registry as it stands after
            // the latest frame.
            SymptomState* state = symptoms->GetRegistry().Find(animal);
            return state != nullptr && !state->Current().empty();
        });
    };
    for (Entity* animal : animals) {
        ASSERT_NE(symptoms->GetRegistry().Find(animal), nullptr);
        // Starting healthy is what makes the result meaningful: a symptom left over from before
        // would end the loop at frame 0.
        symptoms->GetRegistry().Find(animal)->ClearAll();
    }
    DrawFrames(*s_game, false);
    KRMessage start(MsgType::StartGameSimulation);
    s_game->GetMessageManager()->Send(&start);
    // Frames of a tenth of a second each, as far as the game clock goes in one.
    int32_t frames = 0;
    // At most 400 frames of 0.1 seconds, which is 40 seconds of play. The loop stops as soon as
    // either animal is ill, so a run usually needs fewer.
    for (; frames < 400 && !ill(); ++frames) {
        s_platform->RunAhead(100);
        s_game->RunOneFrame();
    }
    // Asked again because the loop can also end by running out of frames, and a symptom that came
    // in the 400th still counts. The division turns frames into whole seconds.
    EXPECT_TRUE(ill()) << "no symptom after " << frames / 10 << " s";
    for (Entity* animal : animals) {
        symptoms->GetRegistry().Find(animal)->ClearAll();
    }
}

} // namespace

namespace {

// One animal's perception as the perception list will keep it: a record for each perceivable
// entity of the park, a current-by-type table and an attention controller.
class ParkAttention {
public:
    class Lines final : public IEntityLog {
    public:
        // Copies the text into a string, so the caller's buffer need not outlive the call.
        void Line(const char* text) override { lines.emplace_back(text); }
        std::vector<std::string> lines;
    };

    ParkAttention(KRMessageManager* bus, Entity& animal, const std::vector<Entity*>& park,
                  const FrameClock& clock, IRandomGenerator& random, Lines& log)
        : m_animal(animal), m_slots(new PerceptionSlotTable()) {
        // The table comes first because both the perception set and the attention controller are
        // handed a pointer to it below.
        animal.GetMapOr(m_table, StringToken("VariableTable"), nullptr);
        m_set = std::make_unique<PerceptionSet>(nullptr, m_table.Get(), nullptr, &random);
        // May be null for an animal without head-look, which is why the case checks Headlook()
        // before using it.
        m_headlook = KRIntrusivePointer<HeadlookInfo>(FindHeadlookInfo(&animal));
        AttentionController::Services s;
        s.messages = bus;
        s.owner = EntityHandle(&animal, nullptr);
        s.clock = &clock;
        s.slots = m_slots.Get();
        s.headlook = m_headlook.Get();
        s.aiTable = m_table.Get();
        s.random = &random;
        s.log = &log;
        m_attention = std::make_unique<AttentionController>(s);
        for (Entity* entity : park) {
            // An animal keeps no record of itself, so it cannot become its own target.
            if (entity == &animal) {
                continue;
            }
            auto record = std::make_unique<PerceptionInfo>();
            m_set->InitRecord(*record, EntityHandle(entity, nullptr));
            KRIntrusivePointer<KRPropertyVector> types;
            int32_t type = kPerceptionInfoNone;
            if (entity->GetVectorOr(types, StringToken("PerceptionInfoTypeList"), nullptr) &&
                types->Count() > 0) {
                // Only the first entry of the type list is used. An entity with no list, an empty
                // one, or a first entry that holds no map keeps kPerceptionInfoNone.
                if (IKRPropertyContainer* first = rule_description::HeldMap(types->HolderAt(0))) {
                    type = rule_description::ReadInt(*first, StringToken("PerceptionInfoType"),
                                                     kPerceptionInfoNone);
                }
            }
            record->type = PerceptionSet::CheckedType(type);
            m_set->InitFromEntity(*record, &animal);
            // The record lives on the heap, so this plain pointer stays valid when the owning
            // pointer is moved into m_records and when that vector grows.
            m_list.push_back(record.get());
            m_records.push_back(std::move(record));
        }
    }
    void Frame(float dt) {
        for (PerceptionInfo* record : m_list) {
            m_set->UpdateTimers(*record, dt);
            m_set->UpdateGeometry(*record, EntityHandle(&m_animal, nullptr), nullptr,
                                  PerceiverTransforms(), nullptr);
        }
        // Runs after every record has been brought up to date, so the choice of target rests on
        // this frame's distances and angles for all of them.
        m_attention->Update(m_list, nullptr);
    }
    Entity* Target() const {
        // Slot 26 is where the attended record is looked up, the same number the twenty-second
        // case calls kAttentionTarget. An empty slot means that the animal attends to nothing.
        PerceptionInfo* target = m_slots->Find(26);
        return target != nullptr ? target->entity.Get() : nullptr;
    }
    PerceptionInfo* RecordOf(const Entity* entity) const {
        for (PerceptionInfo* record : m_list) {
            if (record->entity.Get() == entity) {
                return record;
            }
        }
        // Null for an entity without a record, such as the animal itself.
        return nullptr;
    }
    HeadlookInfo* Headlook() const { return m_headlook.Get(); }

private:
    Entity& m_animal;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    KRIntrusivePointer<PerceptionSlotTable> m_slots;
    KRIntrusivePointer<HeadlookInfo> m_headlook;
    std::unique_ptr<PerceptionSet> m_set;
    // Declared after the table, the slots and the head-look it was given plain pointers to, so it
    // is destroyed before them.
    std::unique_ptr<AttentionController> m_attention;
    std::vector<std::unique_ptr<PerceptionInfo>> m_records;
    std::vector<PerceptionInfo*> m_list;
};

// Standing at (x, 0, z), facing along the unit ground direction (fx, fz).
Matrix44 At(float x, float z, float fx = 0.0f, float fz = 1.0f) {
    Matrix44 m;
    // Row 2 is the facing direction and row 0 the side axis at right angles to it. For (0.707,
    // -0.707) row 0 is (-0.707, 0, -0.707) and row 2 is (0.707, 0, -0.707), whose product is 0.5
    // taken from 0.5, or zero. The default (0, 1) leaves the rotation unturned. A direction that
    // is not of unit length would scale the entity.
    m.At(0, 0) = fz;
    m.At(0, 2) = -fx;
    m.At(2, 0) = fx;
    m.At(2, 2) = fz;
    m.At(3, 0) = x;
    m.At(3, 2) = z;
    return m;
}

} // namespace

// Each animal attends to what stands in front of it: the other animal while the rest of the
// park is behind, then the ball as it rolls across; things behind it never.
TEST_F(SampleAnimalAI, AnimalsAttendToWhatIsInFrontOfThem) {
    Entity* animal = Find("SampleAnimal");
    Entity* elder = Find("SampleAnimalElder");
    Entity* ball = Find("SampleBall");
    ASSERT_NE(animal, nullptr);
    ASSERT_NE(elder, nullptr);
    ASSERT_NE(ball, nullptr);
    std::vector<Entity*> park;
    class Perceivable final : public EntityVisitor {
    public:
        explicit Perceivable(std::vector<Entity*>& out) : m_out(out) {}
        bool Visit(Entity* entity) override {
            // Entities that do not carry the flag read as false and are left out.
            if (rule_description::ReadBool(*entity, StringToken("Perceivable"), false)) {
                m_out.push_back(entity);
            }
            return true;
        }

    private:
        std::vector<Entity*>& m_out;
    } perceivable(park);
    Entities().ForEachEntity(perceivable);
    // Without a record for the ball and the elder the checks on targets could not succeed, so
    // their presence is settled first.
    ASSERT_NE(std::find(park.begin(), park.end(), ball), park.end());
    ASSERT_NE(std::find(park.begin(), park.end(), elder), park.end());

    // The animal faces +z at the origin with the elder in front of it, half turned toward
    // it; the other perceivables stand far to the side, in front of neither.
    const float half = 0.70710678f;
    animal->SetWorldMatrix(At(0, 0), false);
    // From (0, 3) the animal lies in direction (0, -1). The elder faces (0.707, -0.707), which is
    // 45 degrees off, so the animal is still in front of it.
    elder->SetWorldMatrix(At(0, 3, half, -half), false);
    for (Entity* entity : park) {
        if (entity != animal && entity != elder) {
            entity->SetWorldMatrix(At(-40, 0), false);
        }
    }
    PerceptionTestClock clock;
    RandomGenerator random;
    ParkAttention::Lines log;
    KRMessageManager* bus = s_game->GetMessageManager();
    ParkAttention seen(bus, *animal, park, clock, random, log);
    // Both views share the clock, the random numbers and the log, so the lines of both animals are
    // found in one place at the end. The game itself is not stepped here, which leaves the
    // entities where the case puts them.
    ParkAttention seenByElder(bus, *elder, park, clock, random, log);
    ASSERT_NE(seenByElder.RecordOf(ball), nullptr);
    // The weight and the types below come from the entities' own data, read when the records were
    // made.
    EXPECT_FLOAT_EQ(seenByElder.RecordOf(ball)->PreferenceWeight, 1.1f);
    EXPECT_EQ(seen.RecordOf(elder)->type, 10);
    EXPECT_EQ(seen.RecordOf(ball)->type, 6);

    const float dt = 1.0f / 30.0f;
    int32_t elderFrames = 0;
    int32_t animalFrames = 0;
    int32_t ballFrames = 0;
    // 600 frames at a thirtieth of a second make 20 seconds: ten with the elder alone in front,
    // then ten with the ball passing.
    for (int32_t frame = 0; frame < 600; ++frame) {
        if (frame >= 300) {
            // The ball rolls across in front of the animal at a metre a second.
            const float x = -5.0f + static_cast<float>(frame - 300) * dt;
            // At frame 300 the ball is at x = -5, at frame 450 right in front at x = 0, and at the
            // last frame near x = 5. Its z of 2 brings it closer than the elder at 3.
            ball->SetWorldMatrix(At(x, 2.0f), false);
        }
        // The clock moves before the views are stepped, so that time and dt agree within the
        // frame.
        clock.Advance(dt);
        seen.Frame(dt);
        seenByElder.Frame(dt);
        Entity* target = seen.Target();
        // No target is allowed, as between two looks, but an entity placed off to the side is not.
        EXPECT_TRUE(target == nullptr || target == elder || target == ball) << frame;
        if (target == elder) {
            ++elderFrames;
        }
        if (target == ball) {
            ++ballFrames;
        }
        if (seenByElder.Target() == animal) {
            ++animalFrames;
        }
        if (seen.Headlook() != nullptr) {
            // Holds for a null target too: when attention ends, the head-look has to let go in the
            // same frame.
            EXPECT_EQ(seen.Headlook()->GetSecondTarget(), target) << frame;
        }
    }
    // More than 30 frames is over a second in total, enough to rule out a passing glance.
    EXPECT_GT(elderFrames, 30);
    EXPECT_GT(animalFrames, 30);
    EXPECT_GT(ballFrames, 30);
    for (const char* line : {"attention SampleAnimal -> SampleAnimalElder (Animal)",
                             "attention SampleAnimalElder -> SampleAnimal (Animal)",
                             "attention SampleAnimal -> SampleBall (Toy)"}) {
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), line), log.lines.end()) << line;
    }
}

// Twenty seconds of the park on a stepped clock: the animals' rules, needs and trust at work.
TEST_F(SampleAnimalAI, TwentySecondsOfTheParkMoveTheAnimalsNeedsTrustAndWalks) {
    Entity* animal = Find("SampleAnimal");
    Entity* elder = Find("SampleAnimalElder");
    ASSERT_TRUE(animal != nullptr && elder != nullptr);
    const auto guid = static_cast<int32_t>(animal->GetGUID());
    KRMessageManager* bus = s_game->GetMessageManager();
    ParkLife heard(bus, guid);
    ParkLife elderHeard(bus, static_cast<int32_t>(elder->GetGUID()));
    KRIntrusivePointer<IKRPropertyContainer> table = TableOf(*animal);
    KRIntrusivePointer<IKRPropertyContainer> elderTable = TableOf(*elder);
    ASSERT_TRUE(table && elderTable);

    // The park opening again: the elder's twelve hearts start it from no trust toward the
    // park's neutral baseline; the playful animal starts at its high one.
    KRMessage activated(MsgType::SettingActivated);
    bus->Send(&activated);
    // Read straight after the message with no frame in between, so these are starting values that
    // have not drifted yet.
    EXPECT_FLOAT_EQ(Variable(*elderTable, "Trust"), 0.0f);
    EXPECT_FLOAT_EQ(Variable(*elderTable, "TrustBaseline"), 0.5f);
    EXPECT_FLOAT_EQ(Variable(*table, "Trust"), 0.8f);
    // Taken after the activation, so that the later comparison measures the twenty seconds alone.
    const float playBefore = Variable(*table, "PlayNeed");

    constexpr int32_t kAttentionTarget = 26;
    MovementInfo* movement = FindMovementInfo(animal);
    ASSERT_NE(movement, nullptr);
    int32_t trustUps = 0;
    int32_t elderLevel = GraphInt(*elder, "TrustLevel");
    int32_t walksEntered = 0;
    int32_t walksLeft = 0;
    int32_t movesToAttention = 0;
    int32_t movesStopped = 0;
    std::string state = LocomotionState(*animal);
    int32_t target = movement->GetTargetType();
    // Between Hold and Release the clock follows the steps given below: 200 frames of 100
    // milliseconds are 20 seconds of park time, however long the machine takes.
    s_platform->Hold();
    for (int32_t frame = 0; frame < 200; ++frame) {
        s_platform->RunAhead(100);
        s_game->RunOneFrame();
        const int32_t level = GraphInt(*elder, "TrustLevel");
        // Counts rises only, by comparing with the level of the frame before. A sequence 0, 0, 1,
        // 1 adds one, and a fall adds nothing.
        trustUps += level > elderLevel ? 1 : 0;
        elderLevel = level;
        const std::string now = LocomotionState(*animal);
        // Entering and leaving are seen as differences between two frames, so state may be updated
        // only after both lines have used the old value.
        walksEntered += now == "Walk" && state != "Walk" ? 1 : 0;
        walksLeft += now != "Walk" && state == "Walk" ? 1 : 0;
        state = now;
        const int32_t nowTarget = movement->GetTargetType();
        // A change from no target to 26 counts here, and one from 26 back to none counts below.
        // Staying on the same target counts in neither.
        movesToAttention += nowTarget == kAttentionTarget && target != nowTarget ? 1 : 0;
        movesStopped += nowTarget == kPerceptionInfoNone && target != nowTarget ? 1 : 0;
        target = nowTarget;
    }
    s_platform->Release();
    // Timed symptoms can turn up within twenty seconds, so they are removed before the next case.
    ClearSymptoms();

    // The playful animal's play need climbs and tops its needs, in the table and the graph
    // (which numbers play 0); its rules ask it every four to six seconds.
    EXPECT_GT(Variable(*table, "PlayNeed"), playBefore);
    // The table numbers play 2 where the graph numbers it 0, so the two checks expect different
    // values for the same need.
    EXPECT_EQ(rule_description::ReadInt(*table, StringToken("TopNeed"), -1), 2);
    EXPECT_EQ(GraphInt(*animal, "TopNeed"), 0);
    // Intervals of six seconds fit three times into twenty, and intervals of four fit five times,
    // hence the range from 3 to 5.
    EXPECT_GE(heard.reevaluations, 3);
    EXPECT_LE(heard.reevaluations, 5);

    // The elder's trust climbs past 0.3 once: one level up, one curious emote.
    const float elderTrust = Variable(*elderTable, "Trust");
    EXPECT_GT(elderTrust, 0.3f);
    // The baseline of 0.5 is the ceiling that trust climbs toward. At 0.02 a second, the rate the
    // tables case reads from the family layer, twenty seconds would add about 0.4, between the two
    // bounds.
    EXPECT_LE(elderTrust, 0.5f);
    EXPECT_EQ(GraphInt(*elder, "TrustLevel"), 1);
    EXPECT_EQ(trustUps, 1);
    EXPECT_EQ(std::count(elderHeard.emotes.begin(), elderHeard.emotes.end(), "Curious"), 1);

    // The animal walked and stopped: each walk tires it a little and heads for what holds its
    // attention, and leaving the walk lets the target go.
    EXPECT_GE(walksEntered, 1);
    EXPECT_GE(walksLeft, 1);
    // At least one for each walk; other causes may adjust the rest need as well, so equality is
    // not asked for.
    EXPECT_GE(heard.restAdjustments, walksEntered);
    EXPECT_GE(movesToAttention, 1);
    EXPECT_GE(movesStopped, 1);

    // Each keeps variables of its own.
    for (const char* key : {"Trust", "PlayNeed", "RestNeed"}) {
        // Two animals sharing one table would read equal values for all three keys.
        EXPECT_NE(Variable(*table, key), Variable(*elderTable, key)) << key;
    }
}

TEST_F(SampleAnimalAI, PettingTheAnimalsHeadPaysHeartsEverySecond) {
    Entity* animal = Find("SampleAnimal");
    Entity* elder = Find("SampleAnimalElder");
    ASSERT_TRUE(animal != nullptr && elder != nullptr);
    KRMessageManager* bus = s_game->GetMessageManager();
    ParkLife heard(bus, static_cast<int32_t>(animal->GetGUID()));
    // Trusting enough to pay for petting.
    KRMessage activated(MsgType::SettingActivated);
    // The activation sets the animal's trust to its high starting value at once, so the case does
    // not depend on what earlier ones left.
    bus->Send(&activated);
    // Its states let the hand pet it.
    TouchReactionInfo* touch = FindTouchReactionInfo(animal);
    ASSERT_NE(touch, nullptr);
    EXPECT_TRUE(touch->IsEnabled());
    KRIntrusivePointer<IKRPropertyContainer> slots =
        rule_description::ReadMap(*animal, StringToken("TouchVariables"));
    ASSERT_NE(slots, nullptr);
    // Two and a half seconds on a bone of its head.
    KRPropertyMap::SetInt(*slots, StringToken("TouchZone0"), 5);
    s_platform->Hold();
    // 25 frames of 100 milliseconds. A cycle completes each second, so two are complete and the
    // last half second is left over.
    for (int32_t frame = 0; frame < 25; ++frame) {
        s_platform->RunAhead(100);
        s_game->RunOneFrame();
    }
    // Zero takes the hand away. The extra frame lets the animal notice this before the clock is
    // released, so that no touch is carried into a later case.
    KRPropertyMap::SetInt(*slots, StringToken("TouchZone0"), 0);
    s_platform->RunAhead(100);
    s_game->RunOneFrame();
    s_platform->Release();
    ClearSymptoms();

    EXPECT_EQ(heard.pettingCycles, 2);
    // Has to stop the case when it fails, since front() on an empty vector is undefined.
    ASSERT_FALSE(heard.hearts.empty());
    EXPECT_GT(heard.hearts.front(), 0);
    EXPECT_NE(std::find_if(heard.particleSystems.begin(), heard.particleSystems.end(),
                           [](const std::string& name) {
                               // A prefix test: the rest of the effect's name may vary, and one
                               // matching effect is enough.
                               return name.rfind("particles/HeartFeedback_", 0) == 0;
                           }),
              heard.particleSystems.end());
}
