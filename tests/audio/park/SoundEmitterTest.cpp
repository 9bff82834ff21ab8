// Emitters, their groups and the pool of one-time emitters.
#include "ParkSoundTestSupport.h"

#include "audio/NullSoundSystem.h"
#include "audio/SoundEmitterManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <memory>

namespace {

using namespace park_test;

// The emitter manager, the factory and the area emitters' draws all run on objects the test
// controls: time moves by the clock's step, chance follows the script, and sounds end when the
// recording system or Finished says so.
class Emitters : public ::testing::Test {
protected:
    // The factory is given the scripted random source, so a test that fills random.values decides
    // the delay, sound and place an area emitter draws.
    Emitters() : sound(&messages), factory(&random) {
        manager = std::make_unique<SoundEmitterManager>(&sound, &messages, &ids, &factory, &clock);
    }
    // The manager is destroyed before the members it points to, so that its emitters can still
    // reach the sound system and messages while they go.
    ~Emitters() override { manager.reset(); }

    // The result is a raw pointer owned by the caller until it is passed to AddEmitter, after
    // which the manager deletes it. It is null when the factory refuses the description.
    SoundEmitter* Make(const KRIntrusivePointer<KRPropertyMap>& description) {
        return factory.Create(description.Get(), &sound, manager.get(), &ids);
    }
    static KRIntrusivePointer<KRPropertyMap> Description(const char* type, const char* name) {
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        KRPropertyMap::SetStringToken(*map, StringToken("Type"), StringToken(type));
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
        return map;
    }
    // Plays the part of the sound system reporting an end. The message is sent and not queued, so
    // the emitter is back in the pool when this returns.
    void Finished(const char* name) {
        StringTokenMessage message(MsgType::SoundFinishedPlaying, StringToken(name));
        messages.Send(&message);
    }

    KRMessageManager messages;
    RecordingSoundSystem sound;
    ScriptedRandom random;
    SoundEmitterFactory factory;
    CountingIds ids;
    StepClock clock;
    std::unique_ptr<SoundEmitterManager> manager;
};

// Counts its deletions.
class CountedEmitter final : public SoundEmitter {
public:
    // It needs neither a sound system nor a source of ids, as only its lifetime is tested. The
    // counter is held by reference and must outlive the emitter.
    CountedEmitter(const char* name, int& deleted) : SoundEmitter(nullptr, 1), m_deleted(deleted) {
        SetName(StringToken(name));
    }
    ~CountedEmitter() override { ++m_deleted; }
    int32_t GetKind() const override { return kSpot; }

private:
    int& m_deleted;
};

TEST_F(Emitters, ThePoolLendsLastInFirstOutAndTakesEmittersBackWhenTheirSoundEnds) {
    // With completions dropped, lent emitters stay out, so the pool can be emptied by plain
    // acquiring.
    sound.finishAtOnce = false;
    EXPECT_EQ(manager->AcquireOneTimeEmitter()->GetName(), StringToken("OneTimeUseSpotEmitter50"));
    EXPECT_EQ(manager->AcquireOneTimeEmitter()->GetName(), StringToken("OneTimeUseSpotEmitter49"));
    // Two were taken above, and these 48 bring it to 50, the whole pool; the next request must get
    // null and not a new emitter.
    for (int i = 0; i < 48; ++i) {
        ASSERT_NE(manager->AcquireOneTimeEmitter(), nullptr);
    }
    EXPECT_EQ(manager->AcquireOneTimeEmitter(), nullptr);
    EXPECT_TRUE(
        manager->IsEmitterInGroup("OneTimeUseSpotEmitter7", SoundEmitterManager::OneTimeGroup()));
    Finished("OneTimeUseSpotEmitter7");
    // A name that is not lent out must free nothing. If it did, the pool would hold a second
    // emitter and the null check below would fail.
    Finished("NotLentOut");
    SoundEmitter* again = manager->AcquireOneTimeEmitter();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetName(), StringToken("OneTimeUseSpotEmitter7"));
    EXPECT_EQ(manager->AcquireOneTimeEmitter(), nullptr);

    // A one-time sound plays on a temporary object and comes back through the message queue;
    // its parameters still go to its own object.
    sound.finishAtOnce = true;
    // Number 7 goes back and is lent again at once, so the pool is empty and the count of free
    // emitters starts from zero for the part that follows.
    Finished("OneTimeUseSpotEmitter7");
    SoundEmitter* lent = manager->AcquireOneTimeEmitter();
    lent->SetPosition(Vector3(1.0f, 2.0f, 3.0f));
    lent->SetRTPC("Collision_ImpactForce", 2.0f);
    lent->PostEvent("Play_Thud");
    // The line begins with "at" and not with "entity": the event is played at the emitter's
    // position, while the parameter below carries the emitter's own id.
    EXPECT_EQ(sound.calls.back(), "at Play_Thud (1,2,3)");
    EXPECT_EQ(sound.With("parameter").back(),
              "parameter Collision_ImpactForce=2 " + std::to_string(lent->GetId()));
    // The completion was only queued when the event was posted. The emitter therefore counts as
    // lent until the messages are updated, and returns in that update.
    EXPECT_EQ(manager->FreeOneTimeCount(), 0u);
    messages.Update();
    EXPECT_EQ(manager->FreeOneTimeCount(), 1u);
}

