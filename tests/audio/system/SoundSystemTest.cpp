// The sound system's configuration, start-up, frame update, events, game objects and
// parameters, over the kit's loopback output.
#include "AudioTestSupport.h"

#include "audio/SoundBankPackageTable.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPairValue.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace audio_test;
using amv::sound::GameObjectId;

// Tests the sound system at rest and in motion. The configuration tests build property maps in
// memory, run ReadConfig on a system that is never started, and compare the resulting settings.
// The RunningSystem tests post events and step the clock before an Update, because the elapsed
// time decides whether the kit renders. Positioned posts draw on the registry singleton's pool of
// 50 temporary objects, so its free count shows what a post took or gave back. Reference counts
// and the message queue show that a message handed over with a post is returned, even when no
// sound starts.
KRPropertyValueRef* EventPair(const char* key, const char16_t* name) {
    return PropertyPairValue::Wrap(
        new PropertyPairValue(0, KRPropertyValueRef::Make(new StringTokenValue(StringToken(key))),
                              0, UnicodeStringValue::Create(KRUnicodeString(name))));
}

// One row of input and outcome: the sizes go in as megabytes and kilobytes and are expected in
// bytes, except where the kit's default stands.
struct ConfigCase {
    const char* label;
    float poolMb;
    float queueKb;
    const char* quality; // null: absent
    uint32_t expectPool;
    uint32_t expectQueue;
    uint32_t expectQuality;
};

// Of the texts tried, only the lower-case low gives quality 1; LOW gives 0 just as High does, and
// a missing key gives 1.
TEST(SoundConfig, SizesAndQualityConvertAsTabled) {
    // An untouched settings object supplies the defaults, so the rows that keep them follow the
    // kit if its values change.
    amv::sound::Settings kit;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1.5 MB is 1.5 * 1048576 = 1572864 bytes and 0.5 KB is 512. A finite size that is too large
    // is clamped to 2147483647, but an infinite one keeps the default, as negative and NaN sizes
    // do.
    const ConfigCase cases[] = {
        {"fractions", 1.5f, 0.5f, "High", 1572864u, 512u, 0},
        {"negative keeps the default", -2.0f, -1.0f, "LOW", kit.defaultPoolSize,
         kit.commandQueueSize, 0},
        {"NaN keeps the default", nan, nan, "low", kit.defaultPoolSize, kit.commandQueueSize, 1},
        {"huge is clamped", 1.0e12f, std::numeric_limits<float>::infinity(), nullptr, 2147483647u,
         kit.commandQueueSize, 1},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.label);
        KRIntrusivePointer<KRPropertyMap> config(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyMap> data(new KRPropertyMap());
        KRPropertyMap::SetFloat(*data, "DefaultSoundPoolSizeInMB", c.poolMb);
        KRPropertyMap::SetFloat(*data, "CommandQueueSizeInKB", c.queueKb);
        KRPropertyMap::SetMapValue(*config, "WWiseSoundManagerData", data.Get());
        KRIntrusivePointer<KRPropertyMap> platform(new KRPropertyMap());
        // The platform map is set even without a quality, so the last row tests a missing key and
        // not a missing map.
        if (c.quality != nullptr) {
            KRPropertyMap::SetStringToken(*platform, "SoundQuality", StringToken(c.quality));
        }
        KRPropertyMap::SetMapValue(*config, "PlatformSoundInitData", platform.Get());
        // Null arguments are enough because Init is never called. Each row gets a new system, so a
        // kept default cannot be a leftover of the row before.
        WwiseSoundSystem system(nullptr, nullptr, nullptr);
        system.ReadConfig(config.Get(), nullptr);
        EXPECT_EQ(system.GetKitSettings().defaultPoolSize, c.expectPool);
        EXPECT_EQ(system.GetKitSettings().commandQueueSize, c.expectQueue);
        EXPECT_EQ(system.GetKitPlatformSettings().audioQuality, c.expectQuality);
    }
}

