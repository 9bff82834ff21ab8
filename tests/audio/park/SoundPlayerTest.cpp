// The sound player's messages, the backdrops' sounds, the listener and the emitters'
// environment and occlusion.
#include "ParkSoundTestSupport.h"

#include "app/flow/BackdropLoadingMessage.h"
#include "audio/SoundEmitterManager.h"
#include "audio/SoundEmitterStateUpdater.h"
#include "audio/SoundPlayer.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"

#include <memory>

namespace {

using namespace park_test;

// A camera with one fixed pose. Clearing `present` makes GetListener return false with its outputs
// untouched, which is how a test takes the camera away.
class FixedCamera final : public ISoundCameraSource {
public:
    bool GetListener(Vector3& eye, Vector3& front, Vector3& top) override {
        if (!present) {
            return false;
        }
        eye = Vector3(1, 2, 3);
        front = Vector3(0, 0, 1);
        top = Vector3(0, 1, 0);
        return true;
    }
    bool present = true;
};

// `map` keeps the reference and the caller gets a raw pointer. The field is read on each call, so
// a test can swap the setting's map between two messages.
class SettingMap final : public ISoundSettingData {
public:
    IKRPropertyContainer* GetCurrentSettingMap() override { return map.Get(); }
    KRIntrusivePointer<KRPropertyMap> map;
};

// The activation event is written only when a name is given, so without one the description has no
// "ActivateEvents" key at all.
KRIntrusivePointer<KRPropertyMap> Spot(const char* name, const Vector3& at,
                                       const char* activate = nullptr) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetStringToken(*map, StringToken("Type"), StringToken("SpotEmitter"));
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    KRPropertyMap::SetVector3(*map, StringToken("WorldPosition"), at);
    if (activate != nullptr) {
        SetTokens(*map, "ActivateEvents", {activate});
    }
    return map;
}

// A backdrop map with sound sets and emitters; a bad description among them.
KRIntrusivePointer<KRPropertyMap> Backdrop(const char* set, const char* emitter,
                                           const char* environment = nullptr) {
    KRIntrusivePointer<KRPropertyMap> sound = NewMap();
    SetTokens(*sound, "SoundSets", {set});
    // The unknown kind stands before the valid emitter, so a loader that stopped at the first bad
    // entry would lose the spot emitter too and fail the group size check.
    KRIntrusivePointer<KRPropertyMap> bad = NewMap();
    KRPropertyMap::SetStringToken(*bad, StringToken("Type"), StringToken("Waterfall"));
    SetMaps(*sound, "Emitters", {bad, Spot(emitter, Vector3(0, 0, 10), "Play_Loop")});
    // Without an environment name the "SoundEnvironment" key is absent, not empty. The environment
    // test relies on this to tell a backdrop that clears the effect from one that sets it.
    if (environment != nullptr) {
        KRIntrusivePointer<KRPropertyMap> env = NewMap();
        KRPropertyMap::SetStringToken(*env, StringToken("SoundEnvironmentEffect"),
                                      StringToken(environment));
        KRPropertyMap::SetFloat(*env, StringToken("SoundEnvironmentPower"), 0.7f);
        SetMap(*sound, "SoundEnvironment", env);
    }
    // The sound description sits one level down, under "Sound". A backdrop map lacking that key
    // counts as one without sound data, which is a different case from a "Sound" map with few
    // entries.
    KRIntrusivePointer<KRPropertyMap> backdrop = NewMap();
    SetMap(*backdrop, "Sound", sound);
    return backdrop;
}

