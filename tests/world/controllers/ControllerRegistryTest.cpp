/*
 * Checks the path from a type id through its registered factory to a running controller, and then
 * the small helpers controllers use: reaction blockers, integer ranges and message latches. The
 * manager tests share a fixture whose factory makes logging controllers, so one log shows the
 * order of updates and destructions. Owners are deleted by sending a message on the bus, not by
 * calling the manager, and the log is compared straight afterwards. Several cases start the clock
 * just below 2^32 to show that elapsed time is still measured correctly across the wrap.
 */
#include "world/controllers/ControllerRegistry.h"
#include "core/refs/EntityHandle.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "messages/gamestate/IntRange.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "world/controllers/BuildWeatherControllers.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerManager.h"
#include "world/controllers/ControllerTypes.h"
#include "world/controllers/ReactionBlocker.h"
#include "world/controllers/ToyControllers.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Notes the ids in the order they arrive and then registers them as usual, so lookups on the same
// object still work.
class RecordingRegistry final : public ControllerRegistry {
public:
    void Register(int32_t id, std::unique_ptr<KRControllerFactory> factory) override {
        order.push_back(id);
        ControllerRegistry::Register(id, std::move(factory));
    }
    std::vector<int32_t> order;
};

// Announces that an entity is being deleted. The tests look at the log right after this call, so
// they depend on the handlers running inside Send.
void SendDeleting(KRMessageManager& messages, Entity* entity) {
    EntityHandleMessage deleting(MsgType::EntityDeleting, EntityHandle(entity, nullptr));
    messages.Send(&deleting);
}

} // namespace

TEST(ControllerRegistry, SettingRegistersEveryTypeInOrderAndNothingForTheRest) {
    RecordingRegistry registry;
    ControllerServices services;
    services.registry = &registry;
    // Constructing this does the registering, through services.registry, so that pointer must be
    // set first.
    ControllerFactoryRegistry factories(services);

    EXPECT_EQ(registry.order, std::vector<int32_t>(std::begin(kControllerRegistrationOrder),
                                                   std::end(kControllerRegistrationOrder)));
    const auto entity = MakeControllerOwner(5);
    const EntityHandle owner(entity.Get(), nullptr);
    // Ids that have no factory, together with values outside the table on both sides: -1, 55 and
    // 99.
    for (const int32_t id : {0, 3, 4, 5, 6, 8, 9, 10, 17, 21, 22, 55, -1, 99}) {
        // Adds the id to any failure message inside the loop.
        SCOPED_TRACE(id);
        EXPECT_EQ(registry.Find(id), nullptr);
        EXPECT_FALSE(ControllerFactoryTypeHasFactory(id));
        EXPECT_EQ(registry.Create(nullptr, owner, *MakeDescription(id)), nullptr);
    }
    for (const int32_t id : kControllerRegistrationOrder) {
        EXPECT_NE(registry.Find(id), nullptr) << id;
    }
    // The bubble holds the anti-gravity factory registered before it.
    auto* bubble = dynamic_cast<FloatingBubbleControllerFactory*>(registry.Find(32));
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->GetAntiGravityFactory(), registry.Find(31));
    EXPECT_NE(dynamic_cast<WeatherMachineFactory*>(registry.Find(41)), nullptr);
    // Without the type key nothing is made.
    KRPropertyMap untyped;
    EXPECT_EQ(registry.Create(nullptr, owner, untyped), nullptr);
}

TEST(ControllerRegistry, TypeTableNamesEveryIdBothWays) {
    // Going from id to name and back also catches a name used twice, since one of the two ids
    // would come back as the other.
    for (int32_t id = 0; id < kControllerFactoryTypeCount; ++id) {
        const char* name = ControllerFactoryTypeName(id);
        ASSERT_NE(name, nullptr) << id;
        EXPECT_EQ(ControllerFactoryTypeFromName(name), id) << name;
    }
    EXPECT_STREQ(ControllerFactoryTypeName(37), "TreasureController");
    EXPECT_STREQ(ControllerFactoryTypeName(54), "WaterWakeEffectController");
    // 54 is the last id with a name. Past it the lookup gives null, while an unknown name gives
    // -1, as 0 is a valid id.
    EXPECT_EQ(ControllerFactoryTypeName(55), nullptr);
    EXPECT_EQ(ControllerFactoryTypeFromName("NoSuchController"), -1);
}