// Without sound nothing plays, so each one-time sound ends at once: the pool never runs dry
// however many sounds the game asks for.
TEST(SilentEmitters, WithoutSoundEveryOneTimeEmitterComesBack) {
    KRMessageManager messages;
    // NullSoundSystem is given no message manager, so this one is made the global instance for the
    // test. The former one is kept to be put back at the end, as later tests in the same process
    // share it.
    KRMessageManager* const before = KRMessageManager::GetInstance();
    KRMessageManager::SetInstance(&messages);
    {
        // The inner scope destroys the emitter manager and the sound system while the local
        // message manager is still the global instance.
        NullSoundSystem sound;
        ScriptedRandom random;
        SoundEmitterFactory factory(&random);
        CountingIds ids;
        StepClock clock;
        SoundEmitterManager manager(&sound, &messages, &ids, &factory, &clock);
        // With a pool of 50 this asks for 150 sounds, so a single emitter that failed to return on
        // each sound would empty the pool within the first third.
        for (int i = 0; i < 3 * SoundEmitterManager::kPoolSize; ++i) {
            SoundEmitter* emitter = manager.AcquireOneTimeEmitter();
            ASSERT_NE(emitter, nullptr) << "sound " << i;
            emitter->PostEvent("Play_Thud");
            // Delivers the completion; without this step the emitters would stay lent, since they
            // return when the message arrives.
            messages.Update();
        }
        EXPECT_EQ(manager.FreeOneTimeCount(), static_cast<size_t>(SoundEmitterManager::kPoolSize));
    }
    KRMessageManager::SetInstance(before);
}

TEST_F(Emitters, AnEmitterAlreadyHeldUnderItsNameStaysAndAnotherOfThatNameReplacesIt) {
    int deleted = 0;
    auto* fountain = new CountedEmitter("Fountain", deleted);
    manager->AddEmitter(fountain, "Pond");
    // Adding the same object twice must not count as replacing it. Deleting the held emitter here
    // would destroy the very one being added.
    manager->AddEmitter(fountain, "Pond");
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(manager->FindEmitter("Fountain"), fountain);
    fountain->SetName("Fountain"); // still a live object

    auto* second = new CountedEmitter("Fountain", deleted);
    manager->AddEmitter(second, "Pond");
    // The manager owns what it holds, so the first fountain is deleted at the moment the second
    // takes its name in the same group.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(manager->FindEmitter("Fountain"), second);

    // Removing by the emitter takes that very one, from whichever group holds it.
    auto* other = new CountedEmitter("Fountain", deleted);
    // The same name in another group replaces nothing, so two fountains now exist side by side.
    // That is why the removal goes by pointer: by name it could hit the one in the pond.
    manager->AddEmitter(other, "Garden");
    manager->RemoveEmitter(other);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(manager->FindEmitter("Fountain"), second);
    manager->DeleteGroup("Pond");
    // Deleting the group deletes the emitters in it: one was replaced, one removed, and this is
    // the third and last.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(manager->GetGroup("Pond"), nullptr);
}

TEST_F(Emitters, ActivationSetsPropertiesThenEventsOnlyOnAChange) {
    KRIntrusivePointer<KRPropertyMap> description = Description("SpotEmitter", "Pond");
    KRPropertyMap::SetVector3(*description, StringToken("WorldPosition"),
                              Vector3(4.0f, 0.0f, 2.0f));
    SetTokens(*description, "ActivateEvents", {"Play_Pond"});
    SetTokens(*description, "DeactivateEvents", {"Stop_Pond"});
    KRIntrusivePointer<KRPropertyMap> size = NewMap();
    KRPropertyMap::SetStringToken(*size, StringToken("SoundPropertyName"), StringToken("Size"));
    KRPropertyMap::SetFloat(*size, StringToken("SoundPropertyNumerticalValue"), 3.0f);
    KRIntrusivePointer<KRPropertyMap> water = NewMap();
    KRPropertyMap::SetStringToken(*water, StringToken("SoundPropertyName"), StringToken("Water"));
    KRPropertyMap::SetStringToken(*water, StringToken("SoundPropertyStringValue"),
                                  StringToken("Still"));
    KRIntrusivePointer<KRPropertyMap> unnamed = NewMap();
    // The three cover the ways a property can look: a number becomes a parameter, a string becomes
    // a switch, and one without a name is skipped and leaves no line.
    SetMaps(*description, "ActivateSoundProperties", {size, water, unnamed});
    SoundEmitter* pond = Make(description);
    ASSERT_NE(pond, nullptr);
    EXPECT_TRUE(pond->IsOcclusionEnabled());
    manager->AddEmitter(pond, "Meadow");
    const std::string id = std::to_string(pond->GetId());

    manager->SetGroupActive("Meadow", true);
    // The repeat changes nothing and so logs nothing, which keeps the loop from starting twice.
    // Properties must precede the event in the first activation, so that the sound starts with its
    // size and water already set.
    manager->SetGroupActive("Meadow", true);
    manager->SetEmitterActive("Pond", false);
    EXPECT_EQ(sound.calls,
              (std::vector<std::string>{"parameter Size=3 " + id, "switch Water=Still " + id,
                                        "entity Play_Pond " + id, "entity Stop_Pond " + id}));
}

