// Which music package is current, and what its changes post.
#include "ParkSoundTestSupport.h"

#include "audio/MusicManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

namespace {

using namespace park_test;

// The start sounds the manager posts, as the sound player would hear them.
class UISoundLog final : public KRUListener {
public:
    explicit UISoundLog(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::PlayUISound, this);
    }
    void OnMessage(KRMessage* message) override {
        // Messages that carry no token are passed over, so only named sounds enter the list, in
        // order of delivery.
        if (const auto* named = dynamic_cast<const StringTokenMessage*>(message)) {
            names.emplace_back(named->GetValue().CStr());
        }
    }
    std::vector<std::string> names;
};

// A null name leaves the key out altogether, which is how the fixture makes a state that cannot be
// addressed by name.
KRIntrusivePointer<KRPropertyMap> State(const char* name, const char* on, const char* off) {
    KRIntrusivePointer<KRPropertyMap> state = NewMap();
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*state, StringToken("MusicPackageStateName"),
                                      StringToken(name));
    }
    KRPropertyMap::SetStringToken(*state, StringToken("MusicPackageStateActivateSoundName"),
                                  StringToken(on));
    KRPropertyMap::SetStringToken(*state, StringToken("MusicPackageStateDeactivateSoundName"),
                                  StringToken(off));
    return state;
}

// A null name and an empty state list both leave their keys out of the map, so the loader meets
// absent entries and not empty ones.
KRIntrusivePointer<KRPropertyMap> Package(const char* name, float priority, float timeout,
                                          std::vector<KRIntrusivePointer<KRPropertyMap>> states) {
    KRIntrusivePointer<KRPropertyMap> package = NewMap();
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*package, StringToken("MusicPackageName"), StringToken(name));
    }
    KRPropertyMap::SetFloat(*package, StringToken("MusicPackagePriority"), priority);
    KRPropertyMap::SetFloat(*package, StringToken("MusicPackageTimeoutTimer"), timeout);
    if (!states.empty()) {
        SetMaps(*package, "MusicPackageStateMap", states);
    }
    return package;
}

// The fixture gives two views of the manager's output: stops posted directly appear in the sound
// log as "global" lines, while sounds sent through the queue appear in UISoundLog after an update.
class Music : public ::testing::Test {
protected:
    Music() : sound(&messages), music(&messages, nullptr, &sound), heard(&messages) {
        KRIntrusivePointer<KRPropertyMap> config = NewMap();
        // Meadow and Tutorial tie at priority 1 and Challenge stands above them at 5. The last
        // three lack a name, states or a state name and carry priority 9, so any of them that
        // could become current would outrank the rest. List order matters for states too: Meadow
        // begins in Calm, its first one.
        SetMaps(*config, "MusicPackageList",
                {Package("Meadow", 1.0f, -1.0f,
                         {State("Calm", "Play_Meadow", "Stop_Meadow"),
                          State("Busy", "Play_MeadowBusy", "Stop_MeadowBusy")}),
                 Package("Tutorial", 1.0f, 0.0f, {State("Only", "Play_Tutorial", "Stop_Tutorial")}),
                 Package("Challenge", 5.0f, 5.0f, {State("Race", "Play_Race", "Stop_Race")}),
                 Package(nullptr, 9.0f, -1.0f, {State("X", "Play_X", "")}),
                 Package("Stateless", 9.0f, -1.0f, {}),
                 Package("Unnamed", 9.0f, -1.0f, {State(nullptr, "Play_Y", "")})});
        music.LoadConfig(config.Get());
    }
    // Start sounds wait in the message queue, so it is pumped before the names are taken. Calling
    // this also marks the point where earlier starts count as delivered.
    std::vector<std::string> Started() {
        messages.Update();
        std::vector<std::string> out;
        out.swap(heard.names);
        return out;
    }

    KRMessageManager messages;
    RecordingSoundSystem sound;
    MusicManager music;
    UISoundLog heard;
};

TEST_F(Music, TheHighestPriorityIsCurrentAndTheLaterOfEqualsWins) {
    EXPECT_EQ(music.FindPackage("Stateless"), nullptr);
    EXPECT_EQ(music.FindPackage("Unnamed"), nullptr);
    music.ActivatePackage("Meadow");
    EXPECT_EQ(Started(), (std::vector<std::string>{"Play_Meadow"}));
    music.ActivatePackage("Tutorial");
    EXPECT_EQ(music.GetCurrentName(), StringToken("Tutorial"));
    // The stop is already in the sound log before the queue is pumped, since Meadow's start was
    // delivered earlier and there is nothing for the stop to wait for.
    EXPECT_EQ(sound.With("global"), (std::vector<std::string>{"global Stop_Meadow"}));
    EXPECT_EQ(Started(), (std::vector<std::string>{"Play_Tutorial"}));

    // Twice active, once deactivated: still there.
    music.ActivatePackage("Challenge");
    music.ActivatePackage("Challenge");
    music.DeactivatePackage("Challenge");
    EXPECT_EQ(music.GetCurrentName(), StringToken("Challenge"));
    // Activations are counted: two minus one kept Challenge above, and this takes the count to
    // zero. The choice falls back to the tie at priority 1, which Tutorial wins as the later of
    // the two.
    music.DeactivatePackage("Challenge");
    EXPECT_EQ(music.GetCurrentName(), StringToken("Tutorial"));
    music.DeactivatePackage("Challenge"); // not active: nothing
    music.DeactivatePackage("NoSuchPackage");
    // Meadow and Tutorial remain. The surplus deactivation and the unknown name must not have
    // lowered this.
    EXPECT_EQ(music.ActiveCount(), 2u);
}

