/*
 * Tests delayed messages end to end: a request sent over the bus reaches the timer, which puts a
 * callback in the list, and a later Update() fires it once the test clock has passed the due time.
 * The fixture wires bus, clock, list and timer together, with a listener that keeps what comes out
 * and probes that log the order of firing. Time moves only when a test sets the clock, so a test
 * steps it with Set() and then calls Update(). The last tests use the list without a timer, for
 * ownership and for the wrap of the 32-bit time.
 */
#include "../../properties/rules/RuleDoubles.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/rules/DelayTimer.h"
#include "messages/rules/DelayedMessageCallback.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/xml/PropCopier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using rule_test::TestClock;

namespace {

// A missing key can show as a null pointer or as the map's shared null value; both count as
// absent.
bool Has(const KRPropertyMap& map, const char* key) {
    const KRPropertyValueRef* holder = map.Find(StringToken(key));
    return holder != nullptr && holder != KRPropertyMap::NullValue();
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// Subscribed for exactly its own lifetime, so the manager passed in has to outlive it.
class Received final : public KRUListener {
public:
    explicit Received(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::EarnedHearts, this);
    }
    ~Received() override { GetManager()->Unsubscribe(MsgType::EarnedHearts, this); }
    void OnMessage(KRMessage* message) override {
        // Holding a reference keeps the message alive after the send, so that tests can compare
        // addresses and read payloads later.
        messages.push_back(KRIntrusivePointer<KRMessage>(message));
    }
    // Valid only for messages that are property-map messages with a payload, since the cast is
    // unchecked; an index out of range throws from at().
    KRPropertyMap& PayloadOf(size_t index) const {
        return *static_cast<KRPropertyMapMessage*>(messages.at(index).Get())->GetPayload();
    }
    std::vector<KRIntrusivePointer<KRMessage>> messages;
};

// Records its firings; may take another callback out or add one while firing.
class Probe final : public IDelayCallback {
public:
    Probe(std::vector<int>* log, int id) : m_log(log), m_id(id) {}
    void Fire(uint32_t now) override {
        // Logged before the list is changed, so the log shows the firing order whatever the
        // removal or addition does.
        m_log->push_back(m_id);
        lastNow = now;
        if (list != nullptr && removes != nullptr) {
            list->Remove(removes);
        }
        if (list != nullptr && adds != nullptr) {
            list->Add(adds, 0, false);
        }
    }
    // Needed for either change below; with no list set, the probe only logs.
    DelayCallbackList* list = nullptr;
    IDelayCallback* removes = nullptr;
    IDelayCallback* adds = nullptr;
    uint32_t lastNow = 0;

private:
    std::vector<int>* m_log;
    int m_id;
};

class DelayTimerTest : public ::testing::Test {
protected:
    // Due times in the fixture's tests count from 100: a delay of 10 falls due at 110.
    DelayTimerTest() { clock.Set(100); }

    // A "SendDelayedMessage" request for the message, with what the caller adds to it.
    KRIntrusivePointer<KRPropertyMap> Request(KRMessage* message) {
        KRIntrusivePointer<KRPropertyMap> request = NewMap();
        request->Set(StringToken("Message"), MakeMessageValue(message));
        return request;
    }
    void Send(KRPropertyMap* request) {
        KRPropertyMapMessage message(MsgType::SendDelayedMessage, request);
        bus.Send(&message);
    }

    // Declaration order matters: the timer and the listener are given pointers to the members
    // above them, and destruction in reverse lets them go first.
    KRMessageManager bus;
    TestClock clock;
    DelayCallbackList callbacks{&clock};
    DelayTimer timer{&bus, &callbacks};
    Received received{&bus};
};

} // namespace

