/*
 * Checks the messages that ResourceBundleRequests sends to have bundles added, removed or waited
 * for. The fixture plays the resource system: it subscribes to the three request types, and its
 * handler turns each message into a Request that outlives it. For a blocking request it also
 * builds the notice from the enclosed description through the real factory, so the tests see the
 * message that would follow once the bundle has loaded. The tests look at the list right after the
 * call, which relies on messages being delivered before the send returns.
 */
#include "PayloadTestSupport.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ResourceBundleMessages.h"
#include "messages/ValueMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using payloadtest::RecordingListener;

// What the resource system would see of one request.
struct Request {
    // The zeros here and in noticeTypeId remain when nothing was read, so a missing notice fails
    // the comparison of ids.
    int32_t typeId = 0;
    UnicodeStringToken bundle;
    // For "BlockUntilResourceBundleLoaded": the notice made from its description.
    int32_t noticeTypeId = 0;
    UnicodeStringToken noticeBundle;
    bool noticeIsUnicodeMessage = false;
};

// Subscribes by type id, which works in SetUp because the global environment has already
// registered the message names.
class ResourceBundleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The message is borrowed, so Read copies what the tests need while the handler runs.
        m_listener.handler = [this](KRMessage* message) { m_requests.push_back(Read(message)); };
        m_manager.Subscribe(MsgType::AddResourceBundle, &m_listener);
        m_manager.Subscribe(MsgType::RemoveResourceBundle, &m_listener);
        m_manager.Subscribe(MsgType::BlockUntilResourceBundleLoaded, &m_listener);
    }

    static Request Read(KRMessage* message) {
        Request request;
        request.typeId = message->GetTypeId();
        // Add and remove requests carry the bundle name as their value and have no notice, so they
        // are done here. What remains is the blocking request, which has a payload map.
        if (auto* named = dynamic_cast<UnicodeStringTokenMessage*>(message)) {
            request.bundle = named->GetValue();
            return request;
        }
        auto* block = dynamic_cast<KRPropertyMapMessage*>(message);
        EXPECT_NE(block, nullptr);
        // Returns by hand because ASSERT macros need a function returning void; the EXPECT above
        // has already recorded the failure.
        if (block == nullptr) {
            return request;
        }
        const KRPropertyMap& payload = *block->GetPayload();
        // The payload holds the name as a KRUnicodeString, so it is turned into a token to compare
        // with the others.
        if (const KRUnicodeString* name =
                payload.GetValueOrDefault<KRUnicodeString>(StringToken("ResourceName"), nullptr)) {
            request.bundle = UnicodeStringToken(*name);
        }
        KRIntrusivePointer<IKRPropertyContainer> description;
        EXPECT_TRUE(payload.GetMapOr(description, StringToken("MessageDescription"),
                                     KRIntrusivePointer<IKRPropertyContainer>()));
        // The factory takes a KRPropertyMap, while the payload gives the description as a general
        // container.
        auto* map = dynamic_cast<KRPropertyMap*>(description.Get());
        EXPECT_NE(map, nullptr);
        if (map == nullptr) {
            return request;
        }
        // The resource system makes the notice from the description once the bundle loaded.
        const std::unique_ptr<KRMessage> notice(
            KRMessageFactory::Instance().CreateFromPropertyMap(*map));
        if (notice != nullptr) {
            request.noticeTypeId = notice->GetTypeId();
            if (auto* named = dynamic_cast<UnicodeStringTokenMessage*>(notice.get())) {
                request.noticeIsUnicodeMessage = true;
                request.noticeBundle = named->GetValue();
            }
        }
        return request;
    }

    // Declared before the listener, which takes its address, and so destroyed after it.
    KRMessageManager m_manager;
    RecordingListener m_listener{&m_manager};
    std::vector<Request> m_requests;
};

TEST_F(ResourceBundleFixture, AddBundleRequestsBundleThenNotice) {
    const UnicodeStringToken bundle(u"Settings/Savanna.pkg");
    ResourceBundleRequests requests(&m_manager);
    requests.AddBundle(bundle, StringToken("SettingBundleLoaded"));

    // An ASSERT, since the lines below index both entries. The order matters too: the bundle is
    // requested first, and the wait for it second.
    ASSERT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_requests[0].typeId, MsgType::AddResourceBundle);
    EXPECT_EQ(m_requests[0].bundle, bundle);
    EXPECT_EQ(m_requests[1].typeId, MsgType::BlockUntilResourceBundleLoaded);
    EXPECT_EQ(m_requests[1].bundle, bundle);
    EXPECT_EQ(m_requests[1].noticeTypeId, MsgType::SettingBundleLoaded);
    EXPECT_TRUE(m_requests[1].noticeIsUnicodeMessage);
    EXPECT_EQ(m_requests[1].noticeBundle, bundle);
}

TEST_F(ResourceBundleFixture, NoticesOfTheGameCarryTheBundleName) {
    const UnicodeStringToken bundle(u"Stories/Intro.pkg");
    ResourceBundleRequests requests(&m_manager);
    const char* notices[] = {"StoryBundleLoaded", "SettingBundleLoaded",
                             "EntityInstancePreparerLoad"};
    for (const char* notice : notices) {
        // Without this the entry at index 0 would still be that of the first notice.
        m_requests.clear();
        requests.RequestLoadedNotice(bundle, StringToken(notice));
        ASSERT_EQ(m_requests.size(), 1u) << notice;
        EXPECT_EQ(m_requests[0].noticeTypeId,
                  KRMessageTypeRegistry::Instance().FindIdByName(StringToken(notice)))
            << notice;
        EXPECT_EQ(m_requests[0].noticeBundle, bundle) << notice;
    }
}

TEST_F(ResourceBundleFixture, RemoveBundleSendsOneRequest) {
    const UnicodeStringToken bundle(u"PropertyKeys.pkg");
    ResourceBundleRequests requests(&m_manager);
    requests.RemoveBundle(bundle);
    // Exactly one message: a removal has no blocking request after it.
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].typeId, MsgType::RemoveResourceBundle);
    EXPECT_EQ(m_requests[0].bundle, bundle);
}

} // namespace
