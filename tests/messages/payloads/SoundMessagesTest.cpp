/*
 * Checks that sound messages go to one target key only, and that EntitySoundPair sends its start
 * and stop events once per change of state. PlaySoundFromEntityMessage can name its sound in its
 * own field or in the payload map; the fixture's target listener records the name that
 * FindSoundName settles on. A second listener, subscribed by type id alone, must stay empty
 * throughout. The later tests cover receivers that call back into the pair or keep a message
 * beyond the pair's life.
 */
#include "PayloadTestSupport.h"

#include "messages/KRMessageFactory.h"
#include "messages/MessageTypeIds.h"
#include "messages/SoundMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using payloadtest::MapHolder;
using payloadtest::RecordingListener;
using payloadtest::SetType;

const StringToken kSoundName("SoundName");
constexpr int32_t kTarget = 7;

// A manager with a listener on target 7 that records the sound each message names, and a
// listener by type id alone, which target sends must never reach.
class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The ASSERT is allowed because the lambda returns nothing; on failure it leaves the
        // lambda, not the test.
        m_target.handler = [this](KRMessage* message) {
            auto* sound = dynamic_cast<PlaySoundFromEntityMessage*>(message);
            ASSERT_NE(sound, nullptr);
            m_sounds.emplace_back(sound->FindSoundName().CStr());
        };
        m_manager.SubscribeTarget(kTarget, MsgType::PlaySoundFromEntity, &m_target);
        m_manager.Subscribe(MsgType::PlaySoundFromEntity, &m_byType);
    }

    // Declared first because both listeners take its address while they are constructed; it is
    // also destroyed last.
    KRMessageManager m_manager;
    RecordingListener m_target{&m_manager};
    RecordingListener m_byType{&m_manager};
    std::vector<std::string> m_sounds;
};

TEST_F(SoundFixture, SendToReachesOnlyTheTarget) {
    PlaySoundFromEntityMessage message(StringToken("Play_LionRoar"), kTarget);
    EXPECT_EQ(message.GetTypeId(), MsgType::PlaySoundFromEntity);
    EXPECT_TRUE(message.SendTo(m_manager));
    EXPECT_EQ(m_sounds, std::vector<std::string>{"Play_LionRoar"});
    // The type matches this listener's subscription, so an empty list shows that a target send
    // does not go through the subscriptions by type.
    EXPECT_TRUE(m_byType.typeIds.empty());
}

TEST_F(SoundFixture, SendToFindsTheNameOrSendsNothing) {
    const struct {
        const char* soundName;   // null: the empty token
        const char* payloadName; // null: no "SoundName" entry
        const char* expected;    // null: nothing sent
    } cases[] = {
        {nullptr, "Play_WaterFX_Emerge", "Play_WaterFX_Emerge"},
        {"", "Play_WaterFX_Emerge", "Play_WaterFX_Emerge"},
        {"Play_Splash", "Play_WaterFX_Emerge", "Play_Splash"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
    };
    // The message's own name wins if it is not empty, as "Play_Splash" does in the third case.
    // Otherwise the payload's "SoundName" is used. If both are missing or empty, SendTo returns
    // false and no listener is called.
    for (const auto& c : cases) {
        m_sounds.clear();
        PlaySoundFromEntityMessage message(StringToken(c.soundName), kTarget);
        // A null leaves the entry out, while "" stores an empty token; the last case shows that an
        // empty entry counts as no name.
        if (c.payloadName != nullptr) {
            KRPropertyMap::SetStringToken(*message.GetPayload(), kSoundName,
                                          StringToken(c.payloadName));
        }
        const bool sent = message.SendTo(m_manager);
        if (c.expected == nullptr) {
            EXPECT_FALSE(sent);
            EXPECT_TRUE(m_sounds.empty());
        } else {
            EXPECT_TRUE(sent);
            EXPECT_EQ(m_sounds, std::vector<std::string>{c.expected});
        }
    }
    EXPECT_TRUE(m_byType.typeIds.empty());
}

// Only the pair's form names an entity; a message without a target key has no receiver.
TEST_F(SoundFixture, SendToWithoutTargetKeySendsNothing) {
    PlaySoundFromEntityMessage message;
    // A valid name is set so that the missing target key is the one reason left for SendTo to
    // fail.
    message.SetSoundName(StringToken("Play_LionRoar"));
    EXPECT_FALSE(message.HasTargetKey());
    EXPECT_FALSE(message.SendTo(m_manager));
    EXPECT_TRUE(m_sounds.empty());
    EXPECT_TRUE(m_byType.typeIds.empty());
}

TEST(PlaySoundFromEntityMessage, CloneCopiesPayloadAndNamesButNotTarget) {
    PlaySoundFromEntityMessage message(StringToken("Play_Start"), kTarget);
    message.SetSecondName(StringToken("Stop_Start"));
    message.SetOption(3);
    // Volume is 80 in the source and later 10 in the copy; reading 80 back from the source proves
    // that the maps are separate.
    KRPropertyMap::SetInt(*message.GetPayload(), StringToken("Volume"), 80);

    const std::unique_ptr<KRMessage> clone(message.Clone());
    ASSERT_NE(clone, nullptr);
    const KRMessage& cloned = *clone;
    ASSERT_EQ(typeid(cloned), typeid(PlaySoundFromEntityMessage));
    auto& copy = static_cast<PlaySoundFromEntityMessage&>(*clone);
    EXPECT_EQ(copy.GetTypeId(), MsgType::PlaySoundFromEntity);
    EXPECT_STREQ(copy.GetSoundName().CStr(), "Play_Start");
    EXPECT_STREQ(copy.GetSecondName().CStr(), "Stop_Start");
    EXPECT_EQ(copy.GetOption(), 3);
    // The target key is not part of the clone, so SendTo on the copy would send nothing, as in the
    // test above.
    EXPECT_FALSE(copy.HasTargetKey());
    // An ASSERT, because with a shared map the write below would change the source.
    ASSERT_NE(copy.GetPayload(), message.GetPayload());
    KRPropertyMap::SetInt(*copy.GetPayload(), StringToken("Volume"), 10);
    int32_t volume = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(*message.GetPayload(), StringToken("Volume"), volume));
    EXPECT_EQ(volume, 80);
}