// Runs a real SoundPlayer and SoundEmitterManager over a sound system that only records. Tests
// drive the player by sending messages or calling Update, then compare the recorded call strings.
// Work done while a message is delivered can be checked straight after the send; music starts are
// checked after messages.Update().
class Player : public ::testing::Test {
protected:
    // `sound` takes the address of `messages`, and the manager and player take addresses of the
    // other members, so the two heap objects are built in the body, once every member exists. The
    // manager comes first because the services carry its raw pointer.
    Player() : sound(&messages) {
        emitters = std::make_unique<SoundEmitterManager>(&sound, &messages, &ids, &factory, &clock);
        SoundPlayerServices services;
        services.messages = &messages;
        services.system = &sound;
        services.emitters = emitters.get();
        services.factory = &factory;
        services.ids = &ids;
        services.clock = &clock;
        services.camera = &camera;
        services.setting = &setting;
        // The lambda reads the fixture's flag at each call instead of capturing its value, so a
        // test can switch focus handling off after the player is built.
        services.appFocusDisabled = [this] { return focusDisabled; };
        player = std::make_unique<SoundPlayer>(services);
        KRIntrusivePointer<KRPropertyMap> config = NewMap();
        // "Quiet" is the one name on the silent list; a test gets a silent backdrop by loading one
        // under that name.
        SetTokens(*config, "SoundSilentSettingList", {"Quiet"});
        player->LoadConfig(config.Get());
    }
    // The player holds a raw pointer to the manager, so it has to go first. Resetting both here
    // keeps that order even if the fields below are rearranged, and both are gone before the
    // message manager and sound system they point to.
    ~Player() override {
        player.reset();
        emitters.reset();
    }
    // Sends a message that carries nothing but its type, which also serves to test handlers that
    // expect a payload and get none.
    void Plain(int32_t type) {
        KRMessage message(type);
        messages.Send(&message);
    }
    // The name given here becomes the name of the emitter group, and it is the name that Main must
    // repeat to make the same backdrop the main one.
    void Load(const char* name, const KRIntrusivePointer<KRPropertyMap>& backdrop) {
        BackdropLoadingMessage message(MsgType::LoadingNewBackdropThroughPropertyMap,
                                       backdrop.Get(), StringToken(name));
        messages.Send(&message);
    }
    void Main(const char* name, bool isMain) {
        NameFlagMessage message(MsgType::MainBackdropChange, StringToken(name), isMain);
        messages.Send(&message);
    }
    // Returns the matching calls but clears the whole log, including those that did not match. To
    // check two kinds of call from one step, read the first with sound.With and only the last with
    // Take. An empty prefix returns everything in order.
    std::vector<std::string> Take(const std::string& prefix) {
        std::vector<std::string> out = sound.With(prefix);
        sound.calls.clear();
        return out;
    }

    // Declared first so that it is built before and destroyed after everything that holds its
    // address.
    KRMessageManager messages;
    RecordingSoundSystem sound;
    SoundEmitterFactory factory;
    CountingIds ids;
    StepClock clock;
    FixedCamera camera;
    SettingMap setting;
    bool focusDisabled = false;
    std::unique_ptr<SoundEmitterManager> emitters;
    std::unique_ptr<SoundPlayer> player;
};

TEST_F(Player, PausingFocusAndMusicMutingFollowTheirMessages) {
    // The permission lasts for one pause: the first Pause becomes the event that spares interface
    // and music, the second is a plain "pause all".
    Plain(MsgType::AllowMusicOnNextPause);
    Plain(MsgType::Pause);
    Plain(MsgType::Pause);
    Plain(MsgType::UnPause);
    Plain(MsgType::LostAppFocus);
    Plain(MsgType::GainedAppFocus);
    Plain(MsgType::ToggleMuteMusic);
    Plain(MsgType::ToggleMuteMusic);
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"global sound PauseAllSoundsExceptUIAndMusic",
                                                     "pause all", "resume all", "mute all",
                                                     "unmute all", "mute music", "unmute music"}));
    EXPECT_FALSE(sound.IsMusicMuted());

    // With the focus handling off, none of the four does anything, nor clears the flag.
    sound.calls.clear();
    focusDisabled = true;
    // The first Pause above used up the earlier permission, so this message is what sets the flag
    // again. Finding it still set at the end shows that the ignored Pause did not consume it.
    Plain(MsgType::InventoryScreenActivated);
    for (int32_t type :
         {MsgType::Pause, MsgType::UnPause, MsgType::LostAppFocus, MsgType::GainedAppFocus}) {
        Plain(type);
    }
    EXPECT_TRUE(sound.calls.empty());
    EXPECT_TRUE(player->IsMusicOnPauseAllowed());
}

