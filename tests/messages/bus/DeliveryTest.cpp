/*
 * Exercises message delivery through KRMessageManager with recording listeners: which ones a send
 * reaches, in what order, and what the manager keeps filed afterwards. Tests subscribe listeners,
 * send stack messages, then compare the shared call log and the manager's lists with what is
 * expected. The middle group installs handler actions that change subscriptions or delete
 * listeners while a delivery is running, so effects are checked both after that send and after a
 * following one. The last tests cover target lists and listeners destroyed while nothing is being
 * delivered.
 */
#include "BusTestSupport.h"

#include "messages/ListenerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace bustest;

namespace {

// Listeners made in a test body are locals, so they are destroyed before these members. Their
// destructors therefore still find a live manager to withdraw from, and the log they write to
// outlives them.
class Delivery : public ::testing::Test {
protected:
    // The name is copied into the listener's own string, so a caller may pass the c_str() of a
    // temporary.
    std::unique_ptr<RecordingListener> Make(const char* name, int32_t priority = 0) {
        return std::make_unique<RecordingListener>(name, &m_manager, &m_log, priority);
    }
    // Heap listeners that a handler deletes; the test never frees them itself.
    RecordingListener* MakeLoose(const char* name, int32_t priority = 0) {
        return new RecordingListener(name, &m_manager, &m_log, priority);
    }
    // The message lives on the stack and is gone when this returns, so these tests rely on
    // delivery finishing inside Send. The result is Send's answer, taken after handlers have run.
    bool SendA() {
        KRMessage message(kTypeA);
        return m_manager.Send(&message);
    }

    KRMessageManager m_manager;
    CallLog m_log;
};

// The answer is false in three different situations: no list for the id, a null message, and a
// list that exists only for another id. The final log check proves that just one of the four sends
// reached the listener.
TEST_F(Delivery, SendAnswersWhetherALiveListenerRemains) {
    KRMessage message(kTypeA);
    EXPECT_FALSE(m_manager.Send(&message)) << "nobody subscribed";
    EXPECT_FALSE(m_manager.Send(nullptr));

    auto a = Make("a");
    m_manager.Subscribe(kTypeA, a.get());
    EXPECT_TRUE(m_manager.Send(&message));
    KRMessage other(kTypeB);
    EXPECT_FALSE(m_manager.Send(&other)) << "another id reaches nobody";
    EXPECT_EQ(m_log, Calls({"a:900001"}));
}

// Each pass builds new listeners that are destroyed at the end of the loop body, so no
// subscription leaks into the next order. For {0, 1, 10} the subscription order is exactly the
// reverse of the expected call order 10, 1, 0.
TEST_F(Delivery, PrioritiesDescendWhateverTheSubscriptionOrder) {
    const int32_t orders[][3] = {{10, 0, 1}, {0, 1, 10}, {1, 10, 0}, {0, 10, 1}};
    for (const auto& order : orders) {
        m_log.clear();
        std::vector<std::unique_ptr<RecordingListener>> listeners;
        for (const int32_t priority : order) {
            listeners.push_back(Make(std::to_string(priority).c_str(), priority));
            m_manager.Subscribe(kTypeA, listeners.back().get());
        }
        SendA();
        EXPECT_EQ(m_log, Calls({"10:900001", "1:900001", "0:900001"}))
            << "order " << order[0] << "," << order[1] << "," << order[2];
    }
}

TEST_F(Delivery, ALateSubscriberWithHigherPriorityGoesFirstAtTheNextSend) {
    auto low = Make("low", 0);
    auto high = Make("high", 10);
    m_manager.Subscribe(kTypeA, low.get());
    SendA();
    m_manager.Subscribe(kTypeA, high.get()); // the list sorts again before the next delivery
    SendA();
    EXPECT_EQ(m_log, Calls({"low:900001", "high:900001", "low:900001"}));
}

// The second Subscribe must not act as a reference count: one Unsubscribe is enough to end the
// subscription, and since the list is then empty outside a delivery, it is unfiled and FindList
// answers null.
TEST_F(Delivery, SubscribingTwiceKeepsOneEntryAndOneRemovalEndsIt) {
    auto a = Make("a");
    m_manager.Subscribe(kTypeA, a.get());
    m_manager.Subscribe(kTypeA, a.get());
    EXPECT_EQ(a->GetSubscriptions().size(), 1u);
    SendA();
    EXPECT_EQ(m_log.size(), 1u);

    m_manager.Unsubscribe(kTypeA, a.get());
    EXPECT_EQ(m_manager.FindList(kTypeA), nullptr) << "an Unsubscribe that empties the list";
    EXPECT_TRUE(a->GetSubscriptions().empty());
}

// The first two removals run before any list or target exists; the third meets an existing list
// that holds a but not b. None of them may disturb a, which still receives its message.
TEST_F(Delivery, UnsubscribingWhatWasNeverSubscribedChangesNothing) {
    auto a = Make("a");
    auto b = Make("b");
    m_manager.Unsubscribe(kTypeA, a.get());
    m_manager.UnsubscribeTarget(7, kTypeA, a.get());
    m_manager.Subscribe(kTypeA, a.get());
    m_manager.Unsubscribe(kTypeA, b.get()); // b is not in the list
    EXPECT_TRUE(SendA());
    EXPECT_EQ(m_log, Calls({"a:900001"}));
}

TEST_F(Delivery, RemovedSlotsAreReusedBeforeTheListGrows) {
    auto a = Make("a");
    auto b = Make("b");
    auto c = Make("c");
    m_manager.Subscribe(kTypeA, a.get());
    m_manager.Subscribe(kTypeA, b.get());
    // Leaves a hole in the first of two slots. c must fill it, so the entries stay at 2; if c were
    // appended instead, there would be 3 entries with 2 live.
    m_manager.Unsubscribe(kTypeA, a.get());
    m_manager.Subscribe(kTypeA, c.get());
    const ListenerList* list = m_manager.FindList(kTypeA);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetEntries().size(), 2u);
    EXPECT_EQ(list->GetLiveCount(), 2);
    SendA();
    EXPECT_EQ(m_log.size(), 2u);
}