// Collects property errors for as long as it lives. It replaces the current sink and puts the
// previous one back on destruction, so such objects must end in reverse order of their creation.
// Copying is deleted, since a copy would restore the old sink a second time.
class ConfigReports final : public IPropertyErrorSink {
public:
    ConfigReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~ConfigReports() override { SetPropertyErrorSink(m_previous); }
    ConfigReports(const ConfigReports&) = delete;
    ConfigReports& operator=(const ConfigReports&) = delete;
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

// The quality is text, though a token or wide text says the same; none of them is a fault of
// the data. A value of no string type is reported and leaves the low quality.
TEST(SoundConfig, QualityIsReadFromAnyStringTypeWithoutReports) {
    // Kinds 0 to 2 store the same word as narrow text, token and wide text; any other kind stores
    // an integer under the key, the wrong type on purpose.
    const auto set = [](KRPropertyMap& platform, int kind) {
        const StringToken key("SoundQuality");
        switch (kind) {
        case 0:
            KRPropertyMap::SetString(platform, key, KRString("high"));
            break;
        case 1:
            KRPropertyMap::SetStringToken(platform, key, StringToken("high"));
            break;
        case 2:
            KRPropertyMap::SetUnicodeString(platform, key, KRUnicodeString(u"high"));
            break;
        default:
            KRPropertyMap::SetInt(platform, key, 0);
            break;
        }
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        KRIntrusivePointer<KRPropertyMap> config(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyMap> platform(new KRPropertyMap());
        set(*platform, kind);
        KRPropertyMap::SetMapValue(*config, "PlatformSoundInitData", platform.Get());
        WwiseSoundSystem system(nullptr, nullptr, nullptr);
        // Installed only after the maps are filled, so the lines it gathers come from ReadConfig
        // alone.
        ConfigReports reports;
        system.ReadConfig(config.Get(), nullptr);
        const bool text = kind < 3;
        // The word high gives 0 in all three string forms. The integer leaves 1 and causes exactly
        // one report.
        EXPECT_EQ(system.GetKitPlatformSettings().audioQuality, text ? 0u : 1u);
        EXPECT_EQ(reports.lines.size(), text ? 0u : 1u);
    }
}

TEST(SoundConfig, TheWindowGoesToTheKitOnlyWithPlatformData) {
    // Only the address matters: it serves as a window handle that can be compared afterwards.
    int window = 0;
    KRIntrusivePointer<KRPropertyMap> bare(new KRPropertyMap());
    WwiseSoundSystem without(nullptr, nullptr, nullptr);
    without.ReadConfig(bare.Get(), &window);
    // The window was passed in, but without PlatformSoundInitData in the map it is not taken over.
    EXPECT_EQ(without.GetKitPlatformSettings().window, nullptr);

    KRIntrusivePointer<KRPropertyMap> config(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> platform(new KRPropertyMap());
    KRPropertyMap::SetBool(*platform, "MuteOnLossOfWindowFocus", true);
    KRPropertyMap::SetInt(*platform, "NumOfVoiceRefillBuffers", 6);
    KRPropertyMap::SetMapValue(*config, "PlatformSoundInitData", platform.Get());
    WwiseSoundSystem with(nullptr, nullptr, nullptr);
    with.ReadConfig(config.Get(), &window);
    EXPECT_EQ(with.GetKitPlatformSettings().window, &window);
    // The flag is inverted on its way to the kit: muting on lost focus means that globalFocus is
    // off.
    EXPECT_FALSE(with.GetKitPlatformSettings().globalFocus);
    EXPECT_EQ(with.GetKitPlatformSettings().refillBuffers, 6);
}

// Of four pairs one entry remains: the pair with an empty key and the one with an empty name are
// dropped, and the second StopAllSounds replaces the first.
TEST(SoundConfig, GlobalEventsSkipEmptyPairsAndKeepTheLaterValue) {
    KRIntrusivePointer<KRPropertyMap> config(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> events(new KRPropertyVector());
    events->AppendValue(0, EventPair("StopAllSounds", u"Stop_Old"));
    events->AppendValue(0, EventPair("", u"Nothing"));
    events->AppendValue(0, EventPair("MuteMusic", u""));
    events->AppendValue(0, EventPair("StopAllSounds", u"Stop_All"));
    KRPropertyMap::SetObject(*config, "GlobalSoundEvents", events.Get());
    KRIntrusivePointer<KRPropertyVector> crucial(new KRPropertyVector());
    crucial->AppendValue(0,
                         KRPropertyValueRef::Make(new StringTokenValue(StringToken("init.bnk"))));
    KRPropertyMap::SetObject(*config, "CrucialSoundBanks", crucial.Get());
    WwiseSoundSystem system(nullptr, nullptr, nullptr);
    system.ReadConfig(config.Get(), nullptr);
    const auto& global = system.GetConfig().globalEvents;
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global.at(StringToken("StopAllSounds")), u"Stop_All");
    ASSERT_EQ(system.GetConfig().crucialBanks.size(), 1u);
    EXPECT_EQ(system.GetConfig().crucialBanks[0], StringToken("init.bnk"));
}

// A message passes to the system with one reference, so even the silent system must release it or
// it would leak.
TEST(SoundFactory, NoSoundMakesTheSilentSystemWhichReleasesEveryMessage) {
    auto factory = CreateSoundSystemFactory(true, nullptr, nullptr);
    std::unique_ptr<SoundSystem> system = factory->Create(nullptr);
    ASSERT_NE(dynamic_cast<NullSoundSystem*>(system.get()), nullptr);
    EXPECT_TRUE(system->Init(nullptr, nullptr, nullptr));
    EXPECT_NE(system->GetBankPackageTable(), nullptr);
    EXPECT_TRUE(system->IsPrecacheComplete());
    KRIntrusivePointer<KRMessage> message(new KRMessage(1));
    const Vector3 here;
    for (int i = 0; i < 3; ++i) {
        message->AddRef(); // the reference handed over
    }
    system->PostGlobalEventNotify("Play_Bell", message.Get());
    system->PostEventAtNotify("Play_Hum", here, here, message.Get());
    system->PostEventIdAtNotify(7, here, here, message.Get());
    // Three references were handed over, one for each Notify call; the one left is held by the
    // test's own pointer.
    EXPECT_EQ(message->GetRefCount(), 1);
    system->SetGlobalVolume(0.4f);
    system->SetGlobalVolume(std::numeric_limits<float>::quiet_NaN());
    // The NaN before this is ignored, so the last valid volume stands.
    EXPECT_FLOAT_EQ(system->GetGlobalVolume(), 0.4f);
}

// The first 50 posts take one temporary object each. The 51st finds none, and the free count must
// stay at 0 and not wrap below it.
TEST_F(RunningSystem, FiftyOnePositionedEventsTakeThePoolDownAndNoFurther) {
    SoundGameObjectRegistry& registry = SoundGameObjectRegistry::Instance();
    ASSERT_EQ(registry.FreeTemporaryCount(), 50u);
    const Vector3 here(1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 51; ++i) {
        system->PostEventAt("Play_Hum", here, here);
    }
    EXPECT_EQ(registry.FreeTemporaryCount(), 0u);
    // A whole second is past the render interval, so the next Update renders and the posted sounds
    // become voices.
    clock.SetStep(1.0f);
    system->Update();
    EXPECT_GT(system->GetEngine()->ActiveVoiceCount(), 0u);
    // The pool is empty: the Notify form hands its message over at once.
    KRMessage* message = new KRMessage(1);
    message->AddRef();
    // Taken before the post, so the check measures only what this one call adds to the queue.
    const size_t queued = messages.GetQueuedCount();
    system->PostEventAtNotify("Play_Hum", here, here, message);
    EXPECT_EQ(messages.GetQueuedCount(), queued + 1);
    system->StopAll();
}

TEST_F(RunningSystem, ShuttingDownHandsBackTheMessagesOfSoundsStillPlaying) {
    const Vector3 here(1.0f, 0.0f, 0.0f);
    KRIntrusivePointer<KRMessage> message(new KRMessage(1));
    message->AddRef(); // the reference handed over
    // The sound outlasts the test, so its message can only come back through Term.
    system->PostEventAtNotify("Play_Hum", here, here, message.Get());
    clock.SetStep(1.0f);
    system->Update();
    EXPECT_EQ(messages.GetQueuedCount(), 0u); // thirty seconds to go
    system->Term();
    // Term may leave the message in the queue, which holds it until delivery; only then is the
    // test's own reference the last.
    messages.Update();
    EXPECT_EQ(message->GetRefCount(), 1);
}

// An unknown event starts no sound, so no end of a sound would ever free its temporary object or
// post its message. Both have to happen during the call, which is why the pool is back at 50 and
// one message is queued without an Update.
TEST_F(RunningSystem, ARefusedPostGivesItsIdBackAndPostsItsMessage) {
    SoundGameObjectRegistry& registry = SoundGameObjectRegistry::Instance();
    const Vector3 here;
    system->PostEventAt("No_Such_Event", here, here);
    EXPECT_EQ(registry.FreeTemporaryCount(), 50u);
    KRMessage* message = new KRMessage(1);
    message->AddRef();
    system->PostEventAtNotify("No_Such_Event", here, here, message);
    EXPECT_EQ(registry.FreeTemporaryCount(), 50u);
    EXPECT_EQ(messages.GetQueuedCount(), 1u);
    // The same taken by the first id handed out, which is 52.
    EXPECT_EQ(registry.AcquireTemporary(), 52u);
    // Given back because the registry is a singleton, and a missing id would leave its pool one
    // short.
    registry.ReleaseTemporary(52);
}

TEST_F(RunningSystem, SwitchesAndParametersReachTheGlobalObjectOrTheEntitys) {
    SoundGameObjectRegistry& registry = SoundGameObjectRegistry::Instance();
    system->SetRTPC("Speed", 0.5f, 0);
    system->SetSwitch("Size", "Large", 0);
    // Entity 0 stands for the global object, so neither call registers an entity.
    EXPECT_EQ(registry.EntityCount(), 0u);
    system->SetRTPC("Speed", 0.5f, 77);
    system->SetSwitch("Size", "Large", 77);
    // Both calls for entity 77 share one object; the second finds what the first registered.
    EXPECT_EQ(registry.EntityCount(), 1u);
    EXPECT_EQ(registry.GetEntityObject(77), 1000u);
    // Asking for an unknown entity registers it under the next number, so 78 follows 1000 with
    // 1001.
    EXPECT_EQ(registry.GetEntityObject(78), 1001u);
    EXPECT_TRUE(system->SetEntityPosition(77, Vector3(1.0f, 2.0f, 3.0f), Vector3(0, 0, 1)));
}

TEST_F(RunningSystem, VolumesAreClampedAndANaNIsIgnored) {
    const struct {
        float given;
        float kept;
    } cases[] = {{1.7f, 1.0f},
                 {-0.2f, 0.0f},
                 {0.25f, 0.25f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.25f}};
    // The order of the rows matters: the NaN row expects 0.25 only because the row before it set
    // that volume.
    for (const auto& c : cases) {
        system->SetGlobalVolume(c.given);
        EXPECT_FLOAT_EQ(system->GetGlobalVolume(), c.kept) << c.given;
    }
}

// Follows one listener change through the frames: it is stored at once, marked dirty, and reaches
// the kit only with a render.
TEST_F(RunningSystem, TheKitRendersOnlyPastTheIntervalAndThenGetsTheListener) {
    system->Update(); // the listener of Init goes out with the first render
    clock.SetStep(1.0f);
    system->Update();
    system->SetListenerPosition(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(system->GetListenerPosition().z, 3.0f);
    // The kit's z axis points the other way, so z changes sign for the kit while the game's own
    // value keeps it.
    EXPECT_EQ(system->GetKitListener().position.z, -3.0f);
    EXPECT_TRUE(system->IsListenerDirty());
    clock.SetStep(WwiseSoundSystem::kRenderInterval);
    // The accumulated time must exceed the interval, not just reach it, so the listener stays
    // dirty and the time is carried over.
    system->Update(); // exactly the interval: no render
    EXPECT_TRUE(system->IsListenerDirty());
    EXPECT_FLOAT_EQ(system->GetRenderAccumulator(), WwiseSoundSystem::kRenderInterval);
    clock.SetStep(0.001f);
    system->Update();
    EXPECT_FALSE(system->IsListenerDirty());
    // One more millisecond passes the limit. The render clears the whole accumulator, without
    // keeping the part above the interval.
    EXPECT_EQ(system->GetRenderAccumulator(), 0.0f);
}

TEST_F(RunningSystem, SilentStopsPostsButNotGlobalSoundEvents) {
    system->SetSilent(true);
    const Vector3 here;
    system->PostEventAt("Play_Hum", here, here);
    // A silent system drops the post before it takes a temporary object, so the pool stays full.
    EXPECT_EQ(SoundGameObjectRegistry::Instance().FreeTemporaryCount(), 50u);
    KRMessage* message = new KRMessage(1);
    message->AddRef();
    system->PostGlobalEventNotify("Play_Bell", message);
    // The event is not played, but the message still goes to the queue at once, so whoever waits
    // for the sound's end is not left waiting.
    EXPECT_EQ(messages.GetQueuedCount(), 1u);
    system->SetSilent(false);
    system->PostGlobalEvent("Play_Bell", true);
    // With silence lifted the global post counts as an active voice without an Update in between.
    EXPECT_GT(system->GetEngine()->ActiveVoiceCount(), 0u);
}

TEST(SoundBankPackages, AnAliasIsHeldOnceAndUnknownPackagesDoNothing) {
    // Declared before the table that is built on it, so it is destroyed after the table.
    NullSoundSystem owner;
    SoundBankPackageTable table(owner);
    table.Add("Meadow", "SampleMeadow");
    table.Add("Meadow", "SampleMeadow");
    table.Add("Meadow", "UI");
    ASSERT_NE(table.Find("Meadow"), nullptr);
    // Three calls leave two aliases, because the repeated one is not stored again.
    EXPECT_EQ(table.Find("Meadow")->size(), 2u);
    // Loading or removing a package that was never added is allowed and does nothing.
    table.Load("Nowhere");
    table.Remove("Nowhere");
    table.Remove("Meadow");
    EXPECT_EQ(table.Find("Meadow"), nullptr);
}

} // namespace
