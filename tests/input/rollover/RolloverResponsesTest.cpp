// The rollover handler's dwell, its operators and its entity tests.
#include "input/handlers/RolloverResponses.h"
#include "core/strings/KRUnicodeString.h"
#include "input/PlayerInputDevice.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "tests/resources/database/DatabaseTestSupport.h"
#include "tests/support/StepClock.h"
#include "tests/world/entities/BuildDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/build/BuildChoosers.h"
#include "world/build/BuildFeedbackServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Picks its entity when every test passes.
class OnePicker final : public IEntityPicker {
public:
    bool Pick(const EntityTestList& tests, HitRecord& out) override {
        // The handle resolves to null once its entity has left the table, so a vanished entity is
        // simply not picked.
        if (entity.Get() == nullptr) {
            return false;
        }
        for (EntityTest* test : tests) {
            // Tests run in list order and the first refusal ends the pick, before out is touched.
            if (!test->Evaluate(entity)) {
                return false;
            }
        }
        out.entity = entity;
        out.point = {1.0f, 2.0f, 3.0f};
        return true;
    }
    EntityHandle entity;
};

// Reads the flag through the pointer on each call, so a test can change its answer after the
// handler has taken the object. The flag must outlive that handler.
class Approval final : public EntityTest {
public:
    explicit Approval(bool* approve) : m_approve(approve) {}
    bool Evaluate(const EntityHandle&) override { return *m_approve; }

private:
    bool* m_approve;
};