// The state machine of changes made by handlers during a delivery.

TEST_F(Delivery, AListenerThatUnsubscribesItselfGetsTheCurrentMessageAndNoLaterOne) {
    // The priorities matter: first runs at 10 and requests the removal while quitter, at 0, has
    // not yet had its turn. That shows a queued removal does not cut a listener out of the
    // delivery in progress, unlike destroying it.
    auto first = Make("first", 10);
    auto quitter = Make("quitter", 0);
    m_manager.Subscribe(kTypeA, first.get());
    m_manager.Subscribe(kTypeA, quitter.get());
    // The first listener unsubscribes the later one: its slot still comes in this delivery.
    first->SetAction([&](KRMessage*) { m_manager.Unsubscribe(kTypeA, quitter.get()); });
    SendA();
    EXPECT_EQ(m_log, Calls({"first:900001", "quitter:900001"}));

    m_log.clear();
    first->SetAction(nullptr);
    SendA();
    EXPECT_EQ(m_log, Calls({"first:900001"}));
    EXPECT_TRUE(quitter->GetSubscriptions().empty());
}

// Send answers false although the listener was called, because the answer reflects who remains
// after queued changes are applied. The emptied list stays filed here, whereas an Unsubscribe
// outside a delivery removes it.
TEST_F(Delivery, ASoleListenerThatUnsubscribesInItsHandlerLeavesAnEmptyListFiled) {
    auto only = Make("only");
    m_manager.Subscribe(kTypeA, only.get());
    only->SetAction([&](KRMessage*) { m_manager.Unsubscribe(kTypeA, only.get()); });
    EXPECT_FALSE(SendA()) << "no live listener once the queued removal is applied";
    const ListenerList* list = m_manager.FindList(kTypeA);
    ASSERT_NE(list, nullptr) << "emptied without Unsubscribe doing it: stays filed";
    EXPECT_EQ(list->GetLiveCount(), 0);
    EXPECT_FALSE(SendA());
    EXPECT_EQ(m_log, Calls({"only:900001"}));

    // A later subscription reuses the filed list.
    only->SetAction(nullptr);
    m_manager.Subscribe(kTypeA, only.get());
    // Comparing pointers shows that the same list object is used again, not a new one filed under
    // the same id.
    EXPECT_EQ(m_manager.FindList(kTypeA), list);
    EXPECT_TRUE(SendA());
}