TEST(ControllerRegistry, ReRegisteringDestroysTheOldFactoryAndCreatesThroughTheNew) {
    std::vector<std::string> log;
    ControllerRegistry registry;
    registry.Register(7, std::make_unique<LoggingFactory>(log, "old"));
    registry.Register(7, std::make_unique<LoggingFactory>(log, "new"));
    // Checked before anything is created, so the old factory must already be gone when the second
    // Register returns.
    EXPECT_EQ(log, std::vector<std::string>{"~factory old"});

    const auto entity = MakeControllerOwner(5);
    std::unique_ptr<KRController> made(
        registry.Create(nullptr, EntityHandle(entity.Get(), nullptr), *MakeDescription(7)));
    ASSERT_NE(made, nullptr);
    made->Update();
    // The description has no name, so the controller carries the tag of the factory that made it.
    EXPECT_EQ(log.back(), "new");
    // The rule engine's form owns the controller it wraps.
    std::unique_ptr<IRuleUpdatable> step(registry.CreateController(
        EntityHandle(entity.Get(), nullptr), *MakeDescription(7, "rule")));
    ASSERT_NE(step, nullptr);
    step->Update();
    // Destroying the wrapper has to destroy the controller inside it, which then logs "~rule".
    step.reset();
    EXPECT_EQ(log.back(), "~rule");
}

// Members are destroyed in reverse order of declaration. The manager goes first, while the bus,
// registry and clock it was given still exist, and the log goes last because controllers and
// factories write to it from their destructors. Keep that order when adding members.
class ControllerManagerTest : public ::testing::Test {
protected:
    ControllerManagerTest() { registry.Register(9, std::make_unique<LoggingFactory>(log, "made")); }
    // The cast holds because id 9 is registered with the logging factory alone. The manager owns
    // the controller, so the returned pointer is valid only until its owner is deleted or the
    // manager destroys it.
    LoggingController* Add(Entity* owner, const char* name) {
        return static_cast<LoggingController*>(
            manager.CreateController(EntityHandle(owner, nullptr), *MakeDescription(9, name)));
    }
    size_t Count(const std::string& entry) const {
        return static_cast<size_t>(std::count(log.begin(), log.end(), entry));
    }

    std::vector<std::string> log;
    KRMessageManager messages;
    ControllerRegistry registry;
    // The step starts at zero, so no time passes between readings until a test sets one.
    SteppingTimeSource clock;
    ControllerManager manager{&messages, &registry, &clock};
};

TEST_F(ControllerManagerTest, NewControllersRunFromTheNextUpdateAndAnOwnerDeletedFirstNeverRuns) {
    const auto a = MakeControllerOwner(1);
    const auto b = MakeControllerOwner(2);
    Add(a.Get(), "a1");
    Add(b.Get(), "b1");
    Add(a.Get(), "a2");
    // b1 has not run yet and is still waiting. It is destroyed at once and leaves no update entry.
    SendDeleting(messages, b.Get());
    EXPECT_EQ(log, (std::vector<std::string>{"~b1"}));
    manager.Update();
    // Controllers run in the order they were created, not grouped by owner; a1 and a2 keep their
    // places although b1 between them is gone.
    EXPECT_EQ(log, (std::vector<std::string>{"~b1", "a1", "a2"}));
    // One made during an update waits for the next.
    log.clear();
    manager.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2"}));
    // A deletion for an owner without controllers changes nothing.
    const auto stranger = MakeControllerOwner(3);
    SendDeleting(messages, stranger.Get());
    EXPECT_EQ(manager.ActiveCount(), 2u);
}

