/*
 * Drives the magic moment queue and the tracked property sync through the message bus and a
 * settable clock, and checks them by exact logs. In the queue tests, a request sent to the
 * animal's GUID reaches the queue, which runs a registered task's start action between two writes
 * of StateMutex in the shared variable set. In the sync tests, a factory builds a controller that
 * copies the animal's values into the variable set of its scope, at creation and then on Update
 * when the interval is due. The doubles record writes, starts, destructions and messages in order,
 * so the expectations cover sequence as well as outcome.
 */
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/TokenPropertyValues.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/MagicMomentControllers.h"
#include "world/controllers/ToyControllers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Serves as the owner's GUID, as the bus target of its messages and as the key of its task scope,
// so the three must stay equal.
constexpr uint32_t kAnimalGuid = 61;

// Variables by key, with every write logged.
class LoggingTaskSet final : public IGameTaskSet {
public:
    // The map holds raw pointers to the clones made in SetVariable, and this set is their sole
    // owner.
    ~LoggingTaskSet() override {
        for (auto& entry : values) {
            KRPropertyValueRef::Delete(entry.second);
        }
    }
    // The result still belongs to the set and goes stale at the next SetVariable for the same key.
    // Null means the key was never written or was last written with null.
    const KRPropertyValueRef* GetVariable(const StringToken& key) const override {
        auto found = values.find(key);
        return found != values.end() ? found->second : nullptr;
    }
    // Logs before looking at the value, so a write of an equal or null value shows up too. That is
    // what lets a test prove that the sync compares first and skips equal values.
    void SetVariable(const StringToken& key, const KRPropertyValueRef* value) override {
        writes.push_back(key.CStr());
        KRPropertyValueRef*& slot = values[key];
        KRPropertyValueRef::Delete(slot);
        slot = value != nullptr ? KRPropertyValueRef::Clone(value) : nullptr;
    }
    // A flag that was never set reads as false, so a mutex nobody has taken yet counts as free.
    bool GetBoolVariable(const StringToken& key) const override {
        auto found = bools.find(key);
        return found != bools.end() && found->second;
    }
    // Flags share the log with the variables but carry their value, as in "StateMutex=true", so
    // taking and releasing the mutex can be told apart and checked in order.
    void SetBoolVariable(const StringToken& key, bool value) override {
        bools[key] = value;
        writes.push_back(std::string(key.CStr()) + (value ? "=true" : "=false"));
    }
    std::map<StringToken, KRPropertyValueRef*> values;
    std::map<StringToken, bool> bools;
    std::vector<std::string> writes;
};

class ScriptedStart final : public IControllerAction {
public:
    void Run() override {
        // Calling an empty std::function throws, so an action without a script does nothing
        // instead.
        if (onRun) {
            onRun();
        }
    }
    std::function<void()> onRun;
};

// Logs its start runs and its end.
class LoggedTask final : public IGameTask {
public:
    // The name is what the queue looks up, while the tag is what the log shows. Two tasks
    // registered under one name can thus still be told apart, as "old" and "new" are below.
    LoggedTask(std::vector<std::string>& log, std::string name, std::string tag)
        : m_log(log), m_name(std::move(name)), m_tag(std::move(tag)) {
        // The action captures this, so the task must stay at one address while it can be started;
        // the tests keep it in a unique_ptr. The log line comes before the script, so a start
        // nested inside the script is logged after the outer one.
        m_start.onRun = [this] {
            m_log.push_back("start " + m_tag);
            if (during) {
                during();
            }
        };
    }
    ~LoggedTask() override { m_log.push_back("~" + m_tag); }
    StringToken GetName() const override { return StringToken(m_name.c_str()); }
    // The exact logs expected below hold no "init" entry, so they would fail if registering,
    // queueing or starting a task also initialised it.
    void Initialise() override { m_log.push_back("init " + m_tag); }
    IControllerAction* GetStartAction() override { return &m_start; }
    std::function<void()> during;

private:
    // Held by reference and written to even from the destructor, so the log must outlive the task.
    std::vector<std::string>& m_log;
    std::string m_name;
    std::string m_tag;
    ScriptedStart m_start;
};