TEST_F(Delivery, AListenerSubscribedDuringADeliveryGetsOnlyTheNextMessage) {
    auto host = Make("host");
    auto guest = Make("guest", 10); // even a higher priority waits for the next delivery
    m_manager.Subscribe(kTypeA, host.get());
    host->SetAction([&](KRMessage*) {
        m_manager.Subscribe(kTypeA, guest.get());
        // Clearing the action from within itself is fine because OnMessage runs a local copy.
        // Without it, the second send would subscribe guest again.
        host->SetAction(nullptr);
    });
    SendA();
    EXPECT_EQ(m_log, Calls({"host:900001"}));
    m_log.clear();
    SendA();
    EXPECT_EQ(m_log, Calls({"guest:900001", "host:900001"}));
}

// Each case queues its requests in one handler run, then looks at the next send. For "unsubscribe,
// subscribe, unsubscribe" the last request is a removal, so guest gets 0 calls and holds 0
// subscriptions. The expected count serves both checks, since one subscription means one call.
TEST_F(Delivery, TheLastRequestForAListenerDuringADeliveryWins) {
    struct Case {
        const char* what;
        bool startsSubscribed;
        std::vector<bool> requests; // true subscribe, false unsubscribe, in handler order
        size_t callsOfGuestAfterwards;
    };
    const Case cases[] = {
        {"subscribe then unsubscribe", false, {true, false}, 0},
        // Only the add survives, and the listener is still in the list: it stays there once.
        {"unsubscribe then subscribe", true, {false, true}, 1},
        {"subscribe twice", false, {true, true}, 1},
        {"unsubscribe, subscribe, unsubscribe", true, {false, true, false}, 0},
    };
    for (const Case& c : cases) {
        // A manager and log of its own for each case keep subscriptions from carrying over. The
        // manager is declared before the listeners, so it is destroyed after them.
        KRMessageManager manager;
        CallLog log;
        RecordingListener host("host", &manager, &log, 10);
        RecordingListener guest("guest", &manager, &log);
        manager.Subscribe(kTypeA, &host);
        if (c.startsSubscribed) {
            manager.Subscribe(kTypeA, &guest);
        }
        host.SetAction([&](KRMessage*) {
            for (const bool subscribe : c.requests) {
                if (subscribe) {
                    manager.Subscribe(kTypeA, &guest);
                } else {
                    manager.Unsubscribe(kTypeA, &guest);
                }
            }
            host.SetAction(nullptr);
        });
        KRMessage message(kTypeA);
        manager.Send(&message);
        // Drops the calls of the first send, where a guest that started subscribed is still called
        // even though its removal was queued.
        log.clear();
        manager.Send(&message);
        EXPECT_EQ(std::count(log.begin(), log.end(), "guest:900001"),
                  static_cast<std::ptrdiff_t>(c.callsOfGuestAfterwards))
            << c.what;
        EXPECT_EQ(guest.GetSubscriptions().size(), c.callsOfGuestAfterwards) << c.what;
    }
}