// Every sound stopped: the current music starts again at the next tick, once; without music
// nothing starts.
TEST_F(Music, AfterStopAllTheCurrentMusicStartsAgain) {
    sound.StopAll();
    music.Tick(0.1f);
    EXPECT_TRUE(Started().empty());
    music.ActivatePackage("Meadow");
    music.SetPackageState("Meadow", "Busy");
    // Empties the queue of Play_Meadow and Play_MeadowBusy, so that the final check holds only
    // what the restart posts.
    Started();
    sound.StopAll();
    music.Tick(0.1f);
    // The second tick shows that one stop leads to one restart. The restart also keeps the chosen
    // state, Busy, and does not go back to Calm.
    music.Tick(0.1f);
    EXPECT_EQ(Started(), (std::vector<std::string>{"Play_MeadowBusy"}));
}

TEST_F(Music, WhileBlockedPackagesChangeSilentlyAndThePrecacheStartsTheCurrentOne) {
    music.Block();
    music.ActivatePackage("Meadow");
    EXPECT_EQ(music.GetCurrentName(), StringToken("Meadow"));
    EXPECT_TRUE(Started().empty());
    // The message both lifts the block and posts the start of the package that was chosen while
    // blocked, without another activation.
    KRMessage precached(MsgType::SoundBanksPrecached);
    messages.Send(&precached);
    EXPECT_FALSE(music.IsBlocked());
    EXPECT_EQ(Started(), (std::vector<std::string>{"Play_Meadow"}));

    // The present state again posts nothing; another state stops and starts.
    auto SetState = [this](const char* state) {
        KRIntrusivePointer<KRPropertyMap> payload = NewMap();
        KRPropertyMap::SetStringToken(*payload, StringToken("MusicPackageName"),
                                      StringToken("Meadow"));
        KRPropertyMap::SetStringToken(*payload, StringToken("MusicPackageStateName"),
                                      StringToken(state));
        KRPropertyMapMessage message(MsgType::SetMusicPackageState, payload.Get());
        messages.Send(&message);
    };
    SetState("Calm");
    // A state the package does not have is ignored: nothing stops and the present state stays.
    SetState("Nowhere");
    EXPECT_TRUE(Started().empty());
    EXPECT_TRUE(sound.With("global").empty());
    SetState("Busy");
    EXPECT_EQ(sound.With("global"), (std::vector<std::string>{"global Stop_Meadow"}));
    EXPECT_EQ(Started(), (std::vector<std::string>{"Play_MeadowBusy"}));
}

// A package stopped before its start sound was delivered: the stop must come after that start,
// or the music it starts plays on with no package current.
TEST_F(Music, AStopWhileTheStartWaitsFollowsTheStart) {
    music.ActivatePackage("Meadow");
    music.ActivatePackage("Challenge");   // above the meadow, before anything was delivered
    music.DeactivatePackage("Challenge"); // the countdown quit in the same frame
    EXPECT_EQ(music.GetCurrentName(), StringToken("Meadow"));
    // No stop may be posted directly here, because it would overtake the queued Play_Meadow.
    // Instead each change joins the queue: Play_Meadow, then Stop_Meadow and Play_Race for
    // Challenge, then Stop_Race and Play_Meadow when it is taken away.
    EXPECT_TRUE(sound.With("global").empty());
    EXPECT_EQ(Started(), (std::vector<std::string>{"Play_Meadow", "Stop_Meadow", "Play_Race",
                                                   "Stop_Race", "Play_Meadow"}));

    // Once the start was delivered, the stop is posted at once again.
    sound.calls.clear();
    music.ActivatePackage("Tutorial");
    EXPECT_EQ(sound.With("global"), (std::vector<std::string>{"global Stop_Meadow"}));
    EXPECT_EQ(Started(), (std::vector<std::string>{"Play_Tutorial"}));
}

TEST_F(Music, TimeOutsCountOnlyWhileCurrentAndZeroOrLessNeverExpires) {
    music.ActivatePackage("Tutorial"); // time-out 0
    music.ActivatePackage("Meadow");   // time-out -1, later of the equals
    // One hundred seconds pass with Meadow current and Tutorial waiting beneath it, and both must
    // still be active afterwards.
    for (int i = 0; i < 100; ++i) {
        music.Tick(1.0f);
    }
    EXPECT_EQ(music.ActiveCount(), 2u);
    music.ActivatePackage("Challenge"); // time-out 5
    music.Tick(3.0f);
    // A second activation does not restart the clock: the 3 seconds already counted and the next 2
    // make up the time-out of 5.
    music.ActivatePackage("Challenge");
    music.Tick(2.0f); // 5 s as current: one activation goes each frame from now
    EXPECT_EQ(music.GetCurrentName(), StringToken("Challenge"));
    // The previous tick used up one of Challenge's two activations, which is why it was still
    // current. This short one takes the second, and Meadow returns as the later of the two left.
    music.Tick(0.1f);
    EXPECT_EQ(music.GetCurrentName(), StringToken("Meadow"));
    EXPECT_EQ(music.ActiveCount(), 2u);

    // Reset clears the active packages at once, without waiting for ticks or matching
    // deactivations.
    music.Reset();
    EXPECT_EQ(music.ActiveCount(), 0u);
    EXPECT_TRUE(music.GetCurrentName().IsEmpty());
}

} // namespace