// Maps a GUID to a scope and a scope to its variable set. The two maps are filled separately: a
// test enters the scope, but the set does not exist until ResetScope is called for it.
class FakeTaskServices final : public IGameTaskServices {
public:
    // Leaves scope untouched when the GUID is unknown, so the caller has to check the result
    // before using it.
    bool ScopeOfEntity(uint32_t guid, int32_t& scope) override {
        auto found = scopes.find(guid);
        if (found == scopes.end()) {
            return false;
        }
        scope = found->second;
        return true;
    }
    // Replaces the whole set, which destroys the earlier one with its values and its write log.
    // References to the earlier set are dangling afterwards.
    void ResetScope(int32_t scope) override { sets[scope] = std::make_unique<LoggingTaskSet>(); }
    IGameTaskSet* FindTaskSet(int32_t scope) override {
        auto found = sets.find(scope);
        return found != sets.end() ? found->second.get() : nullptr;
    }
    std::unique_ptr<IGameTask> CreateTask(const EntityHandle&, IKRPropertyContainer&) override {
        return nullptr;
    }
    std::map<uint32_t, int32_t> scopes;
    std::map<int32_t, std::unique_ptr<LoggingTaskSet>> sets;
};

// Keeps what the queue sends out: behavior events addressed to the animal, and camera requests
// sent without a target. Create it before the request under test, since it records only what is
// delivered after it subscribes.
class CameraCatcher final : public KRUListener {
public:
    explicit CameraCatcher(KRMessageManager& messages) : KRUListener(&messages) {
        messages.Subscribe(MsgType::SwitchToMagicMomentCamera, this);
        messages.SubscribeTarget(static_cast<int32_t>(kAnimalGuid), MsgType::SendBehaviorEvent,
                                 this);
    }
    void OnMessage(KRMessage* message) override {
        // The payload class, not the type id, decides where a message goes: a single token is an
        // event, and whatever remains must carry a property map.
        if (auto* named = dynamic_cast<StringTokenMessage*>(message)) {
            events.push_back(named->GetValue().CStr());
            return;
        }
        auto* camera = dynamic_cast<KRPropertyMapMessage*>(message);
        ASSERT_NE(camera, nullptr);
        // The map is held through an intrusive pointer, so it can be examined after the message
        // itself is gone.
        cameras.emplace_back(camera->GetPayload());
    }
    std::vector<std::string> events;
    std::vector<KRIntrusivePointer<KRPropertyMap>> cameras;
};

// Member order matters here. The queue is built from the bus, the animal and the global set, so it
// comes last and is destroyed first. The log also precedes it, because the tasks it owns write to
// the log while being destroyed.
class MagicMomentQueueTest : public ::testing::Test {
protected:
    MagicMomentQueueTest()
        : animal(MakeControllerOwner(kAnimalGuid)),
          queue(&bus, 0, EntityHandle(animal.Get(), nullptr), &global) {}

    // The queue takes ownership, and the returned reference lets a test script the task
    // afterwards. It is valid until the queue drops the task, for instance when the same name is
    // registered again.
    LoggedTask& Register(const char* name, const char* tag) {
        auto task = std::make_unique<LoggedTask>(log, name, tag);
        LoggedTask& kept = *task;
        queue.RegisterState(StringToken(name), std::move(task));
        return kept;
    }
    // A null state sends a payload with no StateID entry at all, which is different from naming an
    // unregistered state.
    void Send(int32_t type, const char* state) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (state != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("StateID"), StringToken(state));
        }
        KRPropertyMapMessage message(type, payload.Get());
        bus.SendToTarget(static_cast<int32_t>(kAnimalGuid), &message);
    }

    KRMessageManager bus;
    LoggingTaskSet global;
    std::vector<std::string> log;
    KRIntrusivePointer<Entity> animal;
    MagicMomentQueue queue;
};