TEST_F(Delivery, ANestedSendOfTheSameTypeKeepsChangesQueuedUntilTheOuterDeliveryEnds) {
    auto outer = Make("outer", 10);
    auto inner = Make("inner", 0);
    auto late = Make("late");
    m_manager.Subscribe(kTypeA, outer.get());
    m_manager.Subscribe(kTypeA, inner.get());
    // Counts the runs of outer's handler so that only the first one sends again; otherwise the
    // nested send would recurse without end.
    int depth = 0;
    outer->SetAction([&](KRMessage*) {
        if (depth++ == 0) {
            m_manager.Subscribe(kTypeA, late.get());
            SendA(); // delivers to outer (depth 1, no action) and inner
            // Still inside the outer delivery: the subscription must not be applied yet.
            EXPECT_TRUE(late->GetSubscriptions().empty());
        }
    });
    SendA();
    // The nested send logs outer and inner in full, then the outer delivery resumes with its own
    // call to inner. late appears in neither, as its subscription is applied only once the outer
    // delivery is over.
    EXPECT_EQ(m_log, Calls({"outer:900001", "outer:900001", "inner:900001", "inner:900001"}));
    EXPECT_EQ(late->GetSubscriptions().size(), 1u);
}

// Listeners destroyed while a delivery runs.

TEST_F(Delivery, AListenerDestroyedByAnotherHandlerIsNotCalledLaterInTheDelivery) {
    // victim sits between killer at 10 and witness at -1, so its destruction leaves a gap in the
    // middle of the running delivery. The call to witness proves that delivery continues past that
    // gap.
    auto killer = Make("killer", 10);
    RecordingListener* victim = MakeLoose("victim", 0);
    auto witness = Make("witness", -1);
    m_manager.Subscribe(kTypeA, killer.get());
    m_manager.Subscribe(kTypeA, victim);
    m_manager.Subscribe(kTypeA, witness.get());
    killer->SetAction([&](KRMessage*) {
        delete victim;
        // The next send calls this handler again, and a second run would delete victim twice.
        killer->SetAction(nullptr);
    });
    EXPECT_TRUE(SendA());
    EXPECT_EQ(m_log, Calls({"killer:900001", "witness:900001"}));
    m_log.clear();
    EXPECT_TRUE(SendA());
    EXPECT_EQ(m_log, Calls({"killer:900001", "witness:900001"}));
    EXPECT_EQ(m_manager.FindList(kTypeA)->GetLiveCount(), 2);
}

TEST_F(Delivery, ASoleListenerThatDeletesItselfDuringDeliveryLeavesNothingBehind) {
    // Under ASan: a removal queued for the dead listener would read freed memory after the
    // delivery.
    RecordingListener* only = MakeLoose("only");
    m_manager.Subscribe(kTypeA, only);
    // The pointer is captured by value, and OnMessage runs a copy of the action, so the running
    // function object survives the deletion of its listener. Nothing may touch the listener's
    // members after the action returns.
    only->SetAction([only](KRMessage*) { delete only; });
    EXPECT_FALSE(SendA());
    const ListenerList* list = m_manager.FindList(kTypeA);
    ASSERT_NE(list, nullptr) << "emptied during a delivery: stays filed";
    EXPECT_EQ(list->GetLiveCount(), 0);
    EXPECT_FALSE(list->HasPendingChanges());
    EXPECT_FALSE(SendA());
    EXPECT_EQ(m_log, Calls({"only:900001"}));

    auto next = Make("next");
    m_manager.Subscribe(kTypeA, next.get());
    EXPECT_TRUE(SendA());
}