TEST_F(Player, AMainBackdropQueuesItsSetsAndStartsItsEmittersWhenTheBanksAreIn) {
    Load("Meadow", Backdrop("MeadowSet", "Pond"));
    // Emitters are created while the backdrop loads, before it is main, but they stay inactive.
    EXPECT_TRUE(emitters->IsEmitterInGroup("Pond", "Meadow"));
    EXPECT_EQ(emitters->GetGroup("Meadow")->size(), 1u); // the unknown kind is skipped
    EXPECT_TRUE(player->Music().IsBlocked());
    Main("Meadow", true);
    EXPECT_EQ(Take("precache"), (std::vector<std::string>{"precache MeadowSet"}));
    // Being main is not enough: the emitter waits for the announcement that the banks are in,
    // since its events live in them.
    EXPECT_FALSE(emitters->FindEmitter("Pond")->IsActive());
    Plain(MsgType::SoundBanksPrecached);
    EXPECT_TRUE(emitters->FindEmitter("Pond")->IsActive());
    EXPECT_EQ(Take("entity").size(), 1u);

    // Stopping and starting again in one delivery changes nothing.
    Main("Meadow", false);
    // Losing main status without a successor only marks the backdrop for unloading. Becoming main
    // again before the next Update cancels that, so there is no second precache and the emitter
    // keeps running.
    Main("Meadow", true);
    player->Update();
    EXPECT_TRUE(Take("precache").empty());
    EXPECT_TRUE(emitters->FindEmitter("Pond")->IsActive());

    // Another backdrop takes over: the old one's sounds go at once.
    Load("Beach", Backdrop("BeachSet", "Waves"));
    // Here the unloading is not left to Update: it happens as soon as Beach becomes main, which is
    // why no Update stands between these messages and the checks.
    Main("Meadow", false);
    Main("Beach", true);
    EXPECT_EQ(emitters->FindEmitter("Pond"), nullptr);
    // Read with With, not Take, because the precache call checked next is in the same log.
    EXPECT_EQ(sound.With("unload"), (std::vector<std::string>{"unload MeadowSet"}));
    EXPECT_EQ(Take("precache"), (std::vector<std::string>{"precache BeachSet"}));
    EXPECT_FALSE(emitters->FindEmitter("Waves")->IsActive());

    // No successor: unloaded at the next update.
    Plain(MsgType::SoundBanksPrecached);
    Main("Beach", false);
    // Still present, as the unloading is only pending until Update runs.
    EXPECT_NE(emitters->FindEmitter("Waves"), nullptr);
    player->Update();
    EXPECT_EQ(emitters->FindEmitter("Waves"), nullptr);
    EXPECT_EQ(Take("unload"), (std::vector<std::string>{"unload BeachSet"}));
}

// A backdrop whose sounds all come from banks already in has nothing to precache: nothing will
// announce its banks, so its emitters start, and the music it blocked plays, as it becomes main.
TEST_F(Player, AMainBackdropWithoutSoundSetsStartsItsEmittersAtOnce) {
    // Built by hand because the Backdrop helper puts in a "SoundSets" list each time, and this
    // case needs the key to be absent.
    KRIntrusivePointer<KRPropertyMap> sounds = NewMap();
    SetMaps(*sounds, "Emitters", {Spot("Pond", Vector3(0, 0, 10), "Play_Loop")});
    KRIntrusivePointer<KRPropertyMap> backdrop = NewMap();
    SetMap(*backdrop, "Sound", sounds);
    Load("Meadow", backdrop);
    // Loading blocks the music even when there is nothing to precache; the block is lifted only
    // when the backdrop becomes main.
    EXPECT_TRUE(player->Music().IsBlocked());
    Main("Meadow", true);
    EXPECT_TRUE(sound.With("precache").empty());
    EXPECT_TRUE(emitters->FindEmitter("Pond")->IsActive());
    EXPECT_EQ(Take("entity").size(), 1u);
    EXPECT_FALSE(player->Music().IsBlocked());

    // A backdrop without sounds, nothing waiting: no announcement restarts the music.
    setting.map = NewMap();
    SetTokens(*setting.map, "MusicPackageNameList", {"Meadow"});
    KRIntrusivePointer<KRPropertyMap> music = NewMap();
    KRIntrusivePointer<KRPropertyMap> calm = NewMap();
    // The state has an audible start sound, so an unwanted restart of the music would be recorded
    // as "global Play_Meadow" and fail the last check.
    KRPropertyMap::SetStringToken(*calm, StringToken("MusicPackageStateName"), StringToken("Calm"));
    KRPropertyMap::SetStringToken(*calm, StringToken("MusicPackageStateActivateSoundName"),
                                  StringToken("Play_Meadow"));
    KRIntrusivePointer<KRPropertyMap> package = NewMap();
    KRPropertyMap::SetStringToken(*package, StringToken("MusicPackageName"), StringToken("Meadow"));
    SetMaps(*package, "MusicPackageStateMap", {calm});
    SetMaps(*music, "MusicPackageList", {package});
    player->Music().LoadConfig(music.Get());
    Plain(MsgType::SettingActivated);
    // Runs the queue so that a start sound waiting there is recorded before the log is cleared.
    // Otherwise it could turn up later and look like a restart.
    messages.Update();
    Take("global");
    // An empty map: no "Sound" key, so Hall has neither banks nor emitters to wait for.
    Load("Hall", NewMap());
    Main("Meadow", false);
    Main("Hall", true);
    // Gives a queued restart the chance to show itself; without this the check for no calls would
    // prove little.
    messages.Update();
    EXPECT_TRUE(Take("global").empty());
}