// After every sound was stopped, the emitters that are on start again with the next update,
// once; those that are off stay quiet.
TEST_F(Emitters, AfterStopAllTheEmittersThatAreOnStartAgain) {
    KRIntrusivePointer<KRPropertyMap> pond = Description("SpotEmitter", "Pond");
    SetTokens(*pond, "ActivateEvents", {"Play_Pond"});
    KRIntrusivePointer<KRPropertyMap> wind = Description("SpotEmitter", "Wind");
    SetTokens(*wind, "ActivateEvents", {"Play_Wind"});
    SoundEmitter* on = Make(pond);
    SoundEmitter* off = Make(wind);
    manager->AddEmitter(on, "Meadow");
    manager->AddEmitter(off, "Meadow");
    on->SetActive(true);
    const std::string play = "entity Play_Pond " + std::to_string(on->GetId());
    // An update with no stop before it must not start anything, or the loop would be posted again
    // on each frame.
    manager->Update();
    EXPECT_EQ(sound.With("entity"), std::vector<std::string>{play}) << "nothing was stopped";

    sound.StopAll();
    manager->Update();
    // The second update shows that the stop is answered once, so the log holds the first start and
    // one restart.
    manager->Update();
    EXPECT_EQ(sound.With("entity"), (std::vector<std::string>{play, play}));

    // One switched on after the stop has started already, and does not start twice.
    sound.StopAll();
    off->SetActive(true);
    manager->Update();
    const std::string blow = "entity Play_Wind " + std::to_string(off->GetId());
    // The pond is on from before the stop and restarts in the update. The wind started after that
    // stop, so its own line comes first and it is left alone.
    EXPECT_EQ(sound.With("entity"), (std::vector<std::string>{play, play, blow, play}));
}

TEST_F(Emitters, ALinearEmitterMovesToItsPointNearestTheListenerEveryHalfSecond) {
    KRIntrusivePointer<KRPropertyMap> description = Description("LinearEmitter", "Fence");
    SetVectors(*description, "SoundEmitterDataPoints",
               {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 0, 10)});
    SoundEmitter* fence = Make(description);
    KRIntrusivePointer<KRPropertyMap> lone = Description("LinearEmitter", "Lone");
    SetVectors(*lone, "SoundEmitterDataPoints", {Vector3(3, 3, 3)});
    SoundEmitter* single = Make(lone);
    manager->AddEmitter(fence);
    manager->AddEmitter(single);
    sound.logPositions = true;
    const std::string id = std::to_string(fence->GetId());

    sound.SetListenerPosition(Vector3(5, 0, -3));
    // The first update reaches 0.3 s, short of the half second, and the second reaches 0.6 s and
    // moves the emitter. The listener at (5,0,-3) is nearest to (5,0,0), in the middle of the
    // first segment.
    clock.SetStep(0.3f);
    manager->Update();
    EXPECT_TRUE(sound.With("position").empty());
    manager->Update();
    EXPECT_EQ(sound.With("position"), (std::vector<std::string>{"position " + id + " (5,0,0)"}));
    // From (12,0,5) the second segment offers (10,0,5) at a distance of 2, while the first offers
    // only its end (10,0,0), over 5 away.
    sound.SetListenerPosition(Vector3(12, 0, 5));
    manager->Update();
    manager->Update();
    EXPECT_EQ(sound.With("position").back(), "position " + id + " (10,0,5)");
    // One point is no line: that emitter never moves.
    EXPECT_EQ(sound.With("position").size(), 2u);
    // It stays at the default position and does not even take its single point (3,3,3).
    EXPECT_EQ(single->GetPosition(), Vector3());
}