// Writes what the handler asks of it into a shared log.
class LoggingOperator final : public ResponseOperator {
public:
    LoggingOperator(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
    void Begin() override { Note("begin"); }
    void End() override { Note("end"); }
    void Refresh() override { Note("refresh"); }
    void RollOver(const HitRecord&) override { Note("over"); }
    void RollOff() override { Note("off"); }
    void Respond(const HitRecord&) override { Note("respond"); }

private:
    void Note(const char* what) { m_log->push_back(m_name + ":" + what); }
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Supplies one pickable entity, with GUID 7, and the picker, device, clock and configuration that
// a handler is given. Handlers take plain pointers to these, so the tests make them as locals,
// which end before the fixture does.
class RolloverTest : public ::testing::Test {
protected:
    RolloverTest() : configuration(new KRPropertyMap()) {
        device.SetFlag0(true);
        clock.SetStep(1.0f / 30.0f);
        picker.entity = entities.Make(7);
    }
    KRIntrusivePointer<RolloverResponseHandler> Handler() {
        KRIntrusivePointer<RolloverResponseHandler> handler(
            new RolloverResponseHandler(&picker, &device, &clock, configuration.Get(), true));
        // The last argument decides when Respond is called: "c" with false gets it on each update
        // over a target after the first, "t" with true only when the dwell has run out. Both are
        // called in the order in which they are added here.
        handler->AddOperator(new LoggingOperator(&log, "c"), false);
        handler->AddOperator(new LoggingOperator(&log, "t"), true);
        return handler;
    }
    IKRPropertyContainer& Map(uint32_t guid) { return *entities.live[guid]->GetPropertyMap(); }
    float Timer(uint32_t guid) {
        float value = -1.0f;
        KRPropertyMap::GetFloat(Map(guid), StringToken("RolloverResponseTimer"), value);
        return value;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    GuidEntityTable entities;
    PlayerInputDevice device;
    StepClock clock;
    OnePicker picker;
    KRIntrusivePointer<KRPropertyMap> configuration;
    std::vector<std::string> log;
};

TEST_F(RolloverTest, TheTimedResponseComesOnTheTickThatExceedsTheDwellThenRollsOverAfresh) {
    KRIntrusivePointer<RolloverResponseHandler> handler = Handler();
    EXPECT_FLOAT_EQ(handler->GetDwellTime(), 5.0f);
    handler->Activate();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:begin", "t:begin"}));
    // The first update over a target only rolls over: it gives no response and adds nothing to the
    // timer. The off calls come first even though there was no target before.
    handler->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:off", "t:off", "c:over", "t:over"}));
    // 150 steps of 1/30 s add up to about 5 s, the dwell itself, and the timer has to exceed it,
    // so just the untimed operator responds. The sum is a float, which is why the check after the
    // loop allows for a value slightly below 5.
    for (int tick = 1; tick <= 150; ++tick) {
        handler->Update();
        ASSERT_EQ(Take(), (std::vector<std::string>{"c:respond"})) << "tick " << tick;
    }
    EXPECT_LE(Timer(7), 5.0f);
    // Step 151 brings the timer to about 5.03 s. Both operators respond before either is rolled
    // off, then the timer returns to 0 and the target is cleared, so the next update counts as a
    // new roll-over of the same entity.
    handler->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:respond", "t:respond", "c:off", "t:off"}))
        << "tick 151";
    EXPECT_EQ(Timer(7), 0.0f);
    EXPECT_EQ(handler->GetTarget().GetId(), 0u);
    handler->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:off", "t:off", "c:over", "t:over"}));

    handler->Deactivate();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:off", "t:off", "c:end", "t:end"}))
        << "rolled off before every End";
    EXPECT_EQ(handler->GetTarget().GetId(), 0u);
}

TEST_F(RolloverTest, TheTimerStartsCleanAndFiresOnlyWhenStrictlyPastTheDwell) {
    enum class Seed { Float, Int, NaN };
    struct Case {
        const char* what;
        Seed seed;
        float value;
        float step;
        bool fires;
        float after;
    };
    const StringToken key("RolloverResponseTimer");
    // The value is put in after the roll-over, and one more update adds the step. 5 + 0 is not
    // past 5, while 5 + 0.001 fires and resets to 0. A value of another type, such as the int 99,
    // counts as 0, so 0 + 0.5 leaves 0.5. NaN counts as 0 as well: kept, it would stay NaN after
    // each addition and no comparison with the dwell would ever be true.
    const Case cases[] = {
        {"exactly the dwell", Seed::Float, 5.0f, 0.0f, false, 5.0f},
        {"just past", Seed::Float, 5.0f, 0.001f, true, 0.0f},
        {"an int left by data", Seed::Int, 99.0f, 0.5f, false, 0.5f},
        {"NaN", Seed::NaN, 0.0f, 0.25f, false, 0.25f},
    };
    for (const Case& c : cases) {
        // The entity and its timer outlast each case, so each case overwrites what the one before
        // left there.
        KRIntrusivePointer<RolloverResponseHandler> handler = Handler();
        handler->Activate();
        handler->Update();
        if (c.seed == Seed::Int) {
            KRPropertyMap::SetInt(Map(7), key, static_cast<int32_t>(c.value));
        } else {
            KRPropertyMap::SetFloat(Map(7), key,
                                    c.seed == Seed::NaN ? std::numeric_limits<float>::quiet_NaN()
                                                        : c.value);
        }
        clock.SetStep(c.step);
        Take();
        handler->Update();
        const std::vector<std::string> seen = Take();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "t:respond"), c.fires ? 1 : 0) << c.what;
        EXPECT_FLOAT_EQ(Timer(7), c.after) << c.what;
        handler->Deactivate();
    }
}

// The timer is a property of the entity, not of the handler, so both handlers add their time to
// the same number and a reset by one restarts the other.
TEST_F(RolloverTest, TwoHandlersOnOneEntityShareItsTimer) {
    KRIntrusivePointer<RolloverResponseHandler> first = Handler();
    KRIntrusivePointer<RolloverResponseHandler> second = Handler();
    first->Activate();
    second->Activate();
    first->Update();
    second->Update();
    clock.SetStep(1.0f);
    // Two rounds of two handlers at 1 s each make 4 s, as the roll-over updates above added
    // nothing.
    for (int i = 0; i < 2; ++i) {
        first->Update();
        second->Update();
    }
    EXPECT_FLOAT_EQ(Timer(7), 4.0f);
    Take();
    first->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:respond"})) << "5 s is not past 5 s";
    // 4 + 1 + 1 = 6 s is past the dwell, though this handler itself has added just 3 s.
    second->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:respond", "t:respond", "c:off", "t:off"}))
        << "the other handler's second pushes it past";
    // Only the second handler rolled off. This one still has its target, so it responds at once
    // without rolling over again, and its second takes the timer from 0 to 1.
    first->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:respond"})) << "both start again from 0";
    EXPECT_FLOAT_EQ(Timer(7), 1.0f);
}

TEST_F(RolloverTest, LosingTheTestsOrThePointerRollsOffAndKeepsTheTimer) {
    bool approve = true;
    KRIntrusivePointer<RolloverResponseHandler> handler = Handler();
    handler->AddTest(new Approval(&approve));
    handler->Activate();
    handler->Update();
    handler->Update();
    handler->Update();
    const float kept = Timer(7);
    EXPECT_GT(kept, 0.0f);
    Take();
    approve = false;
    // A refused pick is handled like an empty one: the old target is rolled off, and the timer is
    // neither advanced nor reset.
    handler->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:off", "t:off"}));
    handler->Update();
    EXPECT_TRUE(Take().empty()) << "nothing to roll off twice";
    EXPECT_FLOAT_EQ(Timer(7), kept);

    approve = true;
    // The first update rolls over again and adds nothing; the second adds one step, so the timer
    // goes from 2/30 to 3/30 s.
    handler->Update();
    handler->Update();
    EXPECT_FLOAT_EQ(Timer(7), kept + 1.0f / 30.0f) << "time adds up over visits";
    Take();
    // The picker would still deliver the entity and the test still approves, so the flag alone
    // causes this roll-off.
    device.SetFlag0(false);
    handler->Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"c:off", "t:off"})) << "the pointer went away";

    // A target that has gone is not rolled off until the next roll-over.
    device.SetFlag0(true);
    handler->Update();
    // Now both the picker's handle and the target the handler remembers resolve to nothing, so the
    // update finds neither an entity to pick nor one to roll off.
    entities.live.erase(7);
    Take();
    handler->Update();
    EXPECT_TRUE(Take().empty());
}