TEST_F(Player, ASilentBackdropSilencesItsSettingUntilASoundingOneLoads) {
    setting.map = NewMap();
    // The fixture's configuration defines no music packages, so this name starts nothing and the
    // stop of the load screen's music is the only global call expected.
    SetTokens(*setting.map, "MusicPackageNameList", {"Nowhere"});
    Load("Quiet", Backdrop("QuietSet", "Hum"));
    // The description holds a valid emitter, yet no group is made: the backdrop's name alone
    // decides. With no banks to wait for, the music is not blocked either.
    EXPECT_EQ(emitters->GetGroup("Quiet"), nullptr);
    EXPECT_FALSE(player->Music().IsBlocked());
    Plain(MsgType::SettingActivated);
    EXPECT_EQ(Take("global"), (std::vector<std::string>{"global Stop_Music_LoadScreen"}));
    EXPECT_TRUE(sound.IsSilent());
    // This map is empty, so it is a name outside the silent list that ends the silence, not the
    // presence of any sounds.
    Load("Meadow", KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap()));
    EXPECT_FALSE(sound.IsSilent());
}

// A map message as the screens and data send them; a key without a value is left out.
void SendPayload(KRMessageManager& messages, int32_t type, const char* name, const char* value,
                 const float* number) {
    // The arguments are pointers so that null can mean "leave the key out", which differs from
    // sending an empty string or a zero. The cases below use both forms.
    KRIntrusivePointer<KRPropertyMap> payload = NewMap();
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*payload, StringToken("SoundGlobalEventName"),
                                      StringToken(name));
    }
    if (value != nullptr) {
        KRPropertyMap::SetStringToken(*payload, StringToken("SoundGlobalEventValue"),
                                      StringToken(value));
    }
    if (number != nullptr) {
        KRPropertyMap::SetFloat(*payload, StringToken("SoundGlobalPropertyValue"), *number);
    }
    KRPropertyMapMessage message(type, payload.Get());
    messages.Send(&message);
}

