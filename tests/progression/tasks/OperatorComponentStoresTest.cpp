// The game-task manager's tracker: what a change, a message or a frame makes due, and when it
// runs.
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts its wake-ups. onRun runs after the count, inside the tick, so a case can raise a further
// change from there.
class CountingTarget final : public IWatchTarget {
public:
    void OnChanged() override {
        ++runs;
        if (onRun) {
            onRun();
        }
    }
    int runs = 0;
    std::function<void()> onRun;
};

class OperatorComponentStoresTest : public ::testing::Test {
protected:
    KRMessageManager bus;
    // Takes the address of bus, so bus has to be declared first: it is then built earlier and
    // destroyed later.
    OperatorComponentStores stores{&bus};
};

TEST_F(OperatorComponentStoresTest, AChangeRunsEachWatcherOnceAtTheNextTick) {
    CountingTarget a;
    CountingTarget b;
    PropertyWatch hearts(0, StringToken("Hearts"), &stores);
    PropertyWatch heartsAgain(0, StringToken("Hearts"), &stores);
    PropertyWatch otherSource(1, StringToken("Hearts"), &stores);
    hearts.Register(&a);
    heartsAgain.Register(&a);
    otherSource.Register(&b);
    // Two watches share source 0 and "Hearts" and so share one entry; source 1 makes the second.
    EXPECT_EQ(stores.GetPropertyEntryCount(), 2u);

    // A separate watch raises the change: watchers are matched by source and key, not by watch
    // object.
    PropertyWatch change(0, StringToken("Hearts"), &stores);
    change.Changed();
    change.Changed();
    EXPECT_EQ(a.runs, 0);
    stores.Tick();
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 0);
    stores.Tick();
    EXPECT_EQ(a.runs, 1);

    // One registration left still wakes it; none left, a pending change is dropped.
    hearts.Unregister(&a);
    change.Changed();
    heartsAgain.Unregister(&a);
    stores.Tick();
    EXPECT_EQ(a.runs, 1);
    // The entry left is that of source 1; the one for source 0 went with its last registration.
    EXPECT_EQ(stores.GetPropertyEntryCount(), 1u);
}

TEST_F(OperatorComponentStoresTest, TheMessageStoreListensOnlyWhileSomebodyWaits) {
    CountingTarget target;
    const int32_t type = MsgType::EarnedHearts;
    MessageWatch first(type, &stores);
    MessageWatch second(type, &stores);
    first.Register(&target);
    // A null target still counts as a waiter and keeps the subscription once the first watch has
    // gone.
    second.Register(nullptr);
    EXPECT_TRUE(stores.IsSubscribed(type));
    SendPropertyMap(bus, type);
    stores.Tick();
    EXPECT_EQ(target.runs, 1);

    first.Unregister(&target);
    EXPECT_TRUE(stores.IsSubscribed(type));
    second.Unregister(nullptr);
    EXPECT_FALSE(stores.IsSubscribed(type));
    KRPropertyMapMessage message(type);
    message.AddRef();
    EXPECT_FALSE(bus.Send(&message));
}

TEST_F(OperatorComponentStoresTest, TimeWatchersRunEveryFrameAndWhatTheyCauseWaits) {
    CountingTarget timed;
    CountingTarget caused;
    TimeWatch time(&stores);
    PropertyWatch value(0, StringToken("Count"), &stores);
    time.Register(&timed);
    value.Register(&caused);
    timed.onRun = [&] { value.Changed(); };
    stores.Tick();
    stores.Tick();
    EXPECT_EQ(timed.runs, 2);
    // The change raised in tick 1 runs in tick 2; the one raised in tick 2 is still waiting, hence
    // 1 against 2.
    EXPECT_EQ(caused.runs, 1);
    EXPECT_EQ(stores.GetFrame(), 2u);
    time.Unregister(&timed);
    value.Unregister(&caused);
    EXPECT_EQ(stores.GetTimeEntryCount(), 0u);
}

} // namespace