// Sounds, messages, build requests, actions and rumbles the operators give.
class SoundLog final : public ISoundSystem, public IRumbleService {
public:
    void SetGlobalGameParameter(const StringToken&, float) override {}
    // Three forms keep the calls apart: a bare name for a positioned sound, brackets for a global
    // one and name@player for a rumble. One list for all of them also keeps their order.
    void PostEvent(const StringToken& name, const Vector3&, const Vector3&) override {
        played.push_back(name.CStr());
    }
    void PostGlobalEvent(const StringToken& name) override {
        played.push_back(std::string("[") + name.CStr() + "]");
    }
    void PlayRumble(const StringToken& name, int32_t player) override {
        played.push_back(std::string(name.CStr()) + "@" + std::to_string(player));
    }
    std::vector<std::string> played;
};

// Keeps one entry per message in each of the three lists, so the same index means the same message
// in all; a message that carries no map or object gets null there. The maps are reference counted
// and can be read after the send, whereas the objects are bare addresses, fit for comparing only.
class Heard final : public KRUListener {
public:
    Heard(KRMessageManager* bus, std::initializer_list<int32_t> types) : KRUListener(bus) {
        for (const int32_t type : types) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        types.push_back(message->GetTypeId());
        auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
        maps.emplace_back(map != nullptr ? map->GetPayload() : nullptr);
        auto* object = dynamic_cast<ObjectPointerMessage*>(message);
        objects.push_back(object != nullptr ? object->GetObject() : nullptr);
    }
    std::vector<int32_t> types;
    std::vector<KRIntrusivePointer<KRPropertyMap>> maps;
    std::vector<KRURefCounted*> objects;
};