TEST(DelayTimerDelay, DelayFromMillisecondsOrSecondsHeldInRange) {
    struct Case {
        const char* name;
        bool hasDelay;
        int32_t delay;
        bool hasSeconds;
        float seconds;
        int32_t expected;
    };
    // "Delay" wins over "DelayInSeconds", which is turned into milliseconds, truncated and held
    // between 0 and the largest int32_t. So 0.0015 s is 1.5 ms and gives 1, while 1e12 s would be
    // 1e15 ms and gives 2147483647. NaN gives 0.
    const Case cases[] = {
        {"none", false, 0, false, 0.0f, 0},
        {"milliseconds beat seconds", true, 500, true, 2.0f, 500},
        {"1.5 ms truncated", false, 0, true, 0.0015f, 1},
        {"0.9 ms truncated", false, 0, true, 0.0009f, 0},
        {"two seconds", false, 0, true, 2.0f, 2000},
        {"negative seconds", false, 0, true, -3.0f, 0},
        {"beyond an int", false, 0, true, 1e12f, std::numeric_limits<int32_t>::max()},
        {"not a number", false, 0, true, std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> request = NewMap();
        if (c.hasDelay) {
            KRPropertyMap::SetInt(*request, StringToken("Delay"), c.delay);
        }
        if (c.hasSeconds) {
            KRPropertyMap::SetFloat(*request, StringToken("DelayInSeconds"), c.seconds);
        }
        EXPECT_EQ(c.expected, DelayTimer::DelayOf(*request)) << c.name;
    }
}

TEST_F(DelayTimerTest, PropertyMapMessageGoesOutAsAFreshCopyCompletedFromTheRequest) {
    KRIntrusivePointer<KRPropertyMapMessage> stored(
        new KRPropertyMapMessage(MsgType::EarnedHearts));
    KRPropertyMap::SetInt(*stored->GetPayload(), StringToken("Hearts"), 3);
    KRIntrusivePointer<PropCopier> copier(new PropCopier());
    // The first key is the one written, the second the one read: "Who" receives the request's
    // "Target", 77.
    copier->AddPair(StringToken("Who"), StringToken("Target"));

    KRIntrusivePointer<KRPropertyMap> request = Request(stored.Get());
    KRPropertyMap::SetInt(*request, StringToken("Delay"), 0);
    KRPropertyMap::SetInt(*request, StringToken("Target"), 77);
    request->Set(StringToken("PropCopier"), MakePropCopierValue(copier.Get()));
    Send(request.Get());
    // The same request sent again gets an entry of its own, so two copies of one stored message
    // can be compared.
    Send(request.Get());
    EXPECT_EQ(2, callbacks.Count());

    // Delay 0 goes out on the next update whose time has moved on.
    callbacks.Update();
    // Both are due at 100 and the clock still reads 100; firing needs a time strictly past the due
    // time.
    EXPECT_TRUE(received.messages.empty());
    clock.Set(101);
    callbacks.Update();
    ASSERT_EQ(2u, received.messages.size());
    EXPECT_EQ(0, callbacks.Count());

    EXPECT_NE(received.messages[0].Get(), stored.Get());
    EXPECT_NE(received.messages[0].Get(), received.messages[1].Get());
    // Different value holders show that the parameters were copied too, not shared between the two
    // payloads.
    EXPECT_NE(received.PayloadOf(0).Find(StringToken("Hearts")),
              received.PayloadOf(1).Find(StringToken("Hearts")));
    for (size_t i = 0; i < 2; ++i) {
        const KRPropertyMap& payload = received.PayloadOf(i);
        int32_t value = 0;
        EXPECT_TRUE(KRPropertyMap::GetInt(payload, StringToken("Hearts"), value));
        EXPECT_TRUE(KRPropertyMap::GetInt(payload, StringToken("Target"), value));
        EXPECT_EQ(77, value);
        EXPECT_TRUE(KRPropertyMap::GetInt(payload, StringToken("Who"), value));
        EXPECT_EQ(77, value);
        // The request's other properties travel along in the payload, the copier included; only
        // the delay and the message itself are held back.
        EXPECT_TRUE(Has(payload, "PropCopier"));
        EXPECT_FALSE(Has(payload, "Delay"));
        EXPECT_FALSE(Has(payload, "Message"));
    }
    // The message in the data is left as it was.
    EXPECT_FALSE(Has(*stored->GetPayload(), "Target"));
}

TEST_F(DelayTimerTest, WaitsForItsDelayAndSendsOtherMessagesUnchanged) {
    KRIntrusivePointer<KRMessage> plain(new KRMessage(MsgType::EarnedHearts));
    KRIntrusivePointer<KRPropertyMap> request = Request(plain.Get());
    // 0.25 s is 250 ms, so a request made at 100 is due at 350.
    KRPropertyMap::SetFloat(*request, StringToken("DelayInSeconds"), 0.25f);
    Send(request.Get());

    clock.Set(350);
    callbacks.Update();
    EXPECT_TRUE(received.messages.empty()); // due at 350, not before it
    clock.Set(351);
    callbacks.Update();
    ASSERT_EQ(1u, received.messages.size());
    // Without a property-map payload there is nothing to complete, so the very same object goes
    // out instead of a copy.
    EXPECT_EQ(plain.Get(), received.messages[0].Get());
}

TEST_F(DelayTimerTest, RequestsWithoutAMessageAndStrayMessagesAreDropped) {
    KRIntrusivePointer<KRPropertyMap> request = NewMap();
    KRPropertyMap::SetInt(*request, StringToken("Delay"), 5);
    Send(request.Get());
    // A register request that carries no callback.
    KRMessage bare(MsgType::RegisterDelayCallback);
    bus.Send(&bare);
    // It has the right type id but is a plain KRMessage, so there is no request map to read.
    KRMessage notMap(MsgType::SendDelayedMessage);
    bus.Send(&notMap);
    EXPECT_EQ(0, callbacks.Count());
}

TEST_F(DelayTimerTest, CallbacksRegisterOnceAndUnregisterOverTheBus) {
    std::vector<int> log;
    Probe probe(&log, 1);
    DelayCallbackMessage add(MsgType::RegisterDelayCallback, &probe, 10);
    bus.Send(&add);
    // The second registration of the same callback is ignored: the count stays 1 and the due time
    // 110.
    bus.Send(&add);
    EXPECT_EQ(1, callbacks.Count());
    ASSERT_NE(nullptr, callbacks.Find(&probe));
    EXPECT_EQ(110u, callbacks.Find(&probe)->due);
    // Callbacks registered over the bus stay the sender's; this one lives on the stack and must
    // not be deleted by the list.
    EXPECT_FALSE(callbacks.Find(&probe)->owned);

    DelayCallbackMessage remove(MsgType::UnRegisterDelayCallback, &probe);
    bus.Send(&remove);
    EXPECT_EQ(0, callbacks.Count());
    // Far past the due time of 110, so silence can only come from the removal.
    clock.Set(500);
    callbacks.Update();
    EXPECT_TRUE(log.empty());
}

TEST_F(DelayTimerTest, FiringInOrderWhileCallbacksRemoveAndAddOthers) {
    std::vector<int> log;
    Probe first(&log, 1);
    Probe second(&log, 2);
    Probe third(&log, 3);
    Probe late(&log, 4);
    // An owned callback taken out by an earlier one's firing is deleted then, never fired.
    auto* owned = new Probe(&log, 5);
    first.list = &callbacks;
    first.removes = owned;
    second.list = &callbacks;
    second.adds = &late;
    callbacks.Add(&first, 0, false);
    callbacks.Add(owned, 0, true);
    callbacks.Add(&second, 0, false);
    callbacks.Add(&third, 50, false);

    // At 101 the first probe fires and removes the owned one, then the second fires and adds the
    // late one, due at 101 itself. That is not yet past, so it waits for another update, as does
    // the third, due at 150.
    clock.Set(101);
    callbacks.Update();
    EXPECT_EQ((std::vector<int>{1, 2}), log);
    EXPECT_EQ(101u, first.lastNow);
    EXPECT_EQ(2, callbacks.Count()); // third, and late, added while firing
    clock.Set(200);
    callbacks.Update();
    // Firing follows the order of adding, not of due times: the third (150) comes before the late
    // one (101).
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), log);
    EXPECT_EQ(0, callbacks.Count());
}