TEST_F(ControllerManagerTest, AnUpdateThatDeletesItsOwnAndAnotherOwnerFinishesTheWalk) {
    const auto a = MakeControllerOwner(1);
    const auto b = MakeControllerOwner(2);
    const auto c = MakeControllerOwner(3);
    LoggingController* first = Add(a.Get(), "a");
    Add(b.Get(), "b");
    LoggingController* third = Add(c.Get(), "c");
    LoggingController* late = nullptr;
    // Runs inside the update of "a", so the manager must not destroy that controller until its
    // update has returned.
    first->onUpdate = [&] {
        SendDeleting(messages, a.Get());
        SendDeleting(messages, b.Get());
        late = Add(c.Get(), "late");
    };
    manager.Update();
    // "a" deletes itself and b, so b is skipped when the walk reaches it, while c still runs. The
    // destructors come only after the walk, and "late" is absent because it was added during it.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "~a", "~b"}));
    // An owner's controllers are found whether they run or wait, and none of a deleted owner.
    EXPECT_EQ(manager.ControllersOf(static_cast<uint32_t>(EntityHandle(c.Get(), nullptr).GetId())),
              (std::vector<KRController*>{third, late}));
    EXPECT_TRUE(manager.ControllersOf(static_cast<uint32_t>(EntityHandle(a.Get(), nullptr).GetId()))
                    .empty());
    log.clear();
    manager.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"c", "late"}));
    // Only c is left, one owner with two controllers.
    EXPECT_EQ(manager.OwnerCount(), 1u);
}

// Deleted owners leave holes that are closed once they are many; the controllers behind them
// must still be found for their own owners' deletions, and keep their order.
TEST_F(ControllerManagerTest, DeletionsAfterTheSlotsClosedUpFindTheRightControllers) {
    // Eight owners with one controller each, so owners[i] belongs to "c" followed by i + 1.
    std::vector<KRIntrusivePointer<Entity>> owners;
    for (uint32_t i = 1; i <= 8; ++i) {
        owners.push_back(MakeControllerOwner(i));
        Add(owners.back().Get(), ("c" + std::to_string(i)).c_str());
    }
    manager.Update();
    // Removes c2 and c3 from the middle, which changes the places of the controllers behind them
    // once the holes are closed.
    SendDeleting(messages, owners[1].Get());
    SendDeleting(messages, owners[2].Get());
    EXPECT_EQ(manager.ActiveCount(), 6u);
    manager.Update();
    SendDeleting(messages, owners[6].Get());
    SendDeleting(messages, owners[7].Get());
    // Drops the entries written so far, so the comparison sees just this update.
    log.clear();
    manager.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"c1", "c4", "c5", "c6"}));
    // The owner's record must lead to c1 and not to a neighbour that moved; c4, c5 and c6 remain.
    SendDeleting(messages, owners[0].Get());
    EXPECT_EQ(log.back(), "~c1");
    EXPECT_EQ(manager.ActiveCount(), 3u);
    EXPECT_EQ(manager.OwnerCount(), 3u);
}