TEST_F(MagicMomentQueueTest, StartsRunUnderTheMutexAndKeepTheStateQueued) {
    LoggedTask& dance = Register("Dance", "dance");
    Send(MsgType::CanStartMagicMoment, "Dance");
    EXPECT_TRUE(log.empty()) << "not queued yet";
    Send(MsgType::AddToQueue, "Unknown");
    Send(MsgType::AddToQueue, nullptr);
    EXPECT_EQ(queue.GetQueuedCount(), 0);
    Send(MsgType::AddToQueue, "Dance");
    // The start action asks to queue a state again while the mutex is held: ignored.
    Register("Other", "other");
    // Runs inside the start action, so the nested request arrives while StateMutex is true.
    // "Other" is registered beforehand so that the held mutex, not an unknown name, is the reason
    // for the refusal.
    dance.during = [&] {
        EXPECT_TRUE(global.GetBoolVariable(StringToken("StateMutex")));
        Send(MsgType::AddToQueue, "Other");
    };
    Send(MsgType::CanStartMagicMoment, "Dance");
    // Starting does not take the state out of the queue, so the second request starts it again:
    // two log entries and two true/false pairs.
    Send(MsgType::CanStartMagicMoment, "Dance");
    EXPECT_EQ(log, (std::vector<std::string>{"start dance", "start dance"}));
    EXPECT_EQ(global.writes, (std::vector<std::string>{"StateMutex=true", "StateMutex=false",
                                                       "StateMutex=true", "StateMutex=false"}));
    EXPECT_TRUE(queue.IsQueued(StringToken("Dance")));
    EXPECT_FALSE(queue.IsQueued(StringToken("Other")));
    // Once the action returned, the same request queues it.
    Send(MsgType::AddToQueue, "Other");
    EXPECT_TRUE(queue.IsQueued(StringToken("Other")));
    Send(MsgType::RemoveFromQueue, "Dance");
    Send(MsgType::CanStartMagicMoment, "Dance");
    // The count stays at the two earlier starts, since a removed state is no longer startable
    // although its task is still registered.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(queue.IsQueued(StringToken("Dance")));
}

// A start action that starts another moment (on this animal or, through the shared Global set,
// on another) is still running when the inner one returns: the mutex stays held until it ends.
TEST_F(MagicMomentQueueTest, TheMutexOutlastsAMomentStartedFromAnotherOnesStart) {
    LoggedTask& dance = Register("Dance", "dance");
    LoggedTask& spin = Register("Spin", "spin");
    Register("Other", "other");
    spin.during = [&] { EXPECT_TRUE(global.GetBoolVariable(StringToken("StateMutex"))); };
    dance.during = [&] {
        // Forcing needs no earlier AddToQueue and gets through although the mutex is held, unlike
        // the plain queue request two lines further down.
        Send(MsgType::ForceMagicMoment, "Spin");
        // Spin has already returned here. A release at the end of the inner start would make this
        // false and let "Other" into the queue.
        EXPECT_TRUE(global.GetBoolVariable(StringToken("StateMutex")));
        Send(MsgType::AddToQueue, "Other");
    };
    Send(MsgType::AddToQueue, "Dance");
    Send(MsgType::CanStartMagicMoment, "Dance");
    EXPECT_EQ(log, (std::vector<std::string>{"start dance", "start spin"}));
    EXPECT_FALSE(queue.IsQueued(StringToken("Other"))) << "asked while the dance was starting";
    EXPECT_FALSE(global.GetBoolVariable(StringToken("StateMutex")));
    Send(MsgType::AddToQueue, "Other");
    EXPECT_TRUE(queue.IsQueued(StringToken("Other")));
}