TEST_F(Player, InterfaceGlobalAndPhotoMessagesBecomeTheirSoundCalls) {
    StringTokenMessage click(MsgType::PlayUISound, StringToken("Play_UI_Click"));
    messages.Send(&click);
    Plain(MsgType::FadeOffSoundBeforeLoad);
    Plain(MsgType::PhotoTaken);
    // The empty prefix takes the full log, so this checks the order and that nothing else was
    // called. Three messages give four calls, because the fade before a load also starts the load
    // screen's music.
    EXPECT_EQ(Take(""), (std::vector<std::string>{"global Play_UI_Click", "fade off",
                                                  "global Play_Music_LoadScreen",
                                                  "global Play_Tool_Camera_TakePhoto"}));

    // A state needs both its group and its value; a parameter needs its name, its value
    // being 0 when the payload has none.
    const float quarter = 0.25f;
    // One message and the calls it must produce. Null fields are keys missing from the payload,
    // and an empty `calls` means the message must be ignored.
    struct Case {
        int32_t type;
        const char* name;
        const char* value;
        const float* number;
        std::vector<std::string> calls;
    };
    // An empty name is refused just like a missing one. With "Wind" and 0.25 the call is "global
    // parameter Wind=0.25"; with no number it is "Wind=0"; and with no name, a value and a number
    // together still give no call.
    const Case cases[] = {
        {MsgType::TriggerGlobalSoundEvent, "Weather", "Rain", nullptr, {"state Weather=Rain"}},
        {MsgType::TriggerGlobalSoundEvent, "Weather", nullptr, nullptr, {}},
        {MsgType::TriggerGlobalSoundEvent, nullptr, "Rain", nullptr, {}},
        {MsgType::TriggerGlobalSoundEvent, "", "Rain", nullptr, {}},
        {MsgType::SetGlobalSoundProperty,
         "Wind",
         nullptr,
         &quarter,
         {"global parameter Wind=0.25"}},
        {MsgType::SetGlobalSoundProperty, "Wind", nullptr, nullptr, {"global parameter Wind=0"}},
        {MsgType::SetGlobalSoundProperty, "", nullptr, &quarter, {}},
        {MsgType::SetGlobalSoundProperty, nullptr, "Rain", &quarter, {}},
    };
    for (const Case& c : cases) {
        // Null names are replaced before the label is built, since constructing a std::string from
        // a null pointer is undefined.
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(none)") + " " +
                     (c.value != nullptr ? c.value : "(none)"));
        SendPayload(messages, c.type, c.name, c.value, c.number);
        // Take also empties the log, so each case starts without the calls of the one before.
        EXPECT_EQ(Take(""), c.calls);
    }
    // Without a payload map neither does anything.
    Plain(MsgType::TriggerGlobalSoundEvent);
    Plain(MsgType::SetGlobalSoundProperty);
    EXPECT_TRUE(Take("").empty());
}

// Music packages whose start sounds name them; the challenge's outranks the setting's.
KRIntrusivePointer<KRPropertyMap> PlayerMusicConfig() {
    // Derives both sounds from the package's name: "MeadowMusic" starts with "Play_MeadowMusic"
    // and stops with "Stop_MeadowMusic". A recorded call therefore tells which package made it.
    auto package = [](const char* name, float priority) {
        KRIntrusivePointer<KRPropertyMap> state = NewMap();
        KRPropertyMap::SetStringToken(*state, StringToken("MusicPackageStateName"),
                                      StringToken("Main"));
        KRPropertyMap::SetStringToken(*state, StringToken("MusicPackageStateActivateSoundName"),
                                      StringToken((std::string("Play_") + name).c_str()));
        KRPropertyMap::SetStringToken(*state, StringToken("MusicPackageStateDeactivateSoundName"),
                                      StringToken((std::string("Stop_") + name).c_str()));
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        KRPropertyMap::SetStringToken(*map, StringToken("MusicPackageName"), StringToken(name));
        KRPropertyMap::SetFloat(*map, StringToken("MusicPackagePriority"), priority);
        KRPropertyMap::SetFloat(*map, StringToken("MusicPackageTimeoutTimer"), -1.0f);
        SetMaps(*map, "MusicPackageStateMap", {state});
        return map;
    };
    KRIntrusivePointer<KRPropertyMap> config = NewMap();
    // Two packages share priority 1 to test the tie, and the challenge's 5 lets it take over from
    // either.
    SetMaps(*config, "MusicPackageList",
            {package("MeadowMusic", 1.0f), package("MeadowNight", 1.0f),
             package("ExhibitChallengeMusic", 5.0f)});
    return config;
}