TEST_F(Emitters, AreaEmittersKeepTheirDelayRulesAndBorrowOnlyWhatTheyCanPlay) {
    KRIntrusivePointer<KRPropertyMap> description = Description("AreaEmitter", "Birds");
    KRPropertyMap::SetVector3(*description, StringToken("WorldPosition"), Vector3(10, 0, 0));
    KRPropertyMap::SetVector3(*description, StringToken("SoundXYZDimensions"), Vector3(-2, 0, 1));
    // The values here lie outside the rules on purpose. A maximum delay of 1 is raised to the
    // minimum of 3, a limit of 0 sounds becomes 1, and a width of -2 gives a half size of 2.
    KRPropertyMap::SetFloat(*description, StringToken("SoundMinDelay"), 3.0f);
    KRPropertyMap::SetFloat(*description, StringToken("SoundMaxDelay"), 1.0f);
    KRPropertyMap::SetInt(*description, StringToken("MaxSimultaneousSounds"), 0);
    SetTokens(*description, "ListOfSounds", {"Play_Chirp", "Play_Tweet"});
    SetTokens(*description, "ActivateEvents", {"Play_Nothing"});
    // The top of Rand's range picks the last sound, Play_Tweet, and the far end of the box on each
    // axis: (10+2, 0+0, 0+1) is (12,0,1). The delay does not depend on the draw, as both its
    // limits are 3.
    random.values = {32767};
    auto* birds = dynamic_cast<AreaEmitter*>(Make(description));
    ASSERT_NE(birds, nullptr);
    EXPECT_FLOAT_EQ(birds->GetMinDelay(), 3.0f);
    EXPECT_FLOAT_EQ(birds->GetMaxDelay(), 3.0f);
    EXPECT_EQ(birds->GetMaxSimultaneous(), 1);
    EXPECT_EQ(birds->GetHalfSize(), Vector3(2, 0, 1));
    manager->AddEmitter(birds, "Meadow");

    // Its own events play nothing.
    birds->SetActive(true);
    EXPECT_TRUE(sound.calls.empty());

    sound.finishAtOnce = false;
    // Steps of 2 s place the first update before the 3 s delay and the second after it.
    clock.SetStep(2.0f);
    manager->Update();
    EXPECT_TRUE(sound.With("at").empty());
    manager->Update(); // 4 s past a 3 s delay; the draws give the box's far corner
    EXPECT_EQ(sound.With("at"), (std::vector<std::string>{"at Play_Tweet (12,0,1)"}));
    EXPECT_EQ(birds->BorrowedCount(), 1u);
    manager->Update();
    manager->Update(); // one at a time: still playing
    EXPECT_EQ(sound.With("at").size(), 1u);
    // The pool lends its last emitter first, so the one borrowed is number 50. Its end has to
    // reach the birds as well as the pool, or they would stay at their limit of one sound.
    Finished("OneTimeUseSpotEmitter50");
    EXPECT_EQ(birds->BorrowedCount(), 0u);
    // Two more updates are again needed to pass the 3 s delay, and then the freed place is used.
    manager->Update();
    manager->Update();
    EXPECT_EQ(sound.With("at").size(), 2u);

    // With nothing to play nothing is borrowed, however long it waits.
    KRIntrusivePointer<KRPropertyMap> mute = Description("AreaEmitter", "Mute");
    manager->AddEmitter(Make(mute), "Meadow");
    const size_t free = manager->FreeOneTimeCount();
    for (int i = 0; i < 5; ++i) {
        // Ten seconds pass in these five updates. The birds are at their limit of one and the mute
        // emitter has no sounds, so neither may take an emitter from the pool.
        manager->Update();
    }
    EXPECT_EQ(manager->FreeOneTimeCount(), free); // the birds still wait for theirs
}

TEST_F(Emitters, TheFactoryMakesTheThreeKindsAndNothingElse) {
    EXPECT_EQ(factory.Create(nullptr, &sound, manager.get(), &ids), nullptr);
    EXPECT_EQ(Make(Description("Fountain", "A")), nullptr);
    KRIntrusivePointer<KRPropertyMap> untyped = NewMap();
    EXPECT_EQ(Make(untyped), nullptr);
    // Read after the refused descriptions, so the difference below counts only the two that
    // succeed, at one id each.
    const uint32_t before = ids.next;
    // These emitters are never added to the manager, so the test owns them and has to delete them
    // itself.
    std::unique_ptr<SoundEmitter> spot(Make(Description("SpotEmitter", "S")));
    std::unique_ptr<SoundEmitter> linear(Make(Description("LinearEmitter", "L")));
    ASSERT_NE(spot, nullptr);
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(spot->GetKind(), SoundEmitter::kSpot);
    EXPECT_EQ(linear->GetKind(), SoundEmitter::kLinear);
    EXPECT_EQ(ids.next, before + 2);
    EXPECT_EQ(factory.CreateSpot("AreaEmitter", &sound, &ids), nullptr);
}

} // namespace
