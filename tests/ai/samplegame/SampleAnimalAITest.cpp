#include "RecordingLog.h"
#include "SampleGameTest.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "messages/AnimalMessages.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// One boot of the sample game for every case of the program, the park loaded undrawn.
class SampleAnimalAI : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_host = new Host();
        s_log = new RecordingLog();
        s_config = new StartupConfig();
        ASSERT_TRUE(s_config->Load());
        s_config->width = 160;
        s_config->height = 120;
        s_commandLine = new CommandLine();
        s_game = new GameBootstrap(*s_commandLine, *s_config, s_log);
        ASSERT_TRUE(s_game->CreateApplication());
        ASSERT_TRUE(LoadSampleSetting(*s_game));
    }
    static void TearDownTestSuite() {
        delete s_game;
        delete s_commandLine;
        delete s_config;
        delete s_log;
        delete s_host;
        s_game = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_game, nullptr); }

    static EntityManager& Entities() {
        return *dynamic_cast<EntityManager*>(
            s_game->GetSettingManager()->GetSettingContent()->GetEntityManager());
    }
    static Entity* Find(const char* name) {
        return Entities().FindEntityByName(StringToken(name)).Get();
    }
    static bool Logged(const std::string& line) {
        return std::find(s_log->lines.begin(), s_log->lines.end(), line) != s_log->lines.end();
    }

    // The sample game's surroundings, kept for the whole program.
    class Host final : public SampleGameTest {
        void TestBody() override {}
    };
    static inline Host* s_host = nullptr;
    static inline RecordingLog* s_log = nullptr;
    static inline StartupConfig* s_config = nullptr;
    static inline CommandLine* s_commandLine = nullptr;
    static inline GameBootstrap* s_game = nullptr;
};

float Variable(IKRPropertyContainer& table, const char* key) {
    const float* value = table.GetValueOrDefault<float>(StringToken(key), nullptr);
    return value != nullptr ? *value : -1.0f;
}

TEST_F(SampleAnimalAI, TheAnimalsTablesReadEachOfTheirLayers) {
    Entity* animal = Find("SampleAnimal");
    Entity* elder = Find("SampleAnimalElder");
    ASSERT_NE(animal, nullptr);
    ASSERT_NE(elder, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> table;
    ASSERT_TRUE(animal->GetMapOr(table, StringToken("VariableTable"), nullptr));
    EXPECT_FLOAT_EQ(Variable(*table, "HungerNeed"), 0.5f);           // its own
    EXPECT_FLOAT_EQ(Variable(*table, "trustBaselineNeutral"), 0.4f); // the setting's
    EXPECT_FLOAT_EQ(Variable(*table, "personalitySpeed"), 1.2f);     // its personality's
    EXPECT_FLOAT_EQ(Variable(*table, "trustDeltaPerSecUp"), 0.02f);  // its family's
    EXPECT_FLOAT_EQ(Variable(*table, "pettingCycleTime"), 2.0f);     // its kind's

    // The elder stands elsewhere in the park and keeps needs of its own.
    KRIntrusivePointer<IKRPropertyContainer> elderTable;
    ASSERT_TRUE(elder->GetMapOr(elderTable, StringToken("VariableTable"), nullptr));
    EXPECT_FLOAT_EQ(Variable(*elderTable, "trustBaselineNeutral"), 0.5f);
    KRPropertyMap::SetFloat(*table, StringToken("HungerNeed"), 0.9f);
    EXPECT_FLOAT_EQ(Variable(*elderTable, "HungerNeed"), 0.5f);
    KRPropertyMap::SetFloat(*table, StringToken("HungerNeed"), 0.5f);

    // The steps and members the AI supplies are the game's own.
    for (const char* line :
         {"create 37 AIFactory", "create 41 AIContextFactory", "create 42 AIContext",
          "create 66 PersonalityCheck", "create 103 AIFeedingListener",
          "animal AI world: performance points, AI controller factories",
          "controllers: touch reactions, contact messages, behaviour responses",
          "controllers: symptoms and scanner (stand-in)", "location proxies: 2 spawned"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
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
    spot.At(3, 0) = 1.5f;
    spot.At(3, 1) = 0.25f;
    spot.At(3, 2) = -2.0f;
    KRPropertyMap::SetTransform(*payload, StringToken("ClickTransform"), spot);
    KRPropertyMap::SetMapValue(description, StringToken("val"), payload.Get());
    KRIntrusivePointer<KRMessage> tap(
        KRMessageFactory::Instance().CreateFromPropertyMap(description));
    ASSERT_NE(tap, nullptr);
    bus->Send(tap.Get());

    Entity* proxy = Find("TappedLocationProxy");
    ASSERT_NE(proxy, nullptr);
    EXPECT_FLOAT_EQ(proxy->GetWorldMatrix().At(3, 0), 1.5f);
    EXPECT_FLOAT_EQ(proxy->GetWorldMatrix().At(3, 1), 0.25f);
    EXPECT_FLOAT_EQ(proxy->GetWorldMatrix().At(3, 2), -2.0f);
    ASSERT_EQ(touches.guids.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(touches.guids[0]), proxy->GetGUID());
    EXPECT_EQ(touches.counts[0], 1);
    EXPECT_NE(Find("BashedLocationProxy"), nullptr);
}

} // namespace