TEST(DelayCallbackList, OwnedCallbacksGoWithTheList) {
    TestClock clock;
    KRMessageManager bus;
    Received received(&bus);
    {
        // The inner scope ends the list while its callback is still pending, 1000 ms ahead; the
        // callback goes unfired, so nothing reaches the listener.
        DelayCallbackList callbacks(&clock);
        KRIntrusivePointer<KRMessage> message(new KRMessage(MsgType::EarnedHearts));
        auto* callback = new DelayedMessageCallback(&bus, message.Get());
        EXPECT_TRUE(callbacks.Add(callback, 1000, true));
        EXPECT_FALSE(callbacks.Add(nullptr, 0, true));
    }
    EXPECT_TRUE(received.messages.empty());
}

// The running time is 32-bit and wraps: a callback waits for its own delay on whichever side
// of the wrap it was added and falls due, and fires once that has passed.
TEST(DelayCallbackList, WaitsForItsDelayAcrossTheWrapOfTheRunningTime) {
    struct Case {
        uint32_t addedAt;
        int32_t delay;
    };
    const Case cases[] = {
        {0xFFFFFF00u, 0x200}, // due after the wrap
        {0xFFFFFFFFu, 1},     // due exactly at the wrap
        {0xFFFFFF00u, 0x80},  // due before the wrap, checked across it
        {0x7FFFFF00u, 0x200}, // across the sign bit
        {0x10u, 0x20},        // no wrap at all
        {0xFFFFFF00u, std::numeric_limits<int32_t>::max()}, // the longest delay
    };
    for (const Case& c : cases) {
        // std::hex stays in force on the stream, so the delay is printed in hex as well.
        SCOPED_TRACE(testing::Message() << std::hex << c.addedAt << " + " << c.delay);
        TestClock clock;
        clock.Set(c.addedAt);
        DelayCallbackList callbacks(&clock);
        std::vector<int> log;
        Probe probe(&log, 1);
        ASSERT_TRUE(callbacks.Add(&probe, c.delay, false));
        // Unsigned addition wraps as the list's time does: 0xFFFFFF00 + 0x200 gives 0x100, and
        // with the longest delay 0x7FFFFEFF.
        const uint32_t due = c.addedAt + static_cast<uint32_t>(c.delay);
        // Just after adding, just before the due time and right at it, nothing may fire. With a
        // delay of 1 these overlap: the due time is 0, and the clock goes to 0, 0xFFFFFFFF and 0
        // again.
        for (const uint32_t at : {c.addedAt + 1u, due - 1u, due}) {
            clock.Set(at);
            callbacks.Update();
            EXPECT_TRUE(log.empty()) << "fired at " << at;
        }
        // One millisecond past the due time is the earliest moment a callback fires.
        clock.Set(due + 1u);
        callbacks.Update();
        EXPECT_EQ(std::vector<int>{1}, log);
        EXPECT_EQ(due + 1u, probe.lastNow);
        EXPECT_EQ(0, callbacks.Count());
    }
}
