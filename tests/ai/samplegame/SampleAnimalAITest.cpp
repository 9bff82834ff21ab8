#include "RecordingLog.h"
#include "SampleGameTest.h"

#include "ai/attention/AttentionController.h"
#include "ai/perception/PerceptionSet.h"
#include "ai/perception/PerceptionSlotTable.h"
#include "core/util/RandomGenerator.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "tests/ai/perception/PerceptionDoubles.h"
#include "world/EntityCollection.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"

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
#include <vector>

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

namespace {

// One animal's perception as the perception list will keep it: a record for each perceivable
// entity of the park, a current-by-type table and an attention controller.
class ParkAttention {
public:
    class Lines final : public IEntityLog {
    public:
        void Line(const char* text) override { lines.emplace_back(text); }
        std::vector<std::string> lines;
    };

    ParkAttention(KRMessageManager* bus, Entity& animal, const std::vector<Entity*>& park,
                  const FrameClock& clock, IRandomGenerator& random, Lines& log)
        : m_animal(animal), m_slots(new PerceptionSlotTable()) {
        animal.GetMapOr(m_table, StringToken("VariableTable"), nullptr);
        m_set = std::make_unique<PerceptionSet>(nullptr, m_table.Get(), nullptr, &random);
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
            if (entity == &animal) {
                continue;
            }
            auto record = std::make_unique<PerceptionInfo>();
            m_set->InitRecord(*record, EntityHandle(entity, nullptr));
            KRIntrusivePointer<KRPropertyVector> types;
            int32_t type = kPerceptionInfoNone;
            if (entity->GetVectorOr(types, StringToken("PerceptionInfoTypeList"), nullptr) &&
                types->Count() > 0) {
                if (IKRPropertyContainer* first = rule_description::HeldMap(types->HolderAt(0))) {
                    type = rule_description::ReadInt(*first, StringToken("PerceptionInfoType"),
                                                     kPerceptionInfoNone);
                }
            }
            record->type = PerceptionSet::CheckedType(type);
            m_set->InitFromEntity(*record, &animal);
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
        m_attention->Update(m_list, nullptr);
    }
    Entity* Target() const {
        PerceptionInfo* target = m_slots->Find(26);
        return target != nullptr ? target->entity.Get() : nullptr;
    }
    PerceptionInfo* RecordOf(const Entity* entity) const {
        for (PerceptionInfo* record : m_list) {
            if (record->entity.Get() == entity) {
                return record;
            }
        }
        return nullptr;
    }
    HeadlookInfo* Headlook() const { return m_headlook.Get(); }

private:
    Entity& m_animal;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    KRIntrusivePointer<PerceptionSlotTable> m_slots;
    KRIntrusivePointer<HeadlookInfo> m_headlook;
    std::unique_ptr<PerceptionSet> m_set;
    std::unique_ptr<AttentionController> m_attention;
    std::vector<std::unique_ptr<PerceptionInfo>> m_records;
    std::vector<PerceptionInfo*> m_list;
};

// Standing at (x, 0, z), facing along the unit ground direction (fx, fz).
Matrix44 At(float x, float z, float fx = 0.0f, float fz = 1.0f) {
    Matrix44 m;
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
            if (rule_description::ReadBool(*entity, StringToken("Perceivable"), false)) {
                m_out.push_back(entity);
            }
            return true;
        }

    private:
        std::vector<Entity*>& m_out;
    } perceivable(park);
    Entities().ForEachEntity(perceivable);
    ASSERT_NE(std::find(park.begin(), park.end(), ball), park.end());
    ASSERT_NE(std::find(park.begin(), park.end(), elder), park.end());

    // The animal faces +z at the origin with the elder in front of it, half turned toward
    // it; the other perceivables stand far to the side, in front of neither.
    const float half = 0.70710678f;
    animal->SetWorldMatrix(At(0, 0), false);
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
    ParkAttention seenByElder(bus, *elder, park, clock, random, log);
    ASSERT_NE(seenByElder.RecordOf(ball), nullptr);
    EXPECT_FLOAT_EQ(seenByElder.RecordOf(ball)->PreferenceWeight, 1.1f);
    EXPECT_EQ(seen.RecordOf(elder)->type, 10);
    EXPECT_EQ(seen.RecordOf(ball)->type, 6);

    const float dt = 1.0f / 30.0f;
    int32_t elderFrames = 0;
    int32_t animalFrames = 0;
    int32_t ballFrames = 0;
    for (int32_t frame = 0; frame < 600; ++frame) {
        if (frame >= 300) {
            // The ball rolls across in front of the animal at a metre a second.
            const float x = -5.0f + static_cast<float>(frame - 300) * dt;
            ball->SetWorldMatrix(At(x, 2.0f), false);
        }
        clock.Advance(dt);
        seen.Frame(dt);
        seenByElder.Frame(dt);
        Entity* target = seen.Target();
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
            EXPECT_EQ(seen.Headlook()->GetSecondTarget(), target) << frame;
        }
    }
    EXPECT_GT(elderFrames, 30);
    EXPECT_GT(animalFrames, 30);
    EXPECT_GT(ballFrames, 30);
    for (const char* line : {"attention SampleAnimal -> SampleAnimalElder (Animal)",
                             "attention SampleAnimalElder -> SampleAnimal (Animal)",
                             "attention SampleAnimal -> SampleBall (Toy)"}) {
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), line), log.lines.end()) << line;
    }
}
