/*
 * Drives the listener base classes against a real KRMessageManager and checks what reaches their
 * handlers. Small recording subclasses append a line to a shared CallLog for each call, so one
 * comparison covers both the content and the order of deliveries. Subscription state is read from
 * outside: Send returns whether anyone received the message, and FindList gives null once an id
 * has no listeners left. Listeners are destroyed before their manager, because their destructors
 * still unsubscribe from it.
 */
#include "BusTestSupport.h"

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ListenerList.h"
#include "messages/MessageListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/NullListener.h"
#include "messages/SwitchableListener.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <string>

using namespace bustest;

namespace {

class RecordingSwitchable : public SwitchableListener {
public:
    RecordingSwitchable(KRMessageManager* manager, CallLog* log)
        : SwitchableListener(manager), m_log(log) {}
    // Logs the numeric type id, so a delivery of kTypeA reads "s:900001".
    void OnMessage(KRMessage* message) override {
        m_log->push_back("s:" + std::to_string(message->GetTypeId()));
    }

private:
    // Not owned; the log has to outlive the listener.
    CallLog* m_log;
};

TEST(SwitchableListener, SubscribesAndUnsubscribesItsListAsAWhole) {
    KRMessageManager manager;
    CallLog log;
    {
        RecordingSwitchable listener(&manager, &log);
        listener.AddMessage(kTypeA);
        listener.AddMessage(kTypeB);
        EXPECT_EQ(manager.FindList(kTypeA), nullptr) << "AddMessage alone subscribes nothing";

        listener.SubscribeAll();
        // If the second call subscribed again, GetSubscriptions would hold four entries instead of
        // two and each Send below would log twice.
        listener.SubscribeAll(); // already subscribed: nothing
        EXPECT_TRUE(listener.IsSubscribed());
        EXPECT_EQ(listener.GetSubscriptions().size(), 2u);
        KRMessage a(kTypeA);
        KRMessage b(kTypeB);
        EXPECT_TRUE(manager.Send(&a));
        EXPECT_TRUE(manager.Send(&b));
        EXPECT_EQ(log, Calls({"s:900001", "s:900002"}));

        // An id added while subscribed joins only at the next SubscribeAll.
        listener.AddMessage(kTypeC);
        KRMessage c(kTypeC);
        // False means that no listener was found: kTypeC is in the listener's own list but not yet
        // known to the manager.
        EXPECT_FALSE(manager.Send(&c));

        listener.UnsubscribeAll();
        listener.UnsubscribeAll(); // not subscribed: nothing
        EXPECT_FALSE(listener.IsSubscribed());
        EXPECT_EQ(manager.FindList(kTypeA), nullptr);
        EXPECT_EQ(manager.FindList(kTypeB), nullptr);
        EXPECT_TRUE(listener.GetSubscriptions().empty());

        // UnsubscribeAll ends the subscriptions but keeps the ids given to AddMessage, so this
        // call restores kTypeA and kTypeB and now takes in kTypeC as well.
        listener.SubscribeAll();
        EXPECT_TRUE(manager.Send(&c));
    }
    // Destroyed while subscribed: the base took it out of every list.
    EXPECT_EQ(manager.FindList(kTypeA), nullptr);
    EXPECT_EQ(manager.FindList(kTypeC), nullptr);
}

TEST(SwitchableListener, UnsubscribeAllWithoutSubscribeAllLeavesOtherSubscriptionsAlone) {
    KRMessageManager manager;
    CallLog log;
    RecordingSwitchable listener(&manager, &log);
    listener.AddMessage(kTypeA);
    manager.Subscribe(kTypeA, &listener); // for good, as a screen's activation message
    // kTypeA is both in the listener's list and subscribed directly. Since SubscribeAll never ran,
    // this call must not walk the list; if it did, the direct subscription would go too and the
    // Send below would return false.
    listener.UnsubscribeAll();
    KRMessage a(kTypeA);
    EXPECT_TRUE(manager.Send(&a));
}

class RecordingSelections : public MessageListener {
public:
    RecordingSelections(KRMessageManager* manager, CallLog* log)
        : MessageListener(manager, nullptr, nullptr, nullptr, nullptr), m_log(log) {}
    void RenderSelections() override { m_log->push_back("render"); }
    void AddSelection(KRMessage* /*message*/) override { m_log->push_back("add"); }
    // Writes the force flag out as a word, so the log shows which value the base class chose when
    // the message did not carry one.
    void ClearSelection(int32_t id, bool force) override {
        m_log->push_back("clear " + std::to_string(id) + (force ? " force" : " keep"));
    }
    void ClearAllSelections() override { m_log->push_back("clear all"); }

private:
    CallLog* m_log;
};

// Builds a clear request in which a null argument leaves its key out of the payload. That keeps
// "absent" distinct from 0 or false, which the test needs to see the defaults. The message comes
// back without a reference, so callers put it into a KRIntrusivePointer at once.
KRPropertyMapMessage* ClearRequest(const int32_t* guid, const bool* forceClear) {
    auto* message = new KRPropertyMapMessage(MsgType::ClearSelectionGraphics);
    if (guid != nullptr) {
        KRPropertyMap::SetInt(*message->GetPayload(), StringToken("GUID"), *guid);
    }
    if (forceClear != nullptr) {
        KRPropertyMap::SetBool(*message->GetPayload(), StringToken("ForceClear"), *forceClear);
    }
    return message;
}

TEST(MessageListener, TurnsTheFourSelectionMessagesIntoCalls) {
    // The ids are filled in at run time, and 0 stands for an unknown name. Going on with 0 would
    // make the rest of the test meaningless, hence ASSERT.
    ASSERT_NE(MsgType::ClearSelectionGraphics, 0) << "names registered by the environment";
    KRMessageManager manager;
    CallLog log;
    {
        RecordingSelections listener(&manager, &log);
        const int32_t guid = 42;
        const bool keep = false;
        // With no "ForceClear" entry the clear is forced, which the log shows as "clear 42 force".
        KRIntrusivePointer<KRMessage> byDefault(ClearRequest(&guid, nullptr));
        KRIntrusivePointer<KRMessage> kept(ClearRequest(&guid, &keep));
        KRIntrusivePointer<KRMessage> noGuid(ClearRequest(nullptr, &keep));
        EXPECT_TRUE(manager.Send(byDefault.Get()));
        EXPECT_TRUE(manager.Send(kept.Get()));
        EXPECT_TRUE(manager.Send(noGuid.Get())) << "delivered, and then ignored";
        // A plain message under the id carries no map to read.
        KRMessage plainClear(MsgType::ClearSelectionGraphics);
        // The handler has to notice that this is not a property map message before it looks for a
        // payload. The log comparison below shows that no call came of it.
        manager.Send(&plainClear);

        EntityHandle handle;
        // The id alone is enough: the handler passes 77 on as a forced clear and needs no entity
        // behind the handle.
        handle.Assign(77, nullptr);
        EntityHandleMessage removed(MsgType::EntityRemovedFromWorld, handle);
        manager.Send(&removed);
        KRMessage render(MsgType::RenderSelectionGraphics);
        manager.Send(&render);
        KRMessage removeAll(MsgType::RemoveAllEntitySelectionGraphics);
        manager.Send(&removeAll);
        // Seven messages were sent but five calls are expected, since the request without a GUID
        // and the plain clear message add nothing.
        EXPECT_EQ(log, Calls({"clear 42 force", "clear 42 keep", "clear 77 force", "render",
                              "clear all"}));

        // Ids it does not know are passed over.
        log.clear();
        KRMessage other(MsgType::TeleportAgent);
        // Called directly because the manager would not route an id the listener has not
        // subscribed to.
        listener.OnMessage(&other);
        EXPECT_TRUE(log.empty());
    }
    // The listener is gone here, so an id that still had a list would mean its destructor missed
    // one of the four subscriptions.
    for (const int32_t id :
         {MsgType::ClearSelectionGraphics, MsgType::RenderSelectionGraphics,
          MsgType::EntityRemovedFromWorld, MsgType::RemoveAllEntitySelectionGraphics}) {
        EXPECT_EQ(manager.FindList(id), nullptr) << id;
    }
}

TEST(NullListener, KeepsCleanStringTokenLimboSubscribed) {
    KRMessageManager manager;
    {
        NullListener listener(&manager);
        KRMessage limbo(MsgType::CleanStringTokenLimbo);
        // The test never subscribes anything itself; delivery succeeds because the listener's
        // constructor did so.
        EXPECT_TRUE(manager.Send(&limbo));
    }
    EXPECT_EQ(manager.FindList(MsgType::CleanStringTokenLimbo), nullptr);
}

TEST(KRUListener, DestroyingAListenerWithoutSubscriptionsTouchesNothing) {
    KRMessageManager manager;
    CallLog log;
    auto* listener = new RecordingListener("l", &manager, &log);
    delete listener;
    // A listener may be built without a manager, and its destructor then has nothing to
    // unsubscribe from.
    auto* orphan = new RecordingListener("o", nullptr, &log);
    delete orphan;
    // There is no state to compare; the test passes by getting here after both deletes.
    SUCCEED();
}

} // namespace