class CountingOperator final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& map) override {
        int32_t player = -1;
        KRPropertyMap::GetInt(map, StringToken("PlayerID"), player);
        players.push_back(player);
        return true;
    }
    std::vector<int32_t> players;
};

TEST_F(RolloverTest, OperatorsSoundSendAndActOnTheirSlots) {
    SoundLog sounds;
    KRPropertyMap::SetStringToken(*configuration, StringToken("RolloverSound"),
                                  StringToken("Over"));
    KRPropertyMap::SetStringToken(*configuration, StringToken("ResponseSound"),
                                  StringToken("Respond"));
    KRPropertyMap::SetStringToken(*configuration, StringToken("RolloverRumbleEventID"),
                                  StringToken("Buzz"));
    KRPropertyMap::SetStringToken(*configuration, StringToken("MatchingTag"), StringToken("Fence"));
    KRMessageManager bus;
    KRIntrusivePointer<KRMessage> response(new KRMessage(MsgType::ToggleFullscreen));
    configuration->Set(StringToken("MessageResponse"), MakeMessageValue(response.Get()));
    KRIntrusivePointer<CountingOperator> action(new CountingOperator());
    configuration->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(action.Get()));

    KRIntrusivePointer<RolloverResponseHandler> handler(
        new RolloverResponseHandler(&picker, &device, &clock, configuration.Get(), true));
    handler->AddOperator(new SoundResponseOperator(&sounds, configuration.Get()), true);
    // The one operator added as untimed. It still plays only on roll-over: its Respond adds
    // nothing to the list when the response comes.
    handler->AddOperator(new RumbleResponseOperator(&sounds, configuration.Get(), 2), false);
    // One operator for each value of the last argument: one sends the message to everyone
    // subscribed to its type, the other to those subscribed for the picked entity. Each listener
    // below hears it once, so the two routes do not overlap.
    handler->AddOperator(new MessageResponseOperator(&bus, configuration.Get(), false), true);
    handler->AddOperator(new MessageResponseOperator(&bus, configuration.Get(), true), true);
    handler->AddOperator(new BuildNextMatchingResponseOperator(&bus, configuration.Get(), 2), true);
    handler->AddOperator(new ActionResponseOperator(configuration.Get(), 2), true);

    Heard all(&bus, {MsgType::ToggleFullscreen, MsgType::BuildNextMatchingItem});
    class Targeted final : public KRUListener {
    public:
        explicit Targeted(KRMessageManager* bus) : KRUListener(bus) {
            bus->SubscribeTarget(7, MsgType::ToggleFullscreen, this);
        }
        void OnMessage(KRMessage*) override { ++count; }
        int count = 0;
    } targeted(&bus);

    handler->Activate();
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"[]"})) << "an empty start still plays";
    sounds.played.clear();
    handler->Update();
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"[Over]", "Buzz@2"}));
    sounds.played.clear();
    // Placed just under the dwell, so one step of 0.1 s gives 5.09 s and the response comes on
    // this update without 150 ticks.
    KRPropertyMap::SetFloat(Map(7), StringToken("RolloverResponseTimer"), 4.99f);
    clock.SetStep(0.1f);
    handler->Update();
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"[Respond]"}));
    EXPECT_EQ(all.types,
              (std::vector<int32_t>{MsgType::ToggleFullscreen, MsgType::BuildNextMatchingItem}));
    EXPECT_EQ(targeted.count, 1) << "the directed send reaches the picked entity's GUID";
    // Index 1 is the build request. Index 0 is the plain message, which carries no map and is null
    // here.
    const KRPropertyMap& build = *all.maps[1];
    int32_t player = -1;
    StringToken tag;
    // The request combines three sources: the player from the operator's constructor, the tag from
    // the configuration and the slot from the picked entity.
    KRPropertyMap::GetInt(build, StringToken("PlayerID"), player);
    KRPropertyMap::GetStringToken(build, StringToken("MatchingTag"), tag);
    EXPECT_EQ(player, 2);
    EXPECT_EQ(tag, StringToken("Fence"));
    const EntityHandle* slot =
        KRPropertyMap::FindValue<EntityHandle>(build, StringToken("BuildSlot"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetId(), 7u);
    EXPECT_EQ(action->players, (std::vector<int32_t>{2}));

    sounds.played.clear();
    handler->Deactivate();
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"[]"}))
        << "nothing was hovered: no roll-off sound; the empty end sound still goes";
}