TEST_F(ControllerManagerTest, DestroyAllSlicesAtEightyFiveMillisecondsAndForgetsOwners) {
    std::vector<KRIntrusivePointer<Entity>> owners;
    for (uint32_t i = 1; i <= 6; ++i) {
        owners.push_back(MakeControllerOwner(i));
        Add(owners.back().Get(), ("c" + std::to_string(i)).c_str());
    }
    manager.Update();
    // Still waiting when destruction starts, and it belongs to an owner that already has a running
    // controller.
    Add(owners[0].Get(), "pending");
    log.clear();
    // Readings 0 (start), 43, 86: 86 > 85 after the second destruction. Exactly 85 does not stop.
    clock.step = 43;
    EXPECT_FALSE(manager.DestroyAll(false));
    // Destruction goes from the newest controller to the oldest.
    EXPECT_EQ(log, (std::vector<std::string>{"~c6", "~c5"}));
    EXPECT_EQ(manager.ActiveCount(), 4u);
    // The first check finds exactly 85 ms and goes on, the second finds 170 ms and stops, so c4
    // and c3 go.
    clock.step = 85;
    EXPECT_FALSE(manager.DestroyAll(false));
    EXPECT_EQ(log.size(), 4u);
    // A clock wrapping past 2^32 still counts forward: 50 ms goes on, 100 ms stops.
    clock.next = UINT32_MAX - 10;
    clock.step = 50;
    EXPECT_FALSE(manager.DestroyAll(false));
    EXPECT_EQ(log.size(), 6u);
    // No running controller is left, yet the call above answered false: its time was up and
    // "pending" had still to be destroyed.
    EXPECT_EQ(manager.ActiveCount(), 0u);
    // finish never stops.
    clock.step = 1000;
    EXPECT_TRUE(manager.DestroyAll(true));
    EXPECT_EQ(Count("~pending"), 1u);
    // The counts are unsigned, so a sum of zero means each of them is zero.
    EXPECT_EQ(manager.ActiveCount() + manager.PendingCount() + manager.OwnerCount(), 0u);
    // The deletions that follow an unload find nothing to destroy a second time.
    for (const auto& owner : owners) {
        SendDeleting(messages, owner.Get());
    }
    EXPECT_EQ(log.size(), 7u);
    EXPECT_EQ(Count("~c1"), 1u);
}

TEST(ReactionBlockerTable, FixedAndRangedPeriods) {
    FakeFrameClock clock;
    const uint32_t start = UINT32_MAX - 100; // wraps 2^32 within the period
    clock.Set(start);
    FixedReactionBlocker blocker(&clock, 500);
    const struct {
        uint32_t after;
        // At exactly 500 ms the blocker is still closed; it opens at 501. With this start, 500 ms
        // later the clock reads 399, so comparing absolute times instead of differences would
        // fail.
        bool open;
    } fixedCases[] = {{0, false}, {500, false}, {501, true}, {5000, true}};
    for (const auto& c : fixedCases) {
        clock.Set(start + c.after);
        EXPECT_EQ(blocker.IsOpen(), c.open) << c.after;
    }
    // The new period counts from the restart: 1100 is exactly 500 ms after 600 and still closed,
    // 1101 is open.
    clock.Set(start + 600);
    blocker.Restart();
    clock.Set(start + 1100);
    EXPECT_FALSE(blocker.IsOpen());
    clock.Set(start + 1101);
    EXPECT_TRUE(blocker.IsOpen());

    // Fractions of a millisecond are cut off, so 1.5 ms becomes 1 and 0.9 ms becomes 0. A negative
    // time gives 0 instead of wrapping to a huge unsigned period.
    const struct {
        float seconds;
        uint32_t ms;
    } conversions[] = {{0.0015f, 1}, {0.0009f, 0}, {2.5f, 2500}, {-1.0f, 0}};
    for (const auto& c : conversions) {
        EXPECT_EQ(BlockingMilliseconds(c.seconds), c.ms) << c.seconds;
    }

    // Ranged: counts the frames' steps down a drawn period, then opens and draws again.
    ScriptedRandom random;
    random.floats = {1.0f, 0.5f};
    RangedReactionBlocker ranged(&clock, &random, 0.5f, 2.0f);
    // Each check takes off 0.4 s: 1.0 goes to 0.6, 0.2 and then below zero, which opens on the
    // third check. The drawn 0.5 goes to 0.1 and then below zero, which opens on the second.
    clock.Set(0, 0.4f);
    EXPECT_FALSE(ranged.IsOpen());
    EXPECT_FALSE(ranged.IsOpen());
    EXPECT_TRUE(ranged.IsOpen()); // 1.0 - 1.2 <= 0; draws 0.5
    EXPECT_FALSE(ranged.IsOpen());
    EXPECT_TRUE(ranged.IsOpen());
}