TEST_F(Delivery, QueuedChangesOfADestroyedListenerAreDropped) {
    // Three ways a dead listener could linger in a queue: it unsubscribed itself first, it
    // was subscribed to the delivering list by a handler, or to the list of a message sent
    // from inside the handler.
    enum class Queued { SelfRemoval, AddToDeliveringList, AddToNestedList };
    // Whatever the kind, doomed is deleted before it could be called for kTypeA, and afterwards
    // each list must hold just its one surviving listener.
    for (const Queued kind :
         {Queued::SelfRemoval, Queued::AddToDeliveringList, Queued::AddToNestedList}) {
        KRMessageManager manager;
        CallLog log;
        RecordingListener host("host", &manager, &log, 10);
        RecordingListener other("other", &manager, &log);
        manager.Subscribe(kTypeA, &host);
        manager.Subscribe(kTypeB, &other);
        auto* doomed = new RecordingListener("doomed", &manager, &log);
        // Only this case starts with doomed in the list. host has priority 10 and doomed 0, so the
        // removal and deletion both happen before doomed's turn.
        if (kind == Queued::SelfRemoval) {
            manager.Subscribe(kTypeA, doomed);
        }
        host.SetAction([&](KRMessage*) {
            switch (kind) {
            case Queued::SelfRemoval:
                manager.Unsubscribe(kTypeA, doomed);
                break;
            case Queued::AddToDeliveringList:
                manager.Subscribe(kTypeA, doomed);
                break;
            case Queued::AddToNestedList:
                // Deleted inside the nested delivery: one add queued on the inner list, one
                // on the outer.
                other.SetAction([&](KRMessage*) {
                    manager.Subscribe(kTypeB, doomed);
                    manager.Subscribe(kTypeA, doomed);
                    delete doomed;
                    doomed = nullptr;
                });
                {
                    // other is the listener for kTypeB, so this send runs the action just set on
                    // it while the kTypeA delivery is still open.
                    KRMessage nested(kTypeB);
                    manager.Send(&nested);
                }
                break;
            }
            delete doomed; // null after the nested case
            doomed = nullptr;
            host.SetAction(nullptr);
        });
        KRMessage message(kTypeA);
        manager.Send(&message);
        KRMessage b(kTypeB);
        // In the nested case other still holds the action that subscribes doomed, which is null by
        // now, so it must be cleared before kTypeB is sent again.
        other.SetAction(nullptr);
        manager.Send(&b);
        // A leftover entry for the dead listener would show up in these further sends, as a call
        // or as a read of freed memory, and then in the live counts below.
        manager.Send(&message);
        EXPECT_EQ(std::count(log.begin(), log.end(), "doomed:900001"), 0);
        EXPECT_EQ(manager.FindList(kTypeA)->GetLiveCount(), 1);
        EXPECT_EQ(manager.FindList(kTypeB)->GetLiveCount(), 1);
    }
}

// Priorities are i % 3, so many listeners share one. Removing indices 0, 4, 8, 12 and 16 leaves 15
// of 20 with holes spread through the list. The order among equal priorities is not checked.
TEST_F(Delivery, ListenersOfOneListWithEqualPriorityAllReceiveOnce) {
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 20; ++i) {
        listeners.push_back(Make(("l" + std::to_string(i)).c_str(), i % 3));
        m_manager.Subscribe(kTypeA, listeners.back().get());
    }
    for (int i = 0; i < 20; i += 4) {
        m_manager.Unsubscribe(kTypeA, listeners[static_cast<size_t>(i)].get());
    }
    SendA();
    ASSERT_EQ(m_log.size(), 15u);
    // Descending priorities: 2s, then 1s, then 0s.
    std::vector<int> seen;
    for (const std::string& call : m_log) {
        // Recovers the index from the log entry: in "l17:900001" the colon is at position 3, so
        // two characters after the "l" are read, giving 17.
        const int index = std::stoi(call.substr(1, call.find(':') - 1));
        EXPECT_NE(index % 4, 0) << call;
        seen.push_back(index % 3);
    }
    // Sorted ascending when read backwards means the priorities never rise in call order.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
}

// Targets.

TEST_F(Delivery, TargetSubscriptionsReachOnlyTheirTarget) {
    auto byType = Make("byType");
    auto target7 = Make("t7");
    auto target8 = Make("t8");
    m_manager.Subscribe(kTypeA, byType.get());
    m_manager.SubscribeTarget(7, kTypeA, target7.get());
    m_manager.SubscribeTarget(8, kTypeA, target8.get());

    // One message with a single type id is used throughout, so the route alone, by target key or
    // by type, decides who is called.
    KRMessage message(kTypeA);
    EXPECT_TRUE(m_manager.SendToTarget(7, &message));
    EXPECT_EQ(m_log, Calls({"t7:900001"})) << "no fallback to listeners by type";
    m_log.clear();

    EXPECT_TRUE(m_manager.Send(&message));
    EXPECT_EQ(m_log, Calls({"byType:900001"})) << "Send never reaches target lists";
    m_log.clear();

    KRMessage other(kTypeB);
    EXPECT_FALSE(m_manager.SendToTarget(7, &other)) << "target known, type not";
    EXPECT_FALSE(m_manager.SendToTarget(9, &message)) << "unknown target";
    EXPECT_FALSE(m_manager.SendToTarget(7, nullptr));
    EXPECT_TRUE(m_log.empty());

    ListenerList* list = m_manager.FindTargetList(7, kTypeA);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsTarget());
    EXPECT_EQ(list->GetTargetKey(), 7);
    EXPECT_FALSE(m_manager.FindList(kTypeA)->IsTarget());
}