TEST_F(RolloverTest, AnUnknownParticleNameStillRegistersNothingAndTheImpulseNeedsABody) {
    KRMessageManager bus;
    Heard heard(&bus, {MsgType::RegisterParticleSystem, MsgType::UnregisterParticleSystem});
    KRPropertyMap::SetStringToken(*configuration, StringToken("BuildParticles"),
                                  StringToken("Particles/Missing.psys"));
    amv_test::DatabaseFixture db;
    RegisterParticleSystemLoader(*db.database);
    ParticleSystemCache cache(db.database.get());
    BuildParticlesResponseOperator particles(&bus, &cache, configuration.Get());
    // An unknown name gives no effect, but the operator still sends both messages, each with a
    // null object, so listeners have to accept null.
    EXPECT_EQ(particles.GetEffect(), nullptr);
    particles.Begin();
    particles.RollOver(HitRecord());
    particles.End();
    EXPECT_EQ(heard.types, (std::vector<int32_t>{MsgType::RegisterParticleSystem,
                                                 MsgType::UnregisterParticleSystem}));
    EXPECT_EQ(heard.objects, (std::vector<KRURefCounted*>{nullptr, nullptr}));

    ImpulseResponseOperator impulse(nullptr, &clock, &device, configuration.Get());
    float scale = 0.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(*configuration, StringToken("ImpulseScale"), scale));
    EXPECT_EQ(scale, 1.0f) << "the default is written back";
    HitRecord pick;
    pick.entity = picker.entity;
    // No expectation follows: the test passes if the call returns, even with the null given as the
    // operator's first argument.
    impulse.Respond(pick);
}

// The sample sparkle, as build slots show it.
KRIntrusivePointer<ParticleSystemInstance> LoadSparkle(amv_test::DatabaseFixture& db,
                                                       ParticleSystemCache& cache) {
    const std::filesystem::path file =
        (std::filesystem::path(AMV_TEST_FIXTURES) /
         "../../../../data/data/Retail/particles/Retail/Sparkle.psys")
            .lexically_normal();
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stored in lower case but asked for with capitals, so the load works only if the lookup
    // ignores case.
    db.package->Add("particles/sparkle.psys", text);
    return cache.Get(StringToken("Particles/Sparkle.psys"));
}