TEST_F(Player, TheSettingsMusicPlaysAndTheChallengeMusicRunsFromCountdownToItsEnd) {
    player->Music().LoadConfig(PlayerMusicConfig().Get());
    setting.map = NewMap();
    // The order matters: MeadowNight is listed last, so it is activated last and wins the tie.
    SetTokens(*setting.map, "MusicPackageNameList", {"MeadowMusic", "MeadowNight"});
    // The backdrop's banks are loading: the music waits for them.
    Load("Meadow", Backdrop("MeadowSet", "Pond"));
    Plain(MsgType::SettingActivated);
    messages.Update();
    // Blocking holds back only the sound: both packages are already active while the banks load.
    EXPECT_EQ(player->Music().ActiveCount(), 2u);
    EXPECT_TRUE(Take("global Play_").empty());
    // Of equal priority the one activated last is current, and only its start sound is heard,
    // as an interface sound.
    Plain(MsgType::SoundBanksPrecached);
    messages.Update();
    EXPECT_EQ(player->Music().GetCurrentName(), StringToken("MeadowNight"));
    EXPECT_EQ(Take("global Play_"), (std::vector<std::string>{"global Play_MeadowNight"}));

    // Four different messages that must each end the challenge in the same way. The loop plays a
    // whole challenge for each, so it also shows that one can start again after any of these
    // endings.
    const int32_t ends[] = {MsgType::RestartChallengeTask, MsgType::ChallengeTimeOut,
                            MsgType::QuitChallengeTask, MsgType::ChallengeComplete};
    for (const int32_t end : ends) {
        SCOPED_TRACE(end);
        Plain(MsgType::StartChallengeTask);
        // Starting the task only mutes the rock music. The setting's package stays current until
        // the countdown is over.
        EXPECT_EQ(Take("global sound"),
                  (std::vector<std::string>{"global sound MuteSoundRockMusic"}));
        EXPECT_EQ(player->Music().GetCurrentName(), StringToken("MeadowNight"));
        Plain(MsgType::ChallengeCountdownComplete);
        messages.Update();
        // Read without clearing, because the start sound of the challenge music is checked from
        // the same log below.
        EXPECT_EQ(sound.With("global sound"),
                  (std::vector<std::string>{"global sound UnmuteSoundRockMusic"}));
        EXPECT_EQ(player->Music().GetCurrentName(), StringToken("ExhibitChallengeMusic"));
        EXPECT_EQ(Take("global Play_"),
                  (std::vector<std::string>{"global Play_ExhibitChallengeMusic"}));
        Plain(end);
        messages.Update();
        EXPECT_EQ(player->Music().GetCurrentName(), StringToken("MeadowNight"));
        // Back to two: the challenge's package was deactivated, not merely outranked.
        EXPECT_EQ(player->Music().ActiveCount(), 2u);
        EXPECT_EQ(Take("global Play_"), (std::vector<std::string>{"global Play_MeadowNight"}));
        sound.calls.clear();
    }

    // Leaving the setting ends its music; the next setting without a list plays none.
    Plain(MsgType::SettingDeactivated);
    // Checked without running the queue, so the packages must be dropped while the message itself
    // is being delivered.
    EXPECT_EQ(player->Music().ActiveCount(), 0u);
    EXPECT_TRUE(player->Music().GetCurrentName().IsEmpty());
    setting.map = NewMap();
    Plain(MsgType::SettingActivated);
    messages.Update();
    EXPECT_EQ(player->Music().ActiveCount(), 0u);
    EXPECT_TRUE(Take("global Play_").empty());
}

TEST_F(Player, TheListenerFollowsTheCameraAndStaysWithoutOne) {
    player->Update();
    // The recorded position is the camera's eye.
    EXPECT_EQ(Take("listener"), (std::vector<std::string>{"listener (1,2,3)"}));
    // With no camera the listener is not set at all, rather than reset to some default, so the
    // sound system keeps the last position it was given.
    camera.present = false;
    player->Update();
    EXPECT_TRUE(Take("listener").empty());
}

// A body that every ray hits.
class BlockingPhysics final : public NullPhysicsComponent {
public:
    // Reports a hit for any ray and leaves the hit point and normal as they were passed in.
    // Whenever an emitter ends up unmuffled, the reason must then lie in the updater and not in
    // the geometry.
    bool RayCast(const Matrix44&, const Ray&, float, Vector3&, Vector3&, bool) override {
        return true;
    }
};

