/*
 * Checks how the behavior service turns an entity's properties into a character and a component.
 * The service reads graph name, file, folder and prefix from the entity, has the runtime load the
 * character or takes an instance of a cached one, and then asks the runtime for a component. Stubs
 * stand in for runtime, character and component and record what they were given. The cache is
 * keyed by graph name, so the tests vary graph and file separately and compare the list of loads
 * with the cache count.
 */
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "tests/world/entities/ManagerDoubles.h"
#include "world/BehaviorComponentService.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Keeps the low byte of each unit, which is enough for the ASCII paths used here; other characters
// would be garbled. A token without text gives an empty string.
std::string NarrowText(const UnicodeStringToken& token) {
    std::string out;
    for (const char16_t* c = token.CStr(); c != nullptr && *c != 0; ++c) {
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

// Records its setup as "folder|prefix|graph", so one comparison covers the three values. Instances
// are counted on the character they were taken from, and a new instance starts without a setup of
// its own.
class StubCharacter final : public IBehaviorCharacter {
public:
    // In the initializer the outer name is the member and the inner one the parameter, so the
    // shared name is harmless here.
    explicit StubCharacter(std::string file) : file(std::move(file)) {}
    void Initialize(const UnicodeStringToken& folder, const UnicodeStringToken& prefix,
                    const StringToken& graph, const EntityHandle&) override {
        initialized = NarrowText(folder) + "|" + NarrowText(prefix) + "|" +
                      (graph.CStr() != nullptr ? graph.CStr() : "");
    }
    KRIntrusivePointer<IBehaviorCharacter> Instance(Entity&) override {
        ++instances;
        return KRIntrusivePointer<IBehaviorCharacter>(new StubCharacter(file + "#instance"));
    }
    std::string file;
    std::string initialized;
    int instances = 0;
};

// Remembers the floats set on it and the arguments it was created with. The other setters drop
// their values and the getters report that nothing was found.
class ScaleRecordingComponent final : public IBehaviorComponent {
public:
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken& name, float value) override { floats[name.CStr()] = value; }
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken&) override {}
    void GetReferenceTransform(Matrix44& out) override { out.SetIdentity(); }
    std::map<std::string, float> floats;
    BehaviorComponentArgs args;
};

// The raw pointers to the last character and component own nothing. They stay usable after a call
// because the service keeps what it made, or because the test holds the result.
class StubRuntime final : public IBehaviorRuntime {
public:
    KRIntrusivePointer<IBehaviorCharacter> LoadCharacter(const UnicodeStringToken& file) override {
        // Noted before the check for a missing file, so failed loads are counted too.
        loads.push_back(NarrowText(file));
        if (NarrowText(file) == "missing.hkx") {
            return nullptr;
        }
        lastLoaded = new StubCharacter(NarrowText(file));
        return KRIntrusivePointer<IBehaviorCharacter>(lastLoaded);
    }
    KRIntrusivePointer<IBehaviorComponent>
    CreateComponent(const BehaviorComponentArgs& args) override {
        auto* component = new ScaleRecordingComponent();
        component->args = args;
        last = component;
        return KRIntrusivePointer<IBehaviorComponent>(component);
    }
    std::vector<std::string> loads;
    StubCharacter* lastLoaded = nullptr;
    ScaleRecordingComponent* last = nullptr;
};

class BehaviorServiceTest : public ::testing::Test {
protected:
    // A null graph or scale leaves the property out altogether, which is a different case from an
    // empty name or a scale of 1.
    KRIntrusivePointer<Entity> Animal(uint32_t guid, const char* graph, const char16_t* file,
                                      const float* scale = nullptr) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        if (graph != nullptr) {
            KRPropertyMap::SetStringToken(*map, kWorldKeyPrimaryBehaviorGraph, StringToken(graph));
        }
        KRPropertyMap::SetUnicodeString(*map, kWorldKeyBehavioralFileName, KRUnicodeString(file));
        KRPropertyMap::SetUnicodeString(*map, kWorldKeyAssetFolder,
                                        KRUnicodeString(u"Actors/Fox/"));
        KRPropertyMap::SetUnicodeString(*map, kWorldKeyAnimationPrefix, KRUnicodeString(u"Fox_"));
        if (scale != nullptr) {
            KRPropertyMap::SetFloat(*map, kWorldKeyEntityScale, *scale);
        }
        return KRIntrusivePointer<Entity>(new Entity(map.Get()));
    }
    // Passes 9 as the context value and 3 as the usual controller type, so the tests can see both
    // arrive in the component's arguments.
    KRIntrusivePointer<IBehaviorComponent> Create(Entity& entity, int32_t type = 3) {
        return service.CreateComponent(nullptr, 9, EntityHandle(&entity, nullptr), type);
    }

    // The order matters: the sink refers to the log, and the service is given pointers to runtime
    // and sink. Declared last, the service is destroyed first.
    EventLog log;
    LifeLog sink{log};
    StubRuntime runtime;
    BehaviorComponentService service{&runtime, &sink};
};