TEST_F(RolloverTest, ReadingSettingsWhileRunningSwapsTheRegisteredEffect) {
    KRMessageManager bus;
    Heard heard(&bus, {MsgType::RegisterParticleSystem, MsgType::UnregisterParticleSystem});
    amv_test::DatabaseFixture db;
    RegisterParticleSystemLoader(*db.database);
    ParticleSystemCache cache(db.database.get());
    ASSERT_TRUE(LoadSparkle(db, cache));
    KRPropertyMap::SetStringToken(*configuration, StringToken("BuildParticles"),
                                  StringToken("Particles/Sparkle.psys"));
    BuildParticlesResponseOperator particles(&bus, &cache, configuration.Get());
    ASSERT_NE(particles.GetEffect(), nullptr);

    particles.Refresh();
    EXPECT_TRUE(heard.types.empty()) << "not running: nothing to hand over";
    particles.Begin();
    // Held here, so that its successor cannot take its place in memory and pass for it.
    const KRIntrusivePointer<ParticleSystemInstance> held(particles.GetEffect()->GetInstance());
    KRURefCounted* first = held.Get();
    HitRecord pick;
    pick.point = {4.0f, 5.0f, 6.0f};
    particles.RollOver(pick);
    // While running, Refresh makes a new instance from the same name. The old one is unregistered
    // by its own pointer before the new one is registered, which gives the order first, first,
    // second below.
    particles.Refresh();
    KRURefCounted* second = particles.GetEffect()->GetInstance();
    EXPECT_NE(first, second);
    EXPECT_EQ(held->GetRefCount(), 1) << "the operator let go of the instance it replaced";
    EXPECT_EQ(heard.types, (std::vector<int32_t>{MsgType::RegisterParticleSystem,
                                                 MsgType::UnregisterParticleSystem,
                                                 MsgType::RegisterParticleSystem}));
    EXPECT_EQ(heard.objects, (std::vector<KRURefCounted*>{first, first, second}));
    particles.End();
    EXPECT_EQ(heard.objects.back(), second);

    // The key's type in the schema is a resource name; a wide text serves as well.
    for (KRPropertyValue* name : {static_cast<KRPropertyValue*>(new ResourcePropertyValue(
                                      UnicodeStringToken(u"particles/sparkle.psys"))),
                                  static_cast<KRPropertyValue*>(new UnicodeStringValue(
                                      KRUnicodeString(u"Particles/Sparkle.psys")))}) {
        // The operator has ended, so Refresh only loads. The two values differ in type and in
        // letter case, and either has to give an effect.
        configuration->Set(StringToken("BuildParticles"), KRPropertyValueRef::Make(name));
        particles.Refresh();
        EXPECT_NE(particles.GetEffect(), nullptr);
    }
}

TEST(EntityTestsTest, EachTestPassesOnlyWhatItNames) {
    GuidEntityTable entities;
    const EntityHandle plain = entities.Make(1);
    const EntityHandle slot = entities.Make(2);
    const EntityHandle performer = entities.Make(3);
    const EntityHandle named = entities.Make(4);
    // One entity has the key set to true, one to false and the others have no key at all; only
    // true may pass.
    KRPropertyMap::SetBool(*entities.live[2]->GetPropertyMap(), StringToken("IsBuildSlot"), true);
    KRPropertyMap::SetBool(*entities.live[1]->GetPropertyMap(), StringToken("IsBuildSlot"), false);

    // Builds the nesting that the performance test walks: the performer's map holds a list, whose
    // entry is a map, whose "ObjectParameters" is the map with the event name.
    KRIntrusivePointer<KRPropertyMap> parameters(new KRPropertyMap());
    KRPropertyMap::SetInt(*parameters, StringToken("PerformanceType"), 2);
    KRPropertyMap::SetStringToken(*parameters, StringToken("PerformanceEvent"),
                                  StringToken("Dance"));
    KRIntrusivePointer<KRPropertyMap> info(new KRPropertyMap());
    info->Set(StringToken("ObjectParameters"), MakeRefObjectValue(parameters.Get()));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(info.Get())));
    KRPropertyMap::SetObject(*entities.live[3]->GetPropertyMap(),
                             StringToken("PerceptionInfoTypeList"), list.Get());
    KRPropertyMap::SetUnicodeString(*entities.live[4]->GetPropertyMap(), StringToken("Label"),
                                    KRUnicodeString(u"Hi"));

    // The wanted events name no "PerformanceType", yet "Dance" matches parameters that have one: a
    // key left out of the wanted map does not block the match.
    KRIntrusivePointer<KRPropertyMap> dance(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*dance, StringToken("PerformanceEvent"), StringToken("Dance"));
    KRIntrusivePointer<KRPropertyMap> jump(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*jump, StringToken("PerformanceEvent"), StringToken("Jump"));

    class Override final : public IOverrideMapTable {
    public:
        // The label is present but empty. For GUID 4 it replaces "Hi", and an empty text fails the
        // test, so an override counts even when it has nothing in it.
        Override() { KRPropertyMap::SetUnicodeString(*m_map, StringToken("Label"), {}); }
        const KRPropertyValueRef* Find(Entity& entity, const StringToken& key) override {
            return entity.GetGUID() == 4 ? m_map->Get(key) : nullptr;
        }

    private:
        KRIntrusivePointer<KRPropertyMap> m_map{new KRPropertyMap()};
    } overrides;

    BoolPropertyTest buildSlot(StringToken("IsBuildSlot"), true);
    PerformanceEventTest dancing(dance.Get());
    PerformanceEventTest jumping(jump.Get());
    NotEntityTest notPlain(plain);
    WidePropertyTest label(StringToken("Label"), nullptr);
    WidePropertyTest overridden(StringToken("Label"), &overrides);
    struct Case {
        const char* what;
        EntityTest* test;
        std::vector<bool> passes; // plain, slot, performer, named, gone
    };
    const EntityHandle gone = entities.Make(5);
    entities.live.erase(5);
    // The gone entity fails the tests that read properties. It passes "not one entity", which
    // needs only that the handle is not the plain entity's.
    const Case cases[] = {
        {"bool key", &buildSlot, {false, true, false, false, false}},
        {"performance event", &dancing, {false, false, true, false, false}},
        {"another event", &jumping, {false, false, false, false, false}},
        {"not one entity", &notPlain, {false, true, true, true, true}},
        {"wide text", &label, {false, false, false, true, false}},
        {"an override empties it", &overridden, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        std::vector<bool> seen;
        for (const EntityHandle* handle : {&plain, &slot, &performer, &named, &gone}) {
            seen.push_back(c.test->Evaluate(*handle));
        }
        EXPECT_EQ(seen, c.passes) << c.what;
    }
}

