/*
 * Checks the start-up helpers that load surface properties and build a setting's instance cap pool
 * and entity spawner. Small recorders stand in for the surroundings: a file source that notes its
 * requests, a receiver that counts surfaces, a log, and a listener that turns particle events into
 * text. The tests run a helper or the pool it made, then compare what the recorders noted.
 */
#include "boot/world/SpawnBootParts.h"

#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/rules/RuleDescription.h"
#include "tests/support/RecordingLog.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/SurfaceTypeTable.h"
#include "world/spawn/InstanceCapPool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Property maps by name; anything else is missing.
class SurfaceFiles final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    // The name and mode are noted before the lookup, so a request for a file that does not exist
    // is recorded too.
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t loadMode) override {
        asked.push_back(name);
        modes.push_back(loadMode);
        auto found = files.find(name.CStr());
        // Both arms are spelled out as the interface pointer because the map stores pointers to
        // the concrete class, and the two results need one type.
        return found != files.end() ? KRIntrusivePointer<IKRPropertyContainer>(found->second.Get())
                                    : KRIntrusivePointer<IKRPropertyContainer>();
    }
    std::map<std::u16string, KRIntrusivePointer<KRPropertyMap>> files;
    std::vector<UnicodeStringToken> asked;
    std::vector<int32_t> modes;
};

// Counts the calls and ignores the data, which is enough to show that the sounds hear of as many
// surfaces as the loader reports.
class CountingReceiver final : public ISurfaceSoundReceiver {
public:
    void RegisterSurface(IKRPropertyContainer&) override { ++registered; }
    int registered = 0;
};

TEST(SpawnBootPartsTest, SurfacePropertiesAreLoadedAtOnceAndHandedToTheTable) {
    SurfaceFiles files;
    SurfaceTypeTable table;
    CountingReceiver sounds;
    // Without a file source the result is 0 and nothing is requested; the single entry in asked
    // comes from the next call.
    EXPECT_EQ(LoadSurfaceProperties(table, nullptr, sounds), 0);
    EXPECT_EQ(LoadSurfaceProperties(table, &files, sounds), 0) << "no file";
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0], UnicodeStringToken(u"Scripts/SurfaceProperties.xml"));
    // The table is read straight after the load returns, so the file has to be there by then and
    // cannot arrive later.
    EXPECT_EQ(files.modes[0], kResourceLoadSynchronous);

    // The file maps a surface's name to its own property map. Grass and Water make two entries,
    // hence the 2 returned and the two registrations.
    KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
    for (const char* name : {"Grass", "Water"}) {
        KRIntrusivePointer<KRPropertyMap> surface(new KRPropertyMap());
        KRPropertyMap::SetInt(*surface, StringToken("FootstepParticles"), 1);
        KRPropertyMap::SetMapValue(*file, StringToken(name), surface.Get());
    }
    files.files[u"Scripts/SurfaceProperties.xml"] = file;
    EXPECT_EQ(LoadSurfaceProperties(table, &files, sounds), 2);
    EXPECT_EQ(sounds.registered, 2);
    EXPECT_TRUE(table.GetSurfaceValue(4, StringToken("FootstepParticles"))->HasValue());
}

// Setting the cap and registering kinds works without a bus or builder, as nothing is spawned
// here. The unlock token given for Ball does not show up in its logged line.
TEST(SpawnBootPartsTest, SettingPoolLogsWhatTheSettingRegisters) {
    RecordingLog log;
    std::unique_ptr<IInstanceCapPool> pool = MakeInstanceCapPool(nullptr, nullptr, nullptr, &log);
    ASSERT_NE(pool, nullptr);
    pool->SetTotalCap(20);
    pool->RegisterItem(StringToken("Apple"), StringToken(), 0, 3);
    pool->RegisterItem(StringToken("Ball"), StringToken("BallUnlock"), 1, 2);
    EXPECT_EQ(log.With("InstanceCapPool "),
              (std::vector<std::string>{"total 20", "kind Apple category 0 cap 3",
                                        "kind Ball category 1 cap 2"}));
}

// The effects played, as system name and the keys their payload carries.
class PlayedEffects final : public KRUListener {
public:
    explicit PlayedEffects(KRMessageManager& bus) : KRUListener(&bus) {
        bus.Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        // The unchecked cast holds as long as the one message type subscribed to above is sent
        // with a property map payload; subscribing to another type would need a check here.
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const StringToken system =
            rule_description::ReadToken(*payload, StringToken("ParticleSystem"), StringToken());
        // Writes the system, a blank and the number of payload keys, such as
        // "particles/Impact_Touch.psys 2". An empty token is written as no text, without asking it
        // for its characters.
        seen.push_back(std::string(system.IsEmpty() ? "" : system.CStr()) + " " +
                       std::to_string(payload->Count()));
    }
    std::vector<std::string> seen;
};

// The cap for Ball is 1. The first spawn fits; the second still succeeds because the pool deletes
// instance 1 to make room, and that removal sends the one effect.
TEST(SpawnBootPartsTest, TheSettingPoolSparksWhereItTakesAnInstanceAway) {
    KRMessageManager bus;
    // Declared after the bus, so the listener is destroyed while the bus still exists.
    PlayedEffects effects(bus);
    RecordingBuilder builder(&bus);
    std::unique_ptr<IInstanceCapPool> made = MakeInstanceCapPool(&bus, &builder, nullptr, nullptr);
    // The maker returns the interface, but Spawn is reached through the wrapped pool, which the
    // concrete class gives access to. The wrapper is made even when no log is passed.
    auto* logged = dynamic_cast<LoggedInstanceCapPool*>(made.get());
    ASSERT_NE(logged, nullptr);
    logged->RegisterItem(StringToken("Ball"), StringToken("BallUnlock"), 1, 1);
    for (int i = 0; i < 2; ++i) {
        KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
        KRPropertyMap::SetInt(*entry, StringToken("Count"), 1);
        ASSERT_NE(logged->GetPool().Spawn(StringToken("Ball"), *entry), nullptr) << i;
    }
    // The first ball made room: one effect, with its system and the ball's transform alone.
    EXPECT_EQ(effects.seen, std::vector<std::string>{"particles/Impact_Touch.psys 2"});
    EXPECT_EQ(builder.deleted, std::vector<uint32_t>{1});
    EXPECT_EQ(MakeEntitySpawner(&bus, nullptr, made.get(), nullptr, nullptr, nullptr), nullptr)
        << "no spawner without the setting's entities";
}

} // namespace