// "Offering" is the special case of a forced moment: it is queued and the animal gets a "Rummage"
// event, but no start action runs and the mutex is not touched. "Spin" shows the ordinary case
// beside it.
TEST_F(MagicMomentQueueTest, ForcedOfferingRummagesWithoutStarting) {
    Register("Offering", "offering");
    Register("Spin", "spin");
    CameraCatcher seen(bus);
    Send(MsgType::ForceMagicMoment, "Offering");
    EXPECT_TRUE(queue.IsQueued(StringToken("Offering")));
    EXPECT_EQ(seen.events, std::vector<std::string>{"Rummage"});
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(global.writes.empty());

    Send(MsgType::ForceMagicMoment, "Spin");
    EXPECT_TRUE(queue.IsQueued(StringToken("Spin")));
    EXPECT_EQ(log, std::vector<std::string>{"start spin"});
    // One pair for Spin alone, the mutex being set and then cleared; Offering added nothing.
    EXPECT_EQ(global.writes.size(), 2u);

    Send(MsgType::ForceMagicMoment, "Unknown");
    EXPECT_EQ(queue.GetQueuedCount(), 2);
}

TEST_F(MagicMomentQueueTest, CameraRequestSendsOnlyTheHandleAndTheCamera) {
    CameraCatcher seen(bus);
    StringTokenMessage request(MsgType::SetMagicMomentCamera, StringToken("CloseUp"));
    bus.SendToTarget(static_cast<int32_t>(kAnimalGuid), &request);
    ASSERT_EQ(seen.cameras.size(), 1u);
    KRPropertyMap& map = *seen.cameras[0];
    // The count is what proves that nothing else is sent; the lookups below only prove that the
    // two expected entries are there.
    EXPECT_EQ(map.Count(), 2);
    const EntityHandle* handle =
        KRPropertyMap::FindValue<EntityHandle>(map, StringToken("EntityHandle"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->Get(), animal.Get());
    const StringToken* camera = KRPropertyMap::FindValue<StringToken>(map, StringToken("CameraId"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(*camera, StringToken("CloseUp"));
}

// A queued state must follow its registration. If the queue entry still referred to the replaced
// task, the start request would reach an object that has already been destroyed.
TEST_F(MagicMomentQueueTest, ReplacedRegistrationDestroysTheOldTaskAndRefreshesTheQueue) {
    Register("Dance", "old");
    Send(MsgType::AddToQueue, "Dance");
    Register("Dance", "new");
    EXPECT_EQ(log, std::vector<std::string>{"~old"});
    Send(MsgType::CanStartMagicMoment, "Dance");
    EXPECT_EQ(log, (std::vector<std::string>{"~old", "start new"}));
}

class TrackedPropertyTest : public ::testing::Test {
protected:
    // The services hold pointers to the fixture's clock and tasks, so a test can change either one
    // after the controller is made. Scope 3 is the one Target reads.
    TrackedPropertyTest() : animal(MakeControllerOwner(kAnimalGuid)) {
        services.clock = &clock;
        services.tasks = &tasks;
        tasks.scopes[kAnimalGuid] = 3;
    }
    // Builds a sync for the given keys through the real factory. A negative interval leaves
    // TimeInMs out, so the default applies; zero or more is written as given. The animal is read
    // at call time, so a test that swaps it must do so first.
    std::unique_ptr<KRController> Make(const std::vector<const char*>& keys, int32_t interval) {
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const char* key : keys) {
            list->AppendValue(7, KRPropertyValueRef::Make(new StringTokenValue(StringToken(key))));
        }
        KRPropertyMap::SetObject(*description, StringToken("PropertiesToTrack"), list.Get());
        if (interval >= 0) {
            KRPropertyMap::SetInt(*description, StringToken("TimeInMs"), interval);
        }
        TrackedPropertySyncFactory factory(services);
        return std::unique_ptr<KRController>(
            factory.Create(&bus, EntityHandle(animal.Get(), nullptr), *description));
    }
    // Throws if scope 3 has no set yet, so call it only after Make has succeeded. Fetch it afresh
    // instead of keeping the reference, because a scope reset replaces the set.
    LoggingTaskSet& Target() { return *tasks.sets.at(3); }

    KRMessageManager bus;
    FakeFrameClock clock;
    FakeTaskServices tasks;
    ControllerServices services;
    KRIntrusivePointer<Entity> animal;
};

// The interval is kept across the wrap of the 32-bit running time: no copy every frame before
// it, none missed after it.
TEST_F(TrackedPropertyTest, KeepsItsIntervalAcrossTheWrapOfTheRunningTime) {
    // This is 32 ms before the 32-bit time wraps. A copy here makes the next one due 50 ms later,
    // at 0x12, and the one after that at 0x44. A plain comparison of now >= due would already fire
    // at 0xFFFFFFF0, as 0x12 is the smaller number.
    clock.Set(0xFFFFFFE0u);
    std::unique_ptr<KRController> sync = Make({"Hunger"}, 50);
    ASSERT_NE(sync, nullptr);
    const struct {
        uint32_t ms;
        bool copies;
    } frames[] = {
        {0xFFFFFFE0u, true}, // due at creation time
        {0xFFFFFFF0u, false}, {0xFFFFFFFFu, false}, {0x11, false},
        {0x12, true},         {0x30, false},        {0x44, true},
    };
    float hunger = 0.0f;
    for (const auto& f : frames) {
        // The value changes in each frame, so a frame without a write can only be explained by the
        // interval, not by equal values.
        hunger += 1.0f;
        KRPropertyMap::SetFloat(*animal, StringToken("Hunger"), hunger);
        // Also drops the write made at creation, so each frame is judged on its own.
        Target().writes.clear();
        clock.Set(f.ms);
        sync->Update();
        EXPECT_EQ(Target().writes,
                  f.copies ? std::vector<std::string>{"Hunger"} : std::vector<std::string>{})
            << f.ms;
    }
}

TEST_F(TrackedPropertyTest, CopiesDifferingValuesEveryInterval) {
    // Mood sits in the nested EntityVariables map and Hunger directly on the animal, so both
    // places a tracked key can come from are covered.
    KRIntrusivePointer<KRPropertyMap> variables(new KRPropertyMap());
    KRPropertyMap::SetInt(*variables, StringToken("Mood"), 2);
    KRPropertyMap::SetMapValue(*animal, StringToken("EntityVariables"), variables.Get());
    KRPropertyMap::SetFloat(*animal, StringToken("Hunger"), 0.5f);
    clock.Set(1000);
    std::unique_ptr<KRController> sync = Make({"Hunger", "Mood", "Absent"}, -1);
    ASSERT_NE(sync, nullptr);
    // Once at creation; an absent key equals the absent variable.
    EXPECT_EQ(Target().writes, (std::vector<std::string>{"Hunger", "Mood"}));

    Target().writes.clear();
    KRPropertyMap::SetFloat(*animal, StringToken("Hunger"), 0.75f);
    const struct {
        uint32_t ms;
        bool copies;
    } frames[] = {
        {1000, true},  // due at creation time
        {1030, false}, // every 50 ms from the last copy
        {1049, false}, {1050, true}, {1099, false}, {1100, true},
    };
    for (const auto& f : frames) {
        // Gives 0, 30, 49, 50, 99 and 100, each different from the value last copied. Mood stays
        // at 2, which is why Hunger alone is expected in the frames that copy.
        KRPropertyMap::SetFloat(*animal, StringToken("Hunger"), static_cast<float>(f.ms % 1000));
        Target().writes.clear();
        clock.Set(f.ms);
        sync->Update();
        EXPECT_EQ(Target().writes,
                  f.copies ? std::vector<std::string>{"Hunger"} : std::vector<std::string>{})
            << f.ms;
    }
    // Equal values are not written again.
    clock.Set(2000);
    // Brings the set up to date first, so that the update at 3000 is long overdue and yet finds
    // nothing that differs.
    sync->Update();
    Target().writes.clear();
    clock.Set(3000);
    sync->Update();
    EXPECT_TRUE(Target().writes.empty());
    const float* copied = KRPropertyMap::FindValue<float>(*animal, StringToken("Hunger"));
    ASSERT_NE(copied, nullptr);
    const KRPropertyValueRef* held = Target().GetVariable(StringToken("Hunger"));
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(HoldersDiffer(held, animal->Get(StringToken("Hunger"))));
}

// An animal's variables come with its description, under the animal's own entries.
TEST_F(TrackedPropertyTest, FindsTheVariablesOfTheAnimalsDescription) {
    KRIntrusivePointer<KRPropertyMap> variables(new KRPropertyMap());
    KRPropertyMap::SetInt(*variables, StringToken("Mood"), 2);
    KRIntrusivePointer<KRPropertyMap> kind(new KRPropertyMap());
    KRPropertyMap::SetMapValue(*kind, StringToken("EntityVariables"), variables.Get());
    KRIntrusivePointer<LayeredPropertyMap> layers(new LayeredPropertyMap(UnicodeStringToken()));
    // This animal is not made by MakeControllerOwner, so it needs its GUID set here for the scope
    // lookup to find it. EntityVariables is left to the parent layer alone.
    KRPropertyMap::SetUnsignedIntValue(*layers, StringToken("GUID"), kAnimalGuid);
    layers->AddParent(kind.Get());
    animal = KRIntrusivePointer<Entity>(new Entity(layers.Get()));
    clock.Set(1000);
    std::unique_ptr<KRController> sync = Make({"Mood"}, -1);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(Target().writes, std::vector<std::string>{"Mood"});
}

// The setting's stage controller (type 29) takes its queue and its sync from the registry's own
// sub-factories over the registry's task services, unless the setting names others.
TEST_F(TrackedPropertyTest, TheRegistrysStageControllerHoldsTheQueueThenTheSync) {
    ControllerRegistry registry;
    services.registry = &registry;
    KRIntrusivePointer<KRPropertyMap> description = MakeDescription(29);
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(7, KRPropertyValueRef::Make(new StringTokenValue(StringToken("Hunger"))));
    KRPropertyMap::SetObject(*description, StringToken("PropertiesToTrack"), list.Get());
    // Set before creation, so the sync's first copy has a value to write.
    KRPropertyMap::SetFloat(*animal, StringToken("Hunger"), 0.25f);
    const EntityHandle owner(animal.Get(), nullptr);
    {
        // The block ends the first factory registry and its controller before a second one is set
        // up over the same controller registry.
        ControllerFactoryRegistry factories(services);
        std::unique_ptr<KRController> made(registry.Create(&bus, owner, *description));
        auto* stage = dynamic_cast<MagicMomentController*>(made.get());
        ASSERT_NE(stage, nullptr);
        EXPECT_NE(dynamic_cast<MagicMomentQueue*>(stage->GetTasks()), nullptr);
        EXPECT_NE(dynamic_cast<TrackedPropertySync*>(stage->GetTracking()), nullptr);
        // The sync gave the animal's own scope a new set and copied into it at once.
        EXPECT_EQ(Target().writes, std::vector<std::string>{"Hunger"});
    }
    // Sub-factories the setting names are kept.
    std::vector<std::string> log;
    LoggingFactory queues(log, "queue");
    LoggingFactory syncs(log, "sync");
    SettingControllerServices setting;
    setting.magicMomentTasks = &queues;
    setting.magicMomentTracking = &syncs;
    services.setting = &setting;
    // Built only after services.setting is filled in, so that the named sub-factories are there
    // when the stage controller's factory is set up.
    ControllerFactoryRegistry factories(services);
    std::unique_ptr<KRController> made(registry.Create(&bus, owner, *description));
    auto* stage = dynamic_cast<MagicMomentController*>(made.get());
    ASSERT_NE(stage, nullptr);
    made->Update();
    // The second sub-controller runs first.
    EXPECT_EQ(log, (std::vector<std::string>{"sync", "queue"}));
}

TEST_F(TrackedPropertyTest, AnOwnerWithoutTaskScopeGetsNoSyncAndOneReport) {
    // Must exist before Make, since the report is raised during creation.
    PropertyErrorCollector errors;
    // With no scope entry, ScopeOfEntity returns false and the factory yields null instead of a
    // sync without a target.
    tasks.scopes.clear();
    EXPECT_EQ(Make({"Hunger"}, 10), nullptr);
    EXPECT_EQ(errors.texts.size(), 1u);
}

} // namespace