// A slot passes while it can build a tagged item and what stands in it is not one.
TEST(EntityTestsTest, ASlotPassesUntilATaggedItemStandsInIt) {
    BuildLog log;
    FakeBuildWorld world(log);
    BuildableDescriptionList buildables(&world);
    // The tag in the item's description is what the test goes by: the hut carries "SampleHut", the
    // rock has none.
    ItemShape hut = Item("Hut", {"SampleHut"});
    world.AddItem(hut);
    world.AddItem(Item("Rock"));
    // The slot accepts "SampleHut" alone, which is why the "Fence" test fails while the slot is
    // still empty.
    Entity* slot = world.AddSlot(Slot("S", {"SampleHut"}));
    const EntityHandle handle = world.HandleOf(slot);
    SpawnedEntityTest test(StringToken("SampleHut"), &world, &buildables);
    SpawnedEntityTest otherTag(StringToken("Fence"), &world, &buildables);
    SpawnedEntityTest noWorld(StringToken("SampleHut"), nullptr, &buildables);
    EXPECT_TRUE(test.Evaluate(handle)) << "empty slot";
    EXPECT_FALSE(otherTag.Evaluate(handle)) << "it cannot build that tag";
    EXPECT_FALSE(noWorld.Evaluate(handle));

    // Stands in for a finished build: makes an entity whose description name is that of the item
    // and stores its handle on the slot, replacing what the slot held before.
    const auto place = [&](const char* name) {
        KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*instance, BuildKeyDescriptionName(),
                                        BuildName(name).GetString());
        KRPropertyMap::SetEntityHandle(*slot, BuildKeySpawnedEntity(),
                                       world.CreateEntity(*instance));
    };
    place("Rock");
    // Being occupied is not enough to fail; the standing item is known by its name and has to
    // carry the tag.
    EXPECT_TRUE(test.Evaluate(handle)) << "an untagged item";
    place("Hut");
    EXPECT_FALSE(test.Evaluate(handle)) << "the tagged item is built";
}

} // namespace