// The first entity uses the loaded character itself, and the second gets an instance of it without
// another load.
TEST_F(BehaviorServiceTest, OneGraphLoadsOnceAndLaterEntitiesInstanceIt) {
    const float big = 2.5f;
    KRIntrusivePointer<Entity> first = Animal(1, "Fox", u"fox.hkx", &big);
    KRIntrusivePointer<Entity> second = Animal(2, "Fox", u"fox.hkx");
    ASSERT_NE(Create(*first), nullptr);
    StubCharacter* loaded = runtime.lastLoaded;
    EXPECT_EQ(loaded->initialized, "Actors/Fox/|Fox_|Fox");
    EXPECT_FALSE(runtime.last->args.fromCache);
    EXPECT_EQ(runtime.last->args.contextValue, 9);
    EXPECT_FLOAT_EQ(runtime.last->floats["AnimalScale"], 2.5f);
    ASSERT_NE(Create(*second, 5), nullptr);
    EXPECT_TRUE(runtime.last->args.fromCache);
    EXPECT_EQ(runtime.last->args.controllerType, 5);
    // The second entity has no scale, yet 1.0 must be set on the component. A value that was not
    // set would read as 0 here, because the map lookup creates the entry.
    EXPECT_FLOAT_EQ(runtime.last->floats["AnimalScale"], 1.0f);
    // One instance for two entities: the first creation did not take one.
    EXPECT_EQ(loaded->instances, 1);
    EXPECT_EQ(runtime.loads, (std::vector<std::string>{"fox.hkx"}));
    EXPECT_EQ(service.FindComponent(2), runtime.last);
    EXPECT_TRUE(log.empty());
}

// A missing graph name and an empty one lead to the same cache entry. The file loaded first wins,
// so owl.hkx serves the three entities.
TEST_F(BehaviorServiceTest, TheEmptyGraphNameSharesOneCharacterAndAnotherFileIsReportedOnce) {
    KRIntrusivePointer<Entity> a = Animal(1, nullptr, u"owl.hkx");
    KRIntrusivePointer<Entity> b = Animal(2, "", u"heron.hkx");
    KRIntrusivePointer<Entity> c = Animal(3, nullptr, u"crane.hkx");
    Create(*a);
    Create(*b);
    Create(*c);
    EXPECT_EQ(runtime.loads, (std::vector<std::string>{"owl.hkx"}));
    EXPECT_EQ(service.CachedCount(), 1u);
    // Two entities ask for a different file than the cached one, but the mismatch is reported once
    // and not per entity.
    EXPECT_EQ(log.size(), 1u);
}

// A failed load leaves neither a component nor a cache entry behind. A character made by
// CreateCharacter belongs to the caller and is not put into the cache.
TEST_F(BehaviorServiceTest, AMissingFileMakesNoComponentAndOwnCharactersSkipTheCache) {
    KRIntrusivePointer<Entity> lost = Animal(1, "Lost", u"missing.hkx");
    EXPECT_EQ(Create(*lost), nullptr);
    EXPECT_EQ(service.FindComponent(1), nullptr);
    EXPECT_EQ(service.CachedCount(), 0u);
    KRIntrusivePointer<Entity> own = Animal(2, "Fox", u"fox.hkx");
    KRIntrusivePointer<IBehaviorCharacter> character =
        service.CreateCharacter(0, EntityHandle(own.Get(), nullptr));
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(service.CachedCount(), 0u);
    // A later component of that graph still loads its own.
    Create(*own);
    // The loads are missing.hkx, fox.hkx for the separate character, and fox.hkx again for the
    // component, because the cache was still empty.
    EXPECT_EQ(runtime.loads.size(), 3u);
}

// Replaces the unicode strings set by Animal with a narrow string for file and prefix and a
// unicode token for the folder. If a type were not understood, the load list or the recorded setup
// would differ.
TEST_F(BehaviorServiceTest, TheFileFolderAndPrefixAreReadInEachTextTypeOfAPath) {
    KRIntrusivePointer<Entity> fox = Animal(1, "Fox", u"unused.hkx");
    KRPropertyMap::SetString(*fox, kWorldKeyBehavioralFileName, KRString("fox.hkx"));
    fox->Set(kWorldKeyAssetFolder, KRPropertyValueRef::Make(new UnicodeStringTokenPropertyValue(
                                       UnicodeStringToken(u"Actors/Fox/"))));
    KRPropertyMap::SetString(*fox, kWorldKeyAnimationPrefix, KRString("Fox_"));
    ASSERT_NE(Create(*fox), nullptr);
    EXPECT_EQ(runtime.loads, (std::vector<std::string>{"fox.hkx"}));
    EXPECT_EQ(runtime.lastLoaded->initialized, "Actors/Fox/|Fox_|Fox");
}

} // namespace