TEST(PlaySoundFromEntityMessage, FactoryMadeMessageNamesSoundInPayload) {
    const MapHolder description;
    SetType(*description, "PlaySoundFromEntity");
    const MapHolder payload;
    KRPropertyMap::SetStringToken(*payload, kSoundName, StringToken("Play_WaterFX_Emerge"));
    KRPropertyMap::SetMapValue(*description, StringToken("val"), payload.Get());
    const std::unique_ptr<KRMessage> made(
        KRMessageFactory::Instance().CreateFromPropertyMap(*description));
    auto* message = dynamic_cast<PlaySoundFromEntityMessage*>(made.get());
    ASSERT_NE(message, nullptr);
    // The factory fills the payload, not the message's own name field. Code that handles such
    // messages needs FindSoundName, which falls back to the payload; GetSoundName alone gives the
    // empty token.
    EXPECT_TRUE(message->GetSoundName().IsEmpty());
    EXPECT_STREQ(message->FindSoundName().CStr(), "Play_WaterFX_Emerge");
}

TEST_F(SoundFixture, PairSendsEachEventOncePerChange) {
    {
        // The inner scope destroys the pair while it is started, to see whether that sends
        // anything.
        EntitySoundPair pair(&m_manager, StringToken("Play_Purr"), StringToken("Stop_Purr"),
                             kTarget);
        EXPECT_FALSE(pair.IsStarted());
        pair.Stop(); // not started: nothing
        pair.Start();
        pair.Start();
        EXPECT_TRUE(pair.IsStarted());
        pair.Stop();
        pair.Stop();
        EXPECT_FALSE(pair.IsStarted());
        pair.Start();
    }
    // Of the six calls, three change the state: the first Start, the Stop after it and the last
    // Start. The early Stop and the repeated calls send nothing, and neither does the destructor,
    // or a second "Stop_Purr" would follow.
    EXPECT_EQ(m_sounds, (std::vector<std::string>{"Play_Purr", "Stop_Purr", "Play_Purr"}));
    EXPECT_TRUE(m_byType.typeIds.empty());
}

TEST_F(SoundFixture, PairReachesOnlyItsOwnTarget) {
    // Uses key 8, while the fixture listens on 7.
    EntitySoundPair other(&m_manager, StringToken("Play_Other"), StringToken("Stop_Other"), 8);
    other.Start();
    other.Stop();
    EXPECT_TRUE(m_sounds.empty());
}

// The receiver of a start may stop the pair (or start it again) before the start returns:
// the pair then ends as the last call left it, and sends each message once.
TEST_F(SoundFixture, PairCalledFromItsOwnReceiverEndsAsTheLastCallLeftIt) {
    EntitySoundPair pair(&m_manager, StringToken("Play_Purr"), StringToken("Stop_Purr"), kTarget);
    m_target.handler = [this, &pair](KRMessage* message) {
        const std::string name =
            dynamic_cast<PlaySoundFromEntityMessage*>(message)->FindSoundName().CStr();
        // Recorded before the nested calls, so that the list keeps the order of sending.
        m_sounds.push_back(name);
        if (name == "Play_Purr") {
            // Start is still running when this is called. The pair must already count as started,
            // or this call would play again and recurse. The Stop after it then sends "Stop_Purr",
            // which arrives in this same handler and is just recorded.
            pair.Start();
            pair.Stop();
        }
    };
    pair.Start();
    // The outer Start must not mark the pair as started once its send returns, as that would undo
    // the nested Stop.
    EXPECT_FALSE(pair.IsStarted());
    EXPECT_EQ(m_sounds, (std::vector<std::string>{"Play_Purr", "Stop_Purr"}));
    // Stopped, so the next start plays again.
    m_target.handler = [this](KRMessage* message) {
        m_sounds.emplace_back(
            dynamic_cast<PlaySoundFromEntityMessage*>(message)->FindSoundName().CStr());
    };
    pair.Start();
    EXPECT_TRUE(pair.IsStarted());
    EXPECT_EQ(m_sounds, (std::vector<std::string>{"Play_Purr", "Stop_Purr", "Play_Purr"}));
}

// A receiver may keep a sent message by counting it; the pair's messages are counted, so
// the one kept outlives the pair instead of being freed under the receiver.
TEST_F(SoundFixture, MessageKeptByReceiverOutlivesPair) {
    KRIntrusivePointer<KRMessage> kept;
    // AssignFrom takes a count on the message, which a bare pointer would not.
    m_target.handler = [&kept](KRMessage* message) { kept.AssignFrom(message); };
    {
        EntitySoundPair pair(&m_manager, StringToken("Play_Rain"), StringToken("Stop_Rain"),
                             kTarget);
        pair.Start();
    }
    ASSERT_TRUE(kept);
    // The pair is gone and has given back its count, so the one left is that of the kept pointer.
    EXPECT_EQ(kept->GetRefCount(), 1);
    auto* sound = dynamic_cast<PlaySoundFromEntityMessage*>(kept.Get());
    ASSERT_NE(sound, nullptr);
    EXPECT_STREQ(sound->GetSoundName().CStr(), "Play_Rain");
}

} // namespace