// Both ends belong to the range: 0 and 10 are contained in 0 to 10 and clamp to themselves.
TEST(IntRangeTable, ClampMapContainsInclude) {
    const IntRange range(0, 10);
    const struct {
        int32_t v;
        int32_t clamped;
        bool contained;
    } clampCases[] = {{-3, 0, false}, {12, 10, false}, {0, 0, true}, {10, 10, true}, {5, 5, true}};
    for (const auto& c : clampCases) {
        EXPECT_EQ(range.Clamp(c.v), c.clamped) << c.v;
        EXPECT_EQ(range.Contains(c.v), c.contained) << c.v;
    }
    // Min wins when the bounds are reversed.
    EXPECT_EQ(IntRange(5, 1).Clamp(3), 5);

    // MapFrom carries a value's relative place in the source over to the target. 5 lies a quarter
    // of the way through 0 to 20, which is 2.5 in 0 to 10 and is cut to 2. -5 gives -2.5, cut
    // toward zero to -2, so results are not held inside the target. A source that is empty or
    // reversed gives the target's minimum.
    const struct {
        IntRange target;
        int32_t v;
        IntRange source;
        int32_t mapped;
    } mapCases[] = {
        {IntRange(0, 10), 5, IntRange(0, 20), 2},
        {IntRange(0, 10), 7, IntRange(3, 3), 0},
        {IntRange(4, 10), 7, IntRange(9, 2), 4},
        {IntRange(0, 10), -5, IntRange(0, 20), -2},
        // Wide ranges clamp instead of overflowing.
        {IntRange(0, INT32_MAX), INT32_MAX, IntRange(0, 1), INT32_MAX},
        {IntRange(INT32_MIN, INT32_MAX), INT32_MAX, IntRange(INT32_MIN, INT32_MAX), INT32_MAX},
        {IntRange(0, INT32_MAX), INT32_MIN, IntRange(0, 1), INT32_MIN},
    };
    for (const auto& c : mapCases) {
        EXPECT_EQ(c.target.MapFrom(c.v, c.source), c.mapped) << c.v;
    }

    // Include moves only the bound that is exceeded: 15 raises the maximum and -2 then lowers the
    // minimum.
    IntRange grown(0, 10);
    grown.Include(15);
    grown.Include(-2);
    EXPECT_EQ(grown.Min(), -2);
    EXPECT_EQ(grown.Max(), 15);
}

TEST(MessageLatchTest, DirectedTimedLatchForgetsAtFiveHundredMilliseconds) {
    KRMessageManager messages;
    FakeFrameClock clock;
    const auto owner = MakeControllerOwner(42);
    const auto other = MakeControllerOwner(43);
    MessageLatch latch(MsgType::EntityBeingHeld, &messages, &clock,
                       EntityHandle(owner.Get(), nullptr), true, true);
    BoolMessage held(MsgType::EntityBeingHeld, true);
    // Sent to another entity, so a latch directed at owner 42 must not notice it.
    messages.SendToTarget(43, &held);
    EXPECT_FALSE(latch.Consume());
    // The flag still counts at 499 ms and is gone at exactly 500.
    const struct {
        uint32_t after;
        bool answer;
    } cases[] = {{0, true}, {499, true}, {500, false}};
    for (const auto& c : cases) {
        // Starts just below the wrap, so 499 ms later the clock reads 298.
        clock.Set(UINT32_MAX - 200);
        // Sent again for each case because consuming the latch clears it.
        messages.SendToTarget(42, &held);
        clock.Set(UINT32_MAX - 200 + c.after);
        EXPECT_EQ(latch.Consume(), c.answer) << c.after;
        // A flag can be taken once; the second call finds it cleared.
        EXPECT_FALSE(latch.Consume());
    }
    // An untimed latch for all senders keeps the flag however long.
    MessageLatch open(MsgType::EntityBeingHeld, &messages, &clock, EntityHandle(), true, false);
    messages.Send(&held);
    // The clock stood at 299 when the message was sent, so almost ninety seconds have passed, far
    // beyond the timed latch's limit.
    clock.Set(90000);
    EXPECT_TRUE(open.Consume());
}