// Makes an entity the occlusion code accepts: it has "SoundData" with the two levels, and a
// physics component to cast rays against.
KRIntrusivePointer<Entity> Occluder(uint32_t guid, float occlusion, float obstruction) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRIntrusivePointer<KRPropertyMap> data = NewMap();
    KRPropertyMap::SetFloat(*data, StringToken("SoundOcclusion"), occlusion);
    KRPropertyMap::SetFloat(*data, StringToken("SoundObstruction"), obstruction);
    SetMap(*map, "SoundData", data);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    entity->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(new BlockingPhysics()));
    return entity;
}

TEST_F(Player, EmittersTakeTheBackdropsEnvironmentAndTheOccludersLevelsFourTimesASecond) {
    Load("Meadow", Backdrop("MeadowSet", "Pond", "Meadow_Reverb"));
    SoundEmitterStateUpdater& state = *player->StateUpdater();
    SoundEmitter* pond = emitters->FindEmitter("Pond");
    // The expected strings use the emitter's actual id, so they do not depend on how many ids were
    // handed out before.
    const std::string id = std::to_string(pond->GetId());
    // The two occluders each lead in one level. The result takes the larger of each, obstruction
    // 0.5 from the hut and occlusion 0.8 from the wall; adding them would give 0.6 and 1.1, and
    // picking a single occluder would give a pair from one of them.
    KRIntrusivePointer<Entity> hut = Occluder(7, 0.3f, 0.5f);
    KRIntrusivePointer<Entity> wall = Occluder(8, 0.8f, 0.1f);
    state.Occlusion().AddOccluder(hut.Get());
    state.Occlusion().AddOccluder(wall.Get());
    KRIntrusivePointer<Entity> plain(new Entity(NewMap().Get()));
    state.Occlusion().AddOccluder(plain.Get()); // no "SoundData": no occluder
    EXPECT_EQ(state.Occlusion().OccluderCount(), 2u);

    // One update of 0.2 seconds stays under the quarter second, and the second brings the total to
    // 0.4, so the levels are worked out on the second update only.
    clock.SetStep(0.2f);
    player->Update();
    // Applied by hand after each update, so that levels worked out too early would already show in
    // the log here.
    emitters->ApplyEmitterState();
    EXPECT_TRUE(Take("muffle").empty());
    player->Update(); // past a quarter second
    emitters->ApplyEmitterState();
    EXPECT_EQ(sound.With("environment"),
              (std::vector<std::string>{"environment " + id + " Meadow_Reverb 0.7"}));
    EXPECT_EQ(Take("muffle"),
              (std::vector<std::string>{"muffle " + id + " obstruction 0.5 occlusion 0.8"}));

    // At the listener nothing muffles it; a backdrop without an environment clears it, one
    // without sound data leaves it.
    pond->SetPosition(Vector3(1, 2, 3));
    // Has a "Sound" map but no "SoundEnvironment" in it, which is the case that clears the effect.
    KRIntrusivePointer<KRPropertyMap> bare = Backdrop("BareSet", "Brook");
    state.Environment().OnBackdropLoading(*KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap()));
    EXPECT_EQ(state.Environment().GetCurrent().name, StringToken("Meadow_Reverb"));
    state.Environment().OnBackdropLoading(*bare);
    sound.calls.clear();
    // Works out the state at once, without waiting for the quarter second to pass.
    state.Refresh();
    emitters->ApplyEmitterState();
    // The prefix must match from the start of a call, so "no environment" is not caught here and
    // needs the separate check that follows.
    EXPECT_TRUE(sound.With("environment").empty());
    EXPECT_EQ(sound.With("no environment"), (std::vector<std::string>{"no environment " + id}));
    EXPECT_EQ(Take("muffle"),
              (std::vector<std::string>{"muffle " + id + " obstruction 0 occlusion 0"}));

    // The world's removal takes an occluder out.
    EntityHandleMessage removed(MsgType::EntityRemovedFromWorld, EntityHandle(wall.Get(), nullptr));
    // Sent through the message manager rather than by calling the occlusion object, so this also
    // checks that removal from the world reaches it. Only the hut is left.
    messages.Send(&removed);
    EXPECT_EQ(state.Occlusion().OccluderCount(), 1u);
}

} // namespace
