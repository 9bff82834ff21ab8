/*
 * Tests when the voice responder sends its sound and behaviour event, and what cancels them. A
 * fake clock supplies the length of each frame, a listener turns the messages it hears into text,
 * and the fixture ties both to a responder and one animal. The tests queue a response, step Update
 * by hand and compare the log and the queue count, so no real time passes.
 */
#include "EditorTestSupport.h"

#include "core/util/FrameClock.h"
#include "messages/MessageTypeIds.h"
#include "progression/editor/EditorVoiceResponder.h"
#include "world/Entity.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Hands out whatever step the test last wrote to delta; zero stands for paused time.
class FakeClock final : public FrameClock {
public:
    FakeClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return delta; }
    float delta = 0.0f;
};

// Hears the animal's behaviour events, the interface sounds and the voice switch.
class VoiceLog final : public KRUListener {
public:
    VoiceLog(KRMessageManager* manager, int32_t guid) : KRUListener(manager) {
        manager->Subscribe(MsgType::PlayUISound, this);
        manager->Subscribe(MsgType::TriggerGlobalSoundEvent, this);
        // Behaviour events are heard only for this target, so the GUID must be the one the fixture
        // gives its animal, 77.
        manager->SubscribeTarget(guid, MsgType::SendBehaviorEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        std::string text;
        // Token messages are logged as their text and property map messages as name=value, such as
        // "AnimalEditor_Type=Lion". A message of another kind is logged as an empty string, so it
        // still shows up in comparisons.
        if (const auto* token = dynamic_cast<const StringTokenMessage*>(message)) {
            text = token->GetValue().CStr();
        } else if (message->IsPropertyMapMessage()) {
            const KRPropertyMap& map = *static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            text = std::string(ReadToken(map, StringToken("SoundGlobalEventName")).CStr()) + "=" +
                   ReadToken(map, StringToken("SoundGlobalEventValue")).CStr();
        }
        heard.push_back(text);
    }
    std::vector<std::string> heard;
};

class VoiceFixture : public ::testing::Test {
protected:
    VoiceFixture() : log(&manager, 77), responder(&manager, &clock, 1) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 77);
        animal = KRIntrusivePointer<Entity>(new Entity(map.Get()));
        responder.SetAnimal(EntityHandle(animal.Get(), nullptr));
    }

    // Frames at the given step until the behaviour event is heard; the frame count.
    int FramesUntilEvent(float step, int limit) {
        clock.delta = step;
        for (int frame = 1; frame <= limit; ++frame) {
            responder.Update();
            // Only the newest entry is compared, so a Roar already at the end of the log would
            // count as frame 1. Running out of frames gives -1.
            if (!log.heard.empty() && log.heard.back() == "Roar") {
                return frame;
            }
        }
        return -1;
    }

    // The manager and clock are declared before the log and responder, which receive their
    // addresses; members are destroyed in reverse order, so both outlive their users.
    KRMessageManager manager;
    FakeClock clock;
    VoiceLog log;
    EditorVoiceResponder responder;
    KRIntrusivePointer<Entity> animal;
};

TEST_F(VoiceFixture, OneResponseAtATimeAndTheEventFiresOnceTheDelayIsExceeded) {
    responder.QueueResponse(StringToken("Growl"), StringToken("Lion"), StringToken("Roar"), 1.0f);
    // Refused while the first response is pending: no Cat switch is heard and the count stays at
    // 1.
    responder.QueueResponse(StringToken("Hiss"), StringToken("Cat"), StringToken("Pounce"), 0.0f);
    EXPECT_EQ(log.heard, (std::vector<std::string>{"AnimalEditor_Type=Lion"}));
    EXPECT_EQ(responder.QueuedCount(), 1u);
    // The first update plays the sound; the event comes in the first waiting frame whose sum
    // of steps is above the delay, never in one that only reaches it.
    const float step = 1.0f / 30.0f;
    // Starts at 1 for the frame that plays the sound. The loop repeats the same float additions
    // instead of assuming 30 steps, because rounding decides whether the sum passes 1.0 after 30
    // or 31.
    int expected = 1;
    for (float waited = 0.0f; !(waited > 1.0f); waited += step) {
        ++expected;
    }
    EXPECT_EQ(FramesUntilEvent(step, 100), expected);
    EXPECT_EQ(log.heard[1], "Growl");
    EXPECT_EQ(responder.QueuedCount(), 0u);
}

TEST_F(VoiceFixture, PausedTimeDoesNotCountAndAnExactDelayIsNotEnough) {
    responder.QueueResponse(StringToken("Growl"), StringToken("Lion"), StringToken("Roar"), 0.5f);
    // The first paused frame plays the sound and the rest add nothing. Two steps of 0.25 then
    // reach exactly 0.5, which is not enough, and the third makes 0.75 and fires.
    EXPECT_EQ(FramesUntilEvent(0.0f, 50), -1);
    EXPECT_EQ(FramesUntilEvent(0.25f, 2), -1);
    EXPECT_EQ(FramesUntilEvent(0.25f, 1), 1);
}

TEST_F(VoiceFixture, SettingTheAnimalCancelsAndAGoneAnimalGetsNoEvent) {
    responder.QueueResponse(StringToken("Growl"), StringToken("Lion"), StringToken("Roar"), 0.1f);
    responder.Update();
    // Setting the same animal again still cancels the event that was waiting after the sound.
    responder.SetAnimal(EntityHandle(animal.Get(), nullptr));
    EXPECT_EQ(FramesUntilEvent(1.0f, 5), -1);

    // A behaviour alone fires in the first frame that moves the clock.
    responder.QueueBehaviour(StringToken("Roar"));
    EXPECT_EQ(FramesUntilEvent(0.0f, 3), -1);
    EXPECT_EQ(FramesUntilEvent(0.01f, 1), 1);

    responder.QueueBehaviour(StringToken("Roar"));
    log.heard.clear();
    // The animal goes away while its event is queued; the event must be dropped, not kept in the
    // queue.
    animal = nullptr;
    clock.delta = 1.0f;
    responder.Update();
    EXPECT_TRUE(log.heard.empty());
    EXPECT_EQ(responder.QueuedCount(), 0u);

    // A delay that is no number waits no time.
    responder.QueueResponse(StringToken("Growl"), StringToken("Lion"), StringToken("X"), NAN);
    // Comparisons with NaN are false, so a plain test for a sum above the delay would never end
    // the wait. One update for the sound and one for the event must empty the queue.
    responder.Update();
    responder.Update();
    EXPECT_EQ(responder.QueuedCount(), 0u);
}

} // namespace