// The target must survive losing its kTypeA list while kTypeB remains, and removing the last one
// must not prevent a later subscription under the same key.
TEST_F(Delivery, UnsubscribingATargetsLastListRemovesTheTarget) {
    auto a = Make("a");
    m_manager.SubscribeTarget(7, kTypeA, a.get());
    m_manager.SubscribeTarget(7, kTypeB, a.get());
    m_manager.UnsubscribeTarget(7, kTypeA, a.get());
    EXPECT_EQ(m_manager.FindTargetList(7, kTypeA), nullptr);
    ASSERT_NE(m_manager.FindTargetList(7, kTypeB), nullptr);
    m_manager.UnsubscribeTarget(7, kTypeB, a.get());
    EXPECT_EQ(m_manager.FindTargetList(7, kTypeB), nullptr);
    EXPECT_TRUE(a->GetSubscriptions().empty());

    // The target comes back with a fresh map on the next subscription.
    m_manager.SubscribeTarget(7, kTypeA, a.get());
    KRMessage message(kTypeA);
    EXPECT_TRUE(m_manager.SendToTarget(7, &message));
}

// Listener destruction outside deliveries.

TEST_F(Delivery, DestroyingAListenerUnfilesTheListsItWasAloneInAndLeavesTheOthers) {
    auto stays = Make("stays");
    auto goes = Make("goes");
    m_manager.Subscribe(kTypeA, stays.get());
    m_manager.Subscribe(kTypeA, goes.get());
    m_manager.Subscribe(kTypeB, goes.get());
    m_manager.SubscribeTarget(7, kTypeA, goes.get());
    m_manager.SubscribeTarget(7, kTypeC, stays.get());
    goes.reset();

    EXPECT_EQ(m_manager.FindList(kTypeB), nullptr) << "it was alone there";
    EXPECT_EQ(m_manager.FindTargetList(7, kTypeA), nullptr) << "alone in the target's list";
    ASSERT_NE(m_manager.FindTargetList(7, kTypeC), nullptr) << "the target keeps its other list";
    KRMessage b(kTypeB);
    EXPECT_FALSE(m_manager.Send(&b));
    EXPECT_TRUE(SendA());
    EXPECT_EQ(m_log, Calls({"stays:900001"}));

    stays.reset();
    EXPECT_EQ(m_manager.FindList(kTypeA), nullptr);
    EXPECT_EQ(m_manager.FindTargetList(7, kTypeC), nullptr);
}

// Checks both outcomes of destroying a listener that subscribed twice: alone, its list is unfiled;
// beside another listener, the list stays with a live count of 1. A surviving duplicate entry
// would keep the first list filed or raise the second count.
TEST_F(Delivery, DestroyingAListenerSubscribedTwiceToOneListLeavesNoEntry) {
    auto other = Make("other");
    auto twice = Make("twice");
    m_manager.Subscribe(kTypeA, twice.get());
    m_manager.Subscribe(kTypeA, twice.get());
    twice.reset();
    EXPECT_EQ(m_manager.FindList(kTypeA), nullptr);

    twice = Make("twice");
    m_manager.Subscribe(kTypeA, other.get());
    m_manager.Subscribe(kTypeA, twice.get());
    m_manager.Subscribe(kTypeA, twice.get());
    twice.reset();
    EXPECT_EQ(m_manager.FindList(kTypeA)->GetLiveCount(), 1);
    EXPECT_TRUE(SendA());
    EXPECT_EQ(m_log, Calls({"other:900001"}));
}

} // namespace
